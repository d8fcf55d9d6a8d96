#include "support/harness.hpp"

#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <sstream>

#include "platform/ports/game_port.hpp"

namespace vex::test {

namespace {

// A tmpfs where the machine has one (unless TMPDIR says otherwise): every record's fdatasync then
// waits for no disk. The tests check what was written, not that it reached a disk.
std::filesystem::path folderBase() {
    static const std::filesystem::path base = [] {
        struct statfs fs{};
        if (!std::getenv("TMPDIR") && ::statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC &&
            ::access("/dev/shm", W_OK | X_OK) == 0)
            return std::filesystem::path("/dev/shm");
        return std::filesystem::temp_directory_path();
    }();
    return base;
}

}  // namespace

TempFolder::TempFolder() {
    std::string tmpl = (folderBase() / "vextest-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    path_ = made ? made : "/tmp";
}

TempFolder::~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TempFolder::write(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary, so it is flushed and closed when the statement ends and a reader
    // can open the file straight after.
    std::ofstream(file(name), std::ios::binary) << bytes;
}

std::string TempFolder::read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool TempFolder::exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

namespace {

// Closing an inotify instance waits until the kernel has torn its watch down, some milliseconds each,
// unless the watched folder went first. So the sim ports of finished harnesses are closed a batch at a
// time, after their folders have been removed: a batch pays that wait once, not once a port.
class PortsToClose {
public:
    void add(std::unique_ptr<GamePort> port) {
        std::lock_guard lock(mutex_);
        if (ports_.size() >= 32) ports_.clear();  // the folders of all of these are gone
        ports_.push_back(std::move(port));
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<GamePort>> ports_;
};

PortsToClose& portsToClose() {
    static PortsToClose ports;
    return ports;
}

}  // namespace

Harness::Harness(const std::string& keys, int64_t startEpoch, Disk onDisk)
    : headless(makeHeadlessPlatform(HeadlessOptions{keys, folder.path(), startEpoch})), pf(*headless.platform) {
    portsToClose();  // made before any harness is whole, so it outlives even a harness in a static
    if (onDisk == Disk::memory) {
        auto files = std::make_unique<MemoryFiles>();
        memory = files.get();
        pf.files = std::move(files);
    } else {
        disk = &dynamic_cast<DiskFiles&>(*pf.files);
        disk->setFaults(&faults);
    }
    a = std::make_unique<Annunciator>(pf);
}

Harness::~Harness() {
    a.reset();
    // Only the platform's own sim port, whose closing touches nothing but its inotify descriptor.
    if (dynamic_cast<SimGamePort*>(pf.gamePort.get())) portsToClose().add(std::move(pf.gamePort));
}

void Harness::type(const std::string& keys) {
    typist().append(parseTypistScript(keys).value());  // a test's script is well formed
}

Annunciator& Harness::useKeyboard(std::unique_ptr<Keyboard> keyboard) {
    // The old system is destroyed while the keyboard it was built with is still in place.
    // Afterwards typist() and type() are valid only if the new keyboard is a TypistKeyboard,
    // because typist() casts unchecked.
    a.reset();
    pf.keyboard = std::move(keyboard);
    a = std::make_unique<Annunciator>(pf);
    return *a;
}

void Harness::writeFile(const std::string& name, const std::string& bytes) {
    if (memory) memory->write(name, bytes);
    else folder.write(name, bytes);
}

std::string Harness::readFile(const std::string& name) const {
    return memory ? memory->read(name) : folder.read(name);
}

bool Harness::hasFile(const std::string& name) const { return memory ? memory->has(name) : folder.exists(name); }

void Harness::removeFile(const std::string& name) {
    if (memory) memory->remove(name);
    else std::filesystem::remove(folder.file(name));
}

std::string Harness::text(int x, int y, int length) const { return toUtf8(pf.screen->textAt(x, y, length)); }

std::vector<SpeakerEvent> tonesOnly(const std::vector<SpeakerEvent>& events) {
    std::vector<SpeakerEvent> out;
    for (const auto& e : events)
        if (e.kind == SpeakerEvent::Kind::tone) out.push_back(e);
    return out;
}

namespace {

// One operation on a fresh system: its events, when its first event comes after it starts, and how
// long it takes in all (pauses before its first or after its last event included).
struct OpShape {
    size_t events = 0;
    double lead = 0, duration = 0;
};

OpShape shapeOf(SoundOp op) {
    Harness h;
    double t0 = h.now();
    op(h.a->sound);
    OpShape s{h.events().size(), 0, h.now() - t0};
    if (!h.events().empty()) s.lead = h.events().front().ms - t0;
    return s;
}

}  // namespace

size_t eventCount(SoundOp op) { return shapeOf(op).events; }

std::vector<SoundSpan> soundSpans(const std::vector<SpeakerEvent>& events, size_t from,
                                  const std::vector<SoundOp>& ops) {
    std::vector<SoundSpan> out;
    for (SoundOp op : ops) {
        OpShape s = shapeOf(op);
        if (s.events == 0 || from + s.events > events.size()) return out;  // shorter than asked: the caller's check fails
        // Steps back from the first event to the operation's own start: with lead 50 and duration
        // 200, a first event at 1050 gives the span 1000 to 1200.
        double start = events[from].ms - s.lead;
        out.push_back({start, start + s.duration});
        from += s.events;
    }
    return out;
}

std::vector<SoundSpan> lastSoundSpans(const std::vector<SpeakerEvent>& events, const std::vector<SoundOp>& ops) {
    size_t total = 0;
    for (SoundOp op : ops) total += eventCount(op);
    // Counts back from the end, so the operations must be the very last ones recorded.
    return total > events.size() ? std::vector<SoundSpan>{} : soundSpans(events, events.size() - total, ops);
}

std::vector<double> gapsBetween(const std::vector<SoundSpan>& spans) {
    std::vector<double> out;
    // Starts at the second span, so n spans give n - 1 gaps and none or one gives an empty list.
    for (size_t i = 1; i < spans.size(); ++i) out.push_back(spans[i].start - spans[i - 1].end);
    return out;
}

}  // namespace vex::test
