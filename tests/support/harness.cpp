#include "support/harness.hpp"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace vex::test {

TempFolder::TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vextest-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    path_ = made ? made : "/tmp";
}

TempFolder::~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TempFolder::write(const std::string& name, const std::string& bytes) const {
    std::ofstream(file(name), std::ios::binary) << bytes;
}

std::string TempFolder::read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool TempFolder::exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

Harness::Harness(const std::string& keys, int64_t startEpoch)
    : headless(makeHeadlessPlatform(HeadlessOptions{keys, folder.path(), startEpoch})), pf(*headless.platform) {
    a = std::make_unique<Annunciator>(pf);
}

void Harness::type(const std::string& keys) {
    std::vector<TypistStep> steps;
    std::string error;
    parseTypistScript(keys, steps, error);
    typist().append(steps);
}

Annunciator& Harness::useKeyboard(std::unique_ptr<Keyboard> keyboard) {
    a.reset();
    pf.keyboard = std::move(keyboard);
    a = std::make_unique<Annunciator>(pf);
    return *a;
}

std::string Harness::text(int x, int y, int length) const { return toUtf8(pf.screen->textAt(x, y, length)); }

std::vector<SpeakerEvent> tonesOnly(const std::vector<SpeakerEvent>& events) {
    std::vector<SpeakerEvent> out;
    for (const auto& e : events)
        if (e.kind == SpeakerEvent::Kind::tone) out.push_back(e);
    return out;
}

}  // namespace vex::test
