// The phoneme generator (tools/phonemes) makes the committed recordings byte for byte, the same on
// every run, and each slot from its own source alone. Needs python3, espeak-ng and sox; without them
// the tests are skipped.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "sound/speech.hpp"

namespace vex {
namespace {

namespace fs = std::filesystem;

const std::string kGenerator = std::string(VEX_SOURCE_DIR) + "/tools/phonemes/make_phonemes.py";

int run(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Slots whose bytes differ between two stores of the same size.
std::vector<int> differingSlots(const std::string& a, const std::string& b) {
    std::vector<int> out;
    for (size_t k = 0; k < static_cast<size_t>(kPhonemeCount); ++k)
        if (a.compare(k * kSlotBytes, kSlotBytes, b, k * kSlotBytes, kSlotBytes) != 0) out.push_back(static_cast<int>(k));
    return out;
}

// 0: the tools the committed data was made with; 3: another espeak-ng; anything else: missing.
int toolsStatus() {
    static const int status = run("python3 '" + kGenerator + "' --check-tools 2>/dev/null");
    return status;
}

// Runs the generator into `out`; empty when it failed.
std::string generate(const fs::path& out, const std::string& options = "") {
    std::error_code ec;
    fs::create_directories(out.parent_path(), ec);
    fs::remove(out, ec);
    int rc = run("python3 '" + kGenerator + "' --quiet --jobs 2 --out '" + out.string() + "' " + options);
    EXPECT_EQ(rc, 0) << "generator " << options;
    std::string store = readFile(out);
    EXPECT_EQ(store.size(), kPhonemeCount * kSlotBytes) << "generator " << options;
    return rc == 0 ? store : std::string();
}

// One folder for the stores of this process.
const fs::path& scratch() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("vex-phonemes-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// The store made from the table as it stands, made once and compared against by every case. Under
// ctest each case runs in a process of its own: the case that checks it against the committed data
// makes it at VEX_PHONEME_STORE, and the others (which ctest runs after that one) read it from there.
const std::string& tableStore(bool make = false) {
    static std::string store;
    if (!store.empty()) return store;
    const char* shared = std::getenv("VEX_PHONEME_STORE");
    if (shared && *shared && !make) {
        store = readFile(shared);
        if (store.size() == kPhonemeCount * kSlotBytes) return store;
        store.clear();
    }
    store = generate(shared && *shared ? fs::path(shared) : scratch() / "table.bin");
    return store;
}

class PhonemeGenerator : public ::testing::Test {
protected:
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(scratch(), ec);
    }
    void SetUp() override {
        // make deps installs them: missing, the test fails rather than passing unseen.
        ASSERT_TRUE(toolsStatus() == 0 || toolsStatus() == 3) << "python3, espeak-ng or sox is missing (make deps installs them)";
    }
};

TEST_F(PhonemeGenerator, MakesTheCommittedData) {
    const std::string& made = tableStore(true);
    ASSERT_EQ(made.size(), kPhonemeCount * kSlotBytes);
    // The committed bytes are those of one espeak-ng release, which no project file can pin: with
    // another, the store is still made and checked above, only not compared byte for byte.
    if (toolsStatus() == 3) GTEST_SKIP() << "another espeak-ng than the data's: its bytes are not compared";
    std::string committed = readFile(fs::path(VEX_SOURCE_DIR) / "data" / "phonemes.bin");
    EXPECT_TRUE(made == committed) << "data/phonemes.bin is not what the generator makes; slots "
                                   << ::testing::PrintToString(differingSlots(made, committed));
}

TEST_F(PhonemeGenerator, MakesTheSameStoreOnEveryRun) {
    const std::string& first = tableStore();
    ASSERT_EQ(first.size(), kPhonemeCount * kSlotBytes);
    std::string second = generate(scratch() / "again.bin");
    ASSERT_EQ(second.size(), first.size());
    EXPECT_TRUE(first == second) << "two runs differ in slots " << ::testing::PrintToString(differingSlots(first, second));
}

// A slot made from another espeak-ng input: only that slot's bytes change.
struct SourceChange {
    const char* name;
    const char* source;
};

void PrintTo(const SourceChange& c, std::ostream* os) { *os << c.name << " from " << c.source; }

class PhonemeGeneratorSource : public PhonemeGenerator, public ::testing::WithParamInterface<SourceChange> {};

TEST_P(PhonemeGeneratorSource, ChangingOneSlotsSourceChangesThatSlotAlone) {
    const SourceChange& c = GetParam();
    const std::string& base = tableStore();
    ASSERT_EQ(base.size(), kPhonemeCount * kSlotBytes);
    std::string changed = generate(scratch() / (std::string(c.name) + ".bin"),
                                   std::string("--source \"") + c.name + "=" + c.source + "\"");
    ASSERT_EQ(changed.size(), base.size());
    EXPECT_EQ(differingSlots(base, changed), std::vector<int>{phonemePosition(c.name) - 1}) << c.name << " from " << c.source;
}

INSTANTIATE_TEST_SUITE_P(Slots, PhonemeGeneratorSource,
                         ::testing::Values(SourceChange{"S", "[[i:s'i:]]"},   // a fricative from another carrier
                                           SourceChange{"AH", "[[h'A:]]"},    // a vowel after another sound
                                           SourceChange{"B", "[[A:b'A:]]"},   // a stop: burst and transition
                                           SourceChange{"U", "[[h'U]]"}),     // the first slot: nothing before it to lean on
                         [](const ::testing::TestParamInfo<SourceChange>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vex
