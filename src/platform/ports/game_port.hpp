#pragma once
// The PC game port at 0x201: four one-shot timers fired by a write, their outputs read back in
// bits 0 to 3. Backends turn their inputs (a simulator file, a Linux input device) into one count per
// timer: the number of port reads from firing until that timer's bit drops. Each read costs platform
// time, so timing a one-shot paces the loop as the hardware did; the cost is paid to the clock in one
// piece when interrupts come back on, never by spinning.
#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/expected.hpp"
#include "platform/unique_fd.hpp"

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
    // True when a change waits that the next fire takes in (not one still being written).
    virtual bool changeReady() const { return false; }
    // Platform time by which the backend wants a fire even with nothing readable (a device looked for
    // again); infinity for none.
    virtual double nextLookMs() const;
    // The counts the next fire uses, X1 X2 Y1 Y2 (for tools).
    std::array<uint16_t, 4> counts() { refresh(); return counts_; }

    // One pass of the board over the four timers. A backend that holds one state of the wiring (the
    // simulator's file) takes it at the pass's first fire and keeps it to the end, so a pass never
    // times some timers from the old contents and the rest from the new; live inputs are read
    // timer by timer, as a real port is.
    class Pass {
    public:
        explicit Pass(GamePort& port) : port_(port) { port_.passOpen_ = true; port_.passTaken_ = false; }
        ~Pass() { port_.passOpen_ = false; }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

    private:
        GamePort& port_;
    };

protected:
    // Brings counts_ up to date with the inputs; called at every fire (within a pass, see holdsForPass).
    virtual void refresh() = 0;
    // True for a backend whose inputs are taken once per pass.
    virtual bool holdsForPass() const { return false; }
    std::array<uint16_t, 4> counts_{kDeadTimer, kDeadTimer, kDeadTimer, kDeadTimer};
    std::array<uint16_t, 4> lookedCounts_ = counts_;
    Clock& clock_;

private:
    int64_t portTimeNs_ = 0;  // time of the last read, ahead of the clock until paid
    bool interruptsOff_ = false;
    bool passOpen_ = false, passTaken_ = false;
    std::array<int64_t, 4> deadlineNs_{};
    int64_t clockNs() const;
};

// The simulated wiring: two contacts per timer through a fixed resistor network.
// Both open 40, first closed 75, second closed 125, both closed 175; a broken wire never drops.
enum class Contact : uint8_t { open, closed, broken };
uint16_t resistorCount(Contact first, Contact second);

// GAMEPORT.SIM's first line (blanks and empty lines before it skipped): eight characters 0/1 (x for a
// broken wire), the contacts of points 1 to 8, or four integers X1 X2 Y1 Y2, the counts themselves
// (0 reads as 1, the least a count can be; 65535 and above, however many digits, or x, never drops).
// `whole` tells whether the bytes were one of the two forms.
struct SimReading {
    std::array<uint16_t, 4> counts{kDeadTimer, kDeadTimer, kDeadTimer, kDeadTimer};
    bool whole = false;
};
SimReading readGamePortSim(const std::string& bytes);
// The counts of a file's bytes: anything else than the two forms (an empty or half-written file)
// is a lost device, four timers that never drop.
std::array<uint16_t, 4> parseGamePortSim(const std::string& bytes);

// The simulator on a file, re-read when it changes (inotify on its folder; a look at the file's
// status where inotify is not there). Scripted counts can be set directly, for tests.
class SimGamePort final : public GamePort {
public:
    SimGamePort(Clock& clock, std::string path);
    int changeFd() const override { return inotifyFd_.get(); }
    bool changedSinceLook() override;
    bool changeReady() const override;
    double nextLookMs() const override;
    // Fixes the counts, ignoring the file from now on.
    void setCounts(std::array<uint16_t, 4> counts) { scripted_ = true; counts_ = counts; }

