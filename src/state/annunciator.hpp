#pragma once
// The whole program-wide state of one run: settings, the eight points, the monitor flags, the shared
// texts, with the devices it runs on and the sound subsystem's state.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/platform.hpp"
#include "site/hub.hpp"
#include "sound/sound.hpp"

namespace vex {

struct Settings {
    // The natural start of MENU mode, which never reads SETUP.DAT, is zero in every field.
    int16_t alarmSoundStyle = 0;
    int16_t resetSoundStyle = 0;
    int16_t printerRecording = 0;
    int16_t fileRecording = 0;
    int16_t voiceOn = 0;
    int16_t autoAcknowledge = 0;
    int16_t autoReset = 0;
};

// lightWasReset: a returned point the operator reset, waiting for its pass to paint it normal.
enum LightState : int16_t { lightNormal = 1, lightAlarm = 2, lightAcknowledged = 3, lightReturned = 4, lightWasReset = 5 };
enum RecordState : int16_t {
    recordNone = 0, recordAlarmDue = 1, recordAlarmed = 2, recordAckDue = 3, recordAcked = 4, recordReturnDue = 5,
};

struct CellPosition {
    int statusColumn = 0, row = 0, codeColumn = 0;
    int legendColumn() const { return codeColumn + 5; }
};

constexpr size_t kNumberWordLength = 11;

// A point's light state, read and written as the int16_t it is, that also keeps the values it took
// since the site links were last handed them: a light that lasts a moment between two hand-overs
// (an alarm acknowledged at once) still reaches them, in order.
class LightCell {
public:
    static constexpr size_t kKept = 8;  // a point changes a few times between two hand-overs at most
    LightCell(int16_t v = lightNormal) : value_(v) {}
    LightCell(const LightCell& o) : value_(o.value_) {}
    LightCell& operator=(const LightCell& o) { return *this = o.value_; }
    LightCell& operator=(int16_t v) {
        if (v != value_) {
            // Past the last place, the latest value takes it: the one before is lost, never the last.
            changes_[count_ < kKept ? count_++ : kKept - 1] = v;
            value_ = v;
        }
        return *this;
    }
    operator int16_t() const { return value_; }
    // The values taken since the last call, oldest first (the last is the value now).
    size_t takeChanges(std::array<int16_t, kKept>& out) {
        const size_t n = count_;
        out = changes_;
        count_ = 0;
        return n;
    }

private:
    int16_t value_;
    std::array<int16_t, kKept> changes_{};
    size_t count_ = 0;
};

struct AlarmPoint {
    bool inputActive = false;
    LightCell lightState = lightNormal;
    int16_t recordState = recordNone;
    Text legend;
    CellPosition position;
    Text numberWord;
    bool simulatedInput = false;  // DEMO
    bool demoLatch = true;       // DEMO
    // The destinations (recordTo*) the record now due has already reached: a stop signal inside a
    // failure's sounds ends the run between two of them, and the stop path writes only the rest.
    uint8_t recordWritten = 0;
};
enum : uint8_t { recordToSite = 1, recordToPrinter = 2, recordToFile = 4 };

// What the monitoring loop's last key-waiting test saw, for its quiet idle.
struct IdleMarks {
    bool primed = false;
    uint64_t screen = 0;
    uint64_t sound = 0;
    std::array<uint16_t, 4> inputs{};
    // What the screen showed: a pass that repaints a point with what it already shows (an
    // unacknowledged alarm, every pass) moves the screen's generation but changes nothing seen.
    Screen::Snapshot shown{};
    int minute = -1;  // of the clock, at the last look
};

struct Annunciator {
    explicit Annunciator(Platform& platform);

    Platform& pf;
    Screen& screen;
    WindowKit& windows;
    Keyboard& keyboard;
    Speaker& speaker;
    Clock& clock;

    Settings settings;
    int16_t recorderMode = 0;
    bool printerKeyEnabled = false;
    bool fileKeyEnabled = false;
    bool voiceKeyEnabled = false;

    std::array<AlarmPoint, 9> points{};  // 1 to 8; 0 unused
    AlarmPoint& point(int i) { return points[static_cast<size_t>(i)]; }

    Text runMode;
    Text optionWord;
    bool showUsage = true;
    bool demoMode = false;
    bool allClear = true;
    bool quitRequested = false;
    bool promptDone = false;
    bool printerReady = true;
    bool lineErrorArmedA = false;
    bool lineErrorArmedB = false;
    std::array<int16_t, 13> ioReference{};  // R1 to R12 from IOSET.DAT; 0 unused
    IdleMarks idleMarks;
    uint8_t lastKey = 0;
    CellPosition currentPoint;
    Text currentLegend;
    Text numberWord;

    Sound sound;

    // The site links' feed (system log, MQTT, Modbus, web view); the loop only hands copies over.
    SiteHub hub;
    bool monitoring = false;            // set while a monitoring loop runs
    std::array<bool, 2> lineFault{};    // channels A and B in their line fault
    int exitCode = 0;                   // the run's end when it is a failure (ALARM without IOSET.DAT: 3)
    bool soundNoted = false;            // NO SOUND DEVICE has been shown and told
    bool printerModeOff = false;        // the printer was given up at the start ("Printer Mode OFF")
    // What the last board handed to the site showed, so a pass that changed nothing copies nothing.
    // (A pass may repaint cells with what they held, so the cells themselves are compared.)
    struct SiteMarks {
        bool primed = false;
        Screen::Cells cells{};
        int cursorX = 0, cursorY = 0;
        CursorShape shape = CursorShape::underline;
        std::array<int16_t, 16> points{};
        std::array<bool, 2> lineFault{};
        bool monitoring = false;
    } siteMarks;
    // What the last states handed to the site links were, point by point and channel by channel.
    struct SiteStates {
        std::array<PointView, 9> points{};  // 1 to 8
        std::array<bool, 9> handed{};
        std::array<std::vector<int16_t>, 9> waiting{};  // lights taken, not yet handed (their record is due)
        std::array<bool, 2> lineFault{};
        std::array<bool, 2> lineHanded{};
    } siteStates;
};

// When states are handed over. A pass sets every input to 0 first and each point's own as it visits
// the point, so in the middle of a pass (at a record, or when a key is asked for) the inputs of the
// points still to come are not the board's: only at a pass's end, and after the loop, are they.
// Just before a record, a line fault that changed waits for it (its flag is set before its record).
enum class SiteMoment { beforeRecord, midPass, passEnd, runEnd };

// Hands the board (screen, points, line faults) to the site links when it changed; costs nothing
// while no link reads. Hands over the states that wait first (handStatesToSite).
void handBoardToSite(Annunciator& a, SiteMoment moment = SiteMoment::passEnd);

// Hands each point's and channel's changes since the last hand-over to the links that follow
// states, in the order the board went. A record is handed over before the state it causes: an
// alarm whose ALARM record is still to be made, or an acknowledgement whose ACKNOWLEDGED record is,
// waits for it (with whatever changed after it); a return's light only moves once its RETURN is
// made. `recordPoint` is the point whose record was just handed over (its state follows it). In the
// middle of a pass a point's input is the one last handed over, unless its new light says it (an
// alarm starts with its input on, a return with it off); at the run's end everything that waits
// goes out.
void handStatesToSite(Annunciator& a, SiteMoment moment, int recordPoint = 0);

}  // namespace vex
