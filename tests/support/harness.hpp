#pragma once
// A whole system on a headless platform in its own temporary folder, for one test.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/disk_files.hpp"
#include "state/annunciator.hpp"
#include "support/disk_faults.hpp"
#include "support/memory_files.hpp"
#include "platform/terminal/typist.hpp"

namespace vex::test {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;  // empty when missing
    bool exists(const std::string& name) const;

private:
    std::string path_;
};

// The platform's files: the real disk in the harness's folder, or a disk in memory for a test that
// only checks what was written or makes the disk fail.
enum class Disk { real, memory };

struct Harness {
    explicit Harness(const std::string& keys = "", int64_t startEpoch = 0, Disk disk = Disk::real);
    explicit Harness(Disk disk) : Harness("", 0, disk) {}
    ~Harness();

    TempFolder folder;     // the sim game port's file, and the real disk's files
    DiskFaultPlan faults;  // the real disk fails where a test asks
    DiskFiles* disk = nullptr;      // the platform's files when real
    MemoryFiles* memory = nullptr;  // the platform's files when in memory
    HeadlessPlatform headless;
    Platform& pf;
    std::unique_ptr<Annunciator> a;

    Screen& screen() { return *pf.screen; }
    MemoryPrinter& printer() { return *headless.printer; }
    std::vector<SpeakerEvent>& events() { return *headless.events; }
    TypistKeyboard& typist() { return static_cast<TypistKeyboard&>(*pf.keyboard); }
    void type(const std::string& keys);  // appends to the typist's script
    // Puts another keyboard in the typist's place and a fresh system on it.
    Annunciator& useKeyboard(std::unique_ptr<Keyboard> keyboard);
    double now() const { return pf.clock->nowMs(); }

    // A data file as a test plants or reads it back, on whichever disk the platform has.
    void writeFile(const std::string& name, const std::string& bytes);
    std::string readFile(const std::string& name) const;  // empty when missing
    bool hasFile(const std::string& name) const;
    void removeFile(const std::string& name);

    // Screen checks: the characters (as UTF-8) and attributes of a run of cells.
    std::string text(int x, int y, int length) const;
    uint8_t attr(int x, int y) const { return pf.screen->cell(x, y).attr; }
};

// Events of a kind, for sound checks.
std::vector<SpeakerEvent> tonesOnly(const std::vector<SpeakerEvent>& events);

// Where sound operations played one after the other lie on the speaker's timeline: when each one
// began and ended (its own pauses included), as its events and timing on a fresh system place it.
using SoundOp = void (*)(Sound&);
struct SoundSpan {
    double start = 0, end = 0;
};
size_t eventCount(SoundOp op);
std::vector<SoundSpan> soundSpans(const std::vector<SpeakerEvent>& events, size_t from, const std::vector<SoundOp>& ops);
// The same for the last operations of the timeline.
std::vector<SoundSpan> lastSoundSpans(const std::vector<SpeakerEvent>& events, const std::vector<SoundOp>& ops);
// The silences between consecutive spans, in ms.
std::vector<double> gapsBetween(const std::vector<SoundSpan>& spans);

// The seven SETUP.DAT options in their file order.
inline std::array<int16_t, 7> fields(const Settings& s) {
    return {s.alarmSoundStyle, s.resetSoundStyle, s.printerRecording, s.fileRecording,
            s.voiceOn,         s.autoAcknowledge, s.autoReset};
}

}  // namespace vex::test