    // A reading that says the device is lost (missing, empty, half written, not a file) after a
    // whole one is believed once it has held this long with nothing changing: a writer's truncation
    // or a rename in progress never opens or cuts a line for a pass.
    static constexpr double kLostSettleMs = 100;
    // With no watch on the folder (gone, or renamed), the file and folder are looked at this often.
    static constexpr double kUnwatchedLookMs = 1000;

protected:
    void refresh() override;
    bool holdsForPass() const override { return true; }

private:
    bool drainEvents();  // true when an event named our file (or the folder itself went)
    void watch();        // (re)places the watch on the folder; lastWatchMs_ records the try
    void watchFile(const std::string& path);  // the watch on the file itself, when it is there
    void unwatchFile();                       // the file went from under the name
    void load();
    SimReading readFile();
    std::string path_, folder_, name_;
    UniqueFd inotifyFd_;
    int watch_ = -1;
    int fileWatch_ = -1;
    double lastWatchMs_ = 0;
    bool scripted_ = false;
    bool loaded_ = false;
    bool pendingChange_ = false;
    // A writer has the file open: `echo 1 > GAMEPORT.SIM` empties it before writing, and reading it
    // then would show every contact open for a moment, a false return and a new alarm. The file is
    // read when the writer closes it, or kWriteSettleMs after the first change for one that never does.
    static constexpr double kWriteSettleMs = 100;
    bool writing_ = false;
    double writingSinceMs_ = 0;
    // A lost reading not yet believed: what it read and since when.
    bool lastWhole_ = false;  // the counts in use came from a whole reading
    bool suspect_ = false;
    double suspectSinceMs_ = 0;
    std::array<uint16_t, 4> suspectCounts_{};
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

// The four axes a device is read by, from its absolute-axis bits (EVIOCGBIT(EV_ABS), 64 codes): the
// first four in the kernel's code order below ABS_MISC, hats and multi-touch left out. `found` is how
// many there are, up to four; a device with fewer cannot serve.
struct AxisChoice {
    std::array<int, 4> codes{};
    int found = 0;
};
AxisChoice chooseGamePortAxes(const std::bitset<64>& absBits);

// A Linux input device through evdev. `device` empty: the first /dev/input/event* with four absolute
// axes. On a device that cannot be used a failure in one line (exit 2 for the caller).
// A device missing at start (auto) or unplugged later reads as dead timers and is looked for again
// about once a second.
Expected<std::unique_ptr<GamePort>> makeEvdevGamePort(Clock& clock, const std::string& device);
// For tests: a stream of kernel input events on `fd` (a pipe or file) with the four axes given;
// the descriptor is owned from here on. Reopening after the stream ends looks at `reopenPath`.
std::unique_ptr<GamePort> makeEvdevStreamGamePort(Clock& clock, int fd, std::array<AxisRange, 4> axes,
                                                  const std::string& reopenPath = "");
// The line for a device that could not be opened or probed (EACCES names the input group).
std::string evdevOpenError(const std::string& device, int err);

// The buttons backend's settings: VEX_CONTACTS (the key codes of points 1 to 8; empty: the device's
// first eight buttons) and VEX_CONTACTS_NC (bit i set: point i+1's contact is normally closed, so
// the button released, a cut wire, is its alarm).
struct ContactSettings {
    std::vector<int> codes;
    uint8_t normallyClosed = 0;
};
// Reads the two settings (null: unset); a failure in one line for a bad one.
Expected<ContactSettings> parseContactSettings(const char* codes, const char* normallyClosed);
// Eight contacts, pressed or not, as the four timers' counts: a point is in alarm when its button is
// pressed, or released where its contact is normally closed.
std::array<uint16_t, 4> contactCounts(const std::array<bool, 8>& pressed, uint8_t normallyClosed);

// The eight buttons that are the contacts, from a device's key bits (EVIOCGBIT(EV_KEY)): the codes
// wanted, or else the first eight buttons in code order of the ranges joysticks, gamepads and I/O
// boards use (BTN_MISC, BTN_JOYSTICK, BTN_GAMEPAD, BTN_WHEEL, BTN_DPAD, BTN_TRIGGER_HAPPY), never a
// mouse's, a pen's or a keyboard's keys. `found` counts the buttons there (of those wanted).
constexpr size_t kKeyCodes = 0x300;
struct ButtonChoice {
    std::array<int, 8> codes{};
    int found = 0;
};
ButtonChoice chooseContactButtons(const std::bitset<kKeyCodes>& keyBits, const std::vector<int>& wanted);

// An evdev device's buttons as the eight contacts; missing or unplugged as the joystick's.
Expected<std::unique_ptr<GamePort>> makeButtonsGamePort(Clock& clock, const std::string& device,
                                                        const ContactSettings& contacts);
// For tests: a stream of kernel events on `fd` with the eight buttons given (all released at first).
std::unique_ptr<GamePort> makeButtonsStreamGamePort(Clock& clock, int fd, const std::array<int, 8>& codes,
                                                    const ContactSettings& contacts, const std::string& reopenPath = "");

// VEX_GAMEPORT: sim[:PATH], joystick[:DEVICE] or buttons[:DEVICE]; sim's default file is GAMEPORT.SIM
// in `folder`.
bool validGamePortSetting(const std::string& option);
Expected<std::unique_ptr<GamePort>> makeGamePort(Clock& clock, const std::string& option, const std::string& folder,
                                                 const ContactSettings& contacts = {});

}  // namespace vex
