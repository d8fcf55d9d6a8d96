#pragma once
// The PC game port at 0x201: four one-shot timers fired by a write, their outputs read back in
// bits 0 to 3. Backends turn their inputs (a simulator file, a Linux input device) into one count per
// timer: the number of port reads from firing until that timer's bit drops. Each read costs platform
// time, so timing a one-shot paces the loop as the hardware did; the cost is paid to the clock in one
// piece when interrupts come back on, never by spinning.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace vex {

class Clock;

// A timer whose bit never drops: its count is the limit of the counting step.
constexpr uint16_t kDeadTimer = 65535;

class GamePort {
public:
    static constexpr int64_t kReadCostNs = 1000;  // one read of the port, as on the ISA bus

    explicit GamePort(Clock& clock) : clock_(clock) {}
    virtual ~GamePort() = default;

    uint8_t read();
    // Fires all four one-shots: each timer's bit stays set for its count of reads from now.
    void write(uint8_t value);
    // While interrupts are off nothing else runs: the port's time advances by the cost of each read
    // only, never by the wall clock, so a stalled or preempted process counts what the contacts give.
    void interruptsOff() { interruptsOff_ = true; }
    // Pays the platform time the reads since the last payment cost.
    void interruptsOn();

    // A descriptor that becomes readable when the inputs may have changed (-1: none). The quiet idle
    // wait sleeps on it.
    virtual int changeFd() const { return -1; }
    // True when the inputs changed since the last call (the next fire sees the new counts).
    virtual bool changedSinceLook() { return false; }
    // True when the counts the next fire uses are not those of the last call, or a change waits. A
    // change taken in by a pass's later fires was not yet measured by its earlier timers, so the idle
    // wait must not sleep on it.
    bool movedSinceLook() {
        const bool moved = counts_ != lookedCounts_;
        lookedCounts_ = counts_;
        return changedSinceLook() || moved;
    }
    // Platform time by which the backend wants a fire even with nothing readable (a device looked for
    // again); infinity for none.
    virtual double nextLookMs() const;
    // The counts the next fire uses, X1 X2 Y1 Y2 (for tools).
    std::array<uint16_t, 4> counts() { refresh(); return counts_; }

protected:
    // Brings counts_ up to date with the inputs; called at every fire.
    virtual void refresh() = 0;
    std::array<uint16_t, 4> counts_{kDeadTimer, kDeadTimer, kDeadTimer, kDeadTimer};
    std::array<uint16_t, 4> lookedCounts_ = counts_;
    Clock& clock_;

private:
    int64_t portTimeNs_ = 0;  // time of the last read, ahead of the clock until paid
    bool interruptsOff_ = false;
    std::array<int64_t, 4> deadlineNs_{};
    int64_t clockNs() const;
};

// The simulated wiring: two contacts per timer through a fixed resistor network.
// Both open 40, first closed 75, second closed 125, both closed 175; a broken wire never drops.
enum class Contact : uint8_t { open, closed, broken };
uint16_t resistorCount(Contact first, Contact second);

// GAMEPORT.SIM's first line: eight characters 0/1 (x for a broken wire), the contacts of points 1 to
// 8, or four integers X1 X2 Y1 Y2, the counts themselves (1 to 65535; above that, or x, never drops).
// Anything else, an empty or missing file, reads as every contact open.
std::array<uint16_t, 4> parseGamePortSim(const std::string& bytes);

// The simulator on a file, re-read when it changes (inotify on its folder; a look at the file's
// status where inotify is not there). Scripted counts can be set directly, for tests.
class SimGamePort final : public GamePort {
public:
    SimGamePort(Clock& clock, std::string path);
    ~SimGamePort() override;
    int changeFd() const override { return inotifyFd_; }
    bool changedSinceLook() override;
    double nextLookMs() const override;
    // Fixes the counts, ignoring the file from now on.
    void setCounts(std::array<uint16_t, 4> counts) { scripted_ = true; counts_ = counts; }

protected:
    void refresh() override;

private:
    bool drainEvents();  // true when an event named our file (or the folder itself went)
    void load();
    std::string path_, folder_, name_;
    int inotifyFd_ = -1;
    bool scripted_ = false;
    bool loaded_ = false;
    bool pendingChange_ = false;
    // A writer has the file open: `echo 1 > GAMEPORT.SIM` empties it before writing, and reading it
    // then would show every contact open for a moment, a false return and a new alarm. The file is
    // read when the writer closes it, or kWriteSettleMs after the first change for one that never does.
    static constexpr double kWriteSettleMs = 100;
    bool writing_ = false;
    double writingSinceMs_ = 0;
    struct Stamp { long long ino = -1, size = -1, mtimeNs = -1; bool operator==(const Stamp&) const = default; };
    Stamp stamp_;
};

struct AxisRange {
    int code = 0;
    int minimum = 0, maximum = 255;
};
// The one linear mapping from an axis value to a count: minimum -> 10, maximum -> 190, clamped. A
// channel of two timers then stays below 400, the sum at which the loop calls a line error.
uint16_t axisCount(int value, const AxisRange& range);

// A Linux input device through evdev. `device` empty: the first /dev/input/event* with four absolute
// axes. On a device that cannot be used returns null with one line in `error` (exit 2 for the caller).
// A device missing at start (auto) or unplugged later reads as dead timers and is looked for again
// about once a second.
std::unique_ptr<GamePort> makeEvdevGamePort(Clock& clock, const std::string& device, std::string& error);
// For tests: a stream of kernel input events on `fd` (a pipe or file) with the four axes given;
// the descriptor is owned from here on. Reopening after the stream ends looks at `reopenPath`.
std::unique_ptr<GamePort> makeEvdevStreamGamePort(Clock& clock, int fd, std::array<AxisRange, 4> axes,
                                                  const std::string& reopenPath = "");
// The line for a device that could not be opened or probed (EACCES names the input group).
std::string evdevOpenError(const std::string& device, int err);

struct ContactWiring;
// VEX_GAMEPORT: sim[:PATH], joystick[:DEVICE] or buttons[:DEVICE] (wired as `contacts` says, null: the
// first eight buttons, all normally open); sim's default file is GAMEPORT.SIM in `folder`.
std::unique_ptr<GamePort> makeGamePort(Clock& clock, const std::string& option, const std::string& folder,
                                       std::string& error, const ContactWiring* contacts = nullptr);

}  // namespace vex
