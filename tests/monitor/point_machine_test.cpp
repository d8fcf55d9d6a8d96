#include "monitor/point_machine.hpp"

#include <gtest/gtest.h>

#include "monitor/demo_loop.hpp"
#include "monitor/monitor_rig.hpp"
#include "monitor/operator_keys.hpp"

namespace vex {
namespace {

using test::Rig;
using test::Sequence;
using Records = std::vector<std::string>;

constexpr const char* kAlarmLook = "████";
constexpr const char* kAckLook = "▓▓▓▓";
constexpr const char* kReturnLook = "▒▒▒▒";
constexpr const char* kNormalLook = "░░░░";
constexpr uint8_t kBlink = 0x80;

// The information field, columns 20 to 48.
const std::string kInfoBlank(29, ' ');
const std::string kInfoAlarm = " ALARM in PROGRESS" + std::string(11, ' ');
const std::string kInfoAlarmReturn = " ALARM in PROGRESS RETURN    ";

// How point 3's cell is painted: its status look, its code and its legend, each with its attribute.
struct Cell {
    const char* status;
    uint8_t statusAttr;
    const char* code;
    uint8_t codeAttr;
    uint8_t legendAttr;
};

// One evaluation of point 3 ("Voice Option") and everything it is expected to leave behind. What a
// row leaves out is none: no keys, no sounds, nothing said or recorded, the information field unchecked.
struct Step {
    int input;
    const char* keys = "";  // waiting when the evaluation starts, so its own painting step handles them
    Cell cell;
    int16_t light, record;  // the point's states after the evaluation
    int alarmSounds = 0, resetSounds = 0;
    const char* said = "";  // words separated by blanks
    Records records = {};   // on the printer and in EVENT.DAT alike
    const std::string* info = nullptr;  // information field after the step, when checked
};

std::vector<std::string> phonemesOfWords(const std::string& words) {
    std::vector<std::string> out;
    std::istringstream in(words);
    for (std::string w; in >> w;)
        for (auto& p : Rig::phonemesOf(w.c_str())) out.push_back(p);
    return out;
}

void runSteps(Sequence seq, const char* scenario, const std::vector<Step>& steps) {
    Rig r(seq);
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string("sequence ") + test::name(seq) + ", " + scenario + ", step " + std::to_string(++n));
        r.mark();
        r.keys(s.keys);
        r.a.point(3).inputActive = s.input != 0;
        evaluatePoint(r.a, 3);
        EXPECT_TRUE(r.h.pf.keyboard->bufferEmpty());
        EXPECT_EQ(r.status(3), s.cell.status);
        EXPECT_EQ(r.statusAttr(3), s.cell.statusAttr);
        EXPECT_EQ(r.code(3), s.cell.code);
        EXPECT_EQ(r.codeAttr(3), s.cell.codeAttr);
        EXPECT_EQ(r.legend(3).substr(0, 12), "Voice Option");
        EXPECT_EQ(r.legendAttr(3), s.cell.legendAttr);
        EXPECT_EQ(r.alarmSounds(), s.alarmSounds);
        EXPECT_EQ(r.resetSounds(), s.resetSounds);
        EXPECT_EQ(r.newPhonemes(), phonemesOfWords(s.said));
        EXPECT_EQ(r.newFileRecords(), s.records);
        EXPECT_EQ(r.newPrinterRecords(), s.records);
        EXPECT_EQ(r.a.point(3).lightState, s.light);
        EXPECT_EQ(r.a.point(3).recordState, s.record);
        if (s.info) {
            EXPECT_EQ(r.infoField(), *s.info);
        }
    }
    // Nothing but point 3 was ever painted.
    for (int i : {1, 2, 4, 5, 6, 7, 8}) EXPECT_EQ(r.status(i), kNormalLook) << i;
}

const Records kAlarm = {"Voice Option:ALARM"};
const Records kAck = {"Voice Option:ACK"};
const Records kReturn = {"Voice Option:RETURN"};
const Records kAckReturn = {"Voice Option:ACK", "Voice Option:RETURN"};
const Records kAlarmAck = {"Voice Option:ALARM", "Voice Option:ACK"};
const Records kAlarmAckReturn = {"Voice Option:ALARM", "Voice Option:ACK", "Voice Option:RETURN"};

// Attributes: flashing red, red, flashing yellow, light green; the codes brown, light red, yellow,
// light green; the legend red on light grey, yellow on black, light blue on black.
constexpr uint8_t AL = kBlink | 0x04, AK = 0x04, RN = kBlink | 0x0E, NO = 0x0A;
constexpr uint8_t cAL = 0x06, cAA = 0x0C, cRN = 0x0E, cNO = 0x0A;
constexpr uint8_t lAL = 0x74, lRN = 0x0E, lNO = 0x09;
constexpr Cell kAlarmCell{.status = kAlarmLook, .statusAttr = AL, .code = "AL", .codeAttr = cAL, .legendAttr = lAL};
constexpr Cell kAckCell{.status = kAckLook, .statusAttr = AK, .code = "AA", .codeAttr = cAA, .legendAttr = lAL};
constexpr Cell kReturnCell{.status = kReturnLook, .statusAttr = RN, .code = "RN", .codeAttr = cRN, .legendAttr = lRN};
constexpr Cell kNormalCell{.status = kNormalLook, .statusAttr = NO, .code = "NO", .codeAttr = cNO, .legendAttr = lNO};

TEST(PointMachine, SequenceFAcknowledgedWhileTrueThenReturnedThenReset) {
    runSteps(Sequence::F, "ack while true", {
        {.input = 1, .cell = kAlarmCell, .light = lightAlarm, .record = recordAlarmed,
         .alarmSounds = 1, .said = "Th-R-EE", .records = kAlarm, .info = &kInfoAlarm},
        {.input = 1, .cell = kAlarmCell, .light = lightAlarm, .record = recordAlarmed,
         .alarmSounds = 1, .said = "Th-R-EE"},
        // A is handled by paintAlarm's own key step, after its sound and speech.
        {.input = 1, .keys = "A", .cell = kAckCell, .light = lightAcknowledged, .record = recordAcked,
         .alarmSounds = 1, .said = "Th-R-EE", .records = kAck},
        {.input = 1, .cell = kAckCell, .light = lightAcknowledged, .record = recordAcked},
        {.input = 0, .cell = kReturnCell, .light = lightReturned, .record = recordNone,
         .resetSounds = 1, .records = kReturn, .info = &kInfoAlarmReturn},
        {.input = 0, .cell = kReturnCell, .light = lightReturned, .record = recordNone, .resetSounds = 1},
        // R inside paintReturn: normal in the same evaluation, the information field blanked.
        {.input = 0, .keys = "R", .cell = kNormalCell, .light = lightNormal, .record = recordNone,
         .resetSounds = 1, .said = "R-EE-S-EH-T", .info = &kInfoBlank},
    });
}

TEST(PointMachine, SequenceFInputFalseBeforeAcknowledgement) {
    runSteps(Sequence::F, "false before ack", {
        {.input = 1, .cell = kAlarmCell, .light = lightAlarm, .record = recordAlarmed,
         .alarmSounds = 1, .said = "Th-R-EE", .records = kAlarm},
        // An input true for one pass only: flashing, sound and speech go on.
        {.input = 0, .cell = kAlarmCell, .light = lightAlarm, .record = recordAlarmed,
         .alarmSounds = 1, .said = "Th-R-EE"},
        {.input = 0, .cell = kAlarmCell, .light = lightAlarm, .record = recordAlarmed,
         .alarmSounds = 1, .said = "Th-R-EE"},
        // One evaluation: AA with its record, then RN with the reset sound and its record.
        {.input = 0, .keys = "A", .cell = kReturnCell, .light = lightReturned, .record = recordNone,
         .alarmSounds = 1, .resetSounds = 1, .said = "Th-R-EE", .records = kAckReturn},
        {.input = 0, .cell = kReturnCell, .light = lightReturned, .record = recordNone, .resetSounds = 1},
        {.input = 0, .keys = "r", .cell = kNormalCell, .light = lightNormal, .record = recordNone,
         .resetSounds = 1, .said = "R-EE-S-EH-T", .info = &kInfoBlank},
    });
}

TEST(PointMachine, SequenceAResetsItselfOnThePassAfterTheReturn) {
    runSteps(Sequence::A, "ack while true", {
        {.input = 1, .cell = kAlarmCell, .light = lightAlarm, .record = recordAlarmed,
         .alarmSounds = 1, .said = "Th-R-EE", .records = kAlarm},
        {.input = 1, .keys = "a", .cell = kAckCell, .light = lightAcknowledged, .record = recordAcked,
         .alarmSounds = 1, .said = "Th-R-EE", .records = kAck},
        {.input = 1, .cell = kAckCell, .light = lightAcknowledged, .record = recordAcked},
        {.input = 0, .cell = kReturnCell, .light = lightReturned, .record = recordNone,
         .resetSounds = 1, .records = kReturn, .info = &kInfoAlarmReturn},
        {.input = 0, .cell = kNormalCell, .light = lightNormal, .record = recordNone,
         .resetSounds = 1, .info = &kInfoBlank},
    });
    runSteps(Sequence::A, "false before ack", {
        {.input = 1, .cell = kAlarmCell, .light = lightAlarm, .record = recordAlarmed,
         .alarmSounds = 1, .said = "Th-R-EE", .records = kAlarm},
        {.input = 0, .cell = kAlarmCell, .light = lightAlarm, .record = recordAlarmed,
         .alarmSounds = 1, .said = "Th-R-EE"},
        {.input = 0, .keys = "A", .cell = kReturnCell, .light = lightReturned, .record = recordNone,
         .alarmSounds = 1, .resetSounds = 1, .said = "Th-R-EE", .records = kAckReturn},
        {.input = 0, .cell = kNormalCell, .light = lightNormal, .record = recordNone,
         .resetSounds = 1, .info = &kInfoBlank},
    });
}

TEST(PointMachine, SequenceSAcknowledgesAndResetsItself) {
    // ALARM record, then at once AA with its ACKNOWLEDGED record: the record state went on to 2 when
    // the ALARM record was written, so the automatic acknowledgement moves it on to 3 and 4.
    runSteps(Sequence::S, "no keys", {
        {.input = 1, .cell = kAckCell, .light = lightAcknowledged, .record = recordAcked,
         .alarmSounds = 1, .said = "Th-R-EE", .records = kAlarmAck},
        {.input = 1, .cell = kAckCell, .light = lightAcknowledged, .record = recordAcked},
        {.input = 0, .cell = kReturnCell, .light = lightReturned, .record = recordNone,
         .resetSounds = 1, .records = kReturn},
        {.input = 0, .cell = kNormalCell, .light = lightNormal, .record = recordNone,
         .resetSounds = 1, .info = &kInfoBlank},
    });
    // Key A while true finds nothing left to acknowledge.
    runSteps(Sequence::S, "ack while true", {
        {.input = 1, .cell = kAckCell, .light = lightAcknowledged, .record = recordAcked,
         .alarmSounds = 1, .said = "Th-R-EE", .records = kAlarmAck},
        {.input = 1, .keys = "A", .cell = kAckCell, .light = lightAcknowledged, .record = recordAcked},
        {.input = 0, .cell = kReturnCell, .light = lightReturned, .record = recordNone,
         .resetSounds = 1, .records = kReturn},
        {.input = 0, .cell = kNormalCell, .light = lightNormal, .record = recordNone, .resetSounds = 1},
    });
    // Key A inside the first return's painting: the RETURN record is already written.
    runSteps(Sequence::S, "ack during the return", {
        {.input = 1, .cell = kAckCell, .light = lightAcknowledged, .record = recordAcked,
         .alarmSounds = 1, .said = "Th-R-EE", .records = kAlarmAck},
        {.input = 0, .keys = "A", .cell = kReturnCell, .light = lightReturned, .record = recordNone,
         .resetSounds = 1, .records = kReturn},
        {.input = 0, .cell = kNormalCell, .light = lightNormal, .record = recordNone, .resetSounds = 1},
    });
}

// A handled by the first paintAlarm's own key step, right after the ALARM record: the alarm is
// acknowledged and recorded in that evaluation, and the return is recorded later, in every sequence.
TEST(PointMachine, KeyAInsideTheFirstPaintingIsRecordedAndSoIsTheReturn) {
    for (Sequence seq : {Sequence::F, Sequence::A}) {
        runSteps(seq, "ack in the first painting", {
            {.input = 1, .keys = "A", .cell = kAckCell, .light = lightAcknowledged, .record = recordAcked,
             .alarmSounds = 1, .said = "Th-R-EE", .records = kAlarmAck, .info = &kInfoAlarm},
            {.input = 1, .cell = kAckCell, .light = lightAcknowledged, .record = recordAcked},
            {.input = 0, .cell = kReturnCell, .light = lightReturned, .record = recordNone,
             .resetSounds = 1, .records = kReturn, .info = &kInfoAlarmReturn},
        });
    }
    runSteps(Sequence::F, "ack in the first painting, input already gone", {
        {.input = 1, .keys = "a", .cell = kAckCell, .light = lightAcknowledged, .record = recordAcked,
         .alarmSounds = 1, .said = "Th-R-EE", .records = kAlarmAck},
        {.input = 0, .cell = kReturnCell, .light = lightReturned, .record = recordNone,
         .resetSounds = 1, .records = kReturn},
        {.input = 0, .keys = "R", .cell = kNormalCell, .light = lightNormal, .record = recordNone,
         .resetSounds = 1, .said = "R-EE-S-EH-T", .info = &kInfoBlank},
        // The point's next alarm is recorded like the first.
        {.input = 1, .cell = kAlarmCell, .light = lightAlarm, .record = recordAlarmed,
         .alarmSounds = 1, .said = "Th-R-EE", .records = kAlarm},
    });
    runSteps(Sequence::S, "ack in the first painting", {
        {.input = 1, .keys = "A", .cell = kAckCell, .light = lightAcknowledged, .record = recordAcked,
         .alarmSounds = 1, .said = "Th-R-EE", .records = kAlarmAck},
        {.input = 0, .cell = kReturnCell, .light = lightReturned, .record = recordNone,
         .resetSounds = 1, .records = kReturn},
    });
}

// Helpers for the edge cases below: evaluate point i with its input, or hand a key to the loop's
// own key step (after the evaluation).
void eval(Rig& r, int i, int input) {
    r.a.point(i).inputActive = static_cast<int16_t>(input);
    evaluatePoint(r.a, i);
}
void loopKey(Rig& r, char k) {
    r.key(static_cast<uint8_t>(k));
    drainKeys(r.a);
}

// Notes the platform time of every look for a key; none comes.
class AskTimes final : public Keyboard {
public:
    AskTimes(Clock& clock, std::vector<double>& at) : clock_(clock), at_(at) {}

protected:
    void pump(bool asking, double waitMs) override {
        if (!asking) return;
        at_.push_back(clock_.nowMs());
        clock_.spend(waitMs);
    }

private:
    Clock& clock_;
    std::vector<double>& at_;
};

// paintAlarm waits 50 ms after the spoken number before it goes on (to its record and key step).
TEST(PointMachine, TheAlarmPaintingWaitsFiftyMillisecondsAfterTheNumber) {
    std::vector<double> asks;
    Rig r(Sequence::F, 1, 1, [&](Platform& pf) { return std::make_unique<AskTimes>(*pf.clock, asks); });
    r.a.sound.speech.bitStep = 1;
    r.a.point(3).inputActive = 1;
    evaluatePoint(r.a, 3);
    auto words = test::spokenWords(r.h.events());
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].phonemes, Rig::phonemesOf("Th-R-EE").size());
    ASSERT_FALSE(asks.empty());
    EXPECT_NEAR(asks.front() - words[0].end, 50, 1e-6);
    EXPECT_EQ(r.newFileRecords(), kAlarm);
}

TEST(PointMachine, TwoPointsInOnePassAreRecordedInPointOrderAndOneAAcknowledgesBoth) {
    Rig r;
    eval(r, 2, 1);
    eval(r, 6, 1);
    EXPECT_EQ(r.newFileRecords(), (Records{"Back Door:ALARM", "Water Leak:ALARM"}));
    r.mark();
    r.key('A');
    r.a.point(6).inputActive = 1;
    eval(r, 2, 1);
    // Point 2's paintAcknowledged wrote both, in point order, before point 6 was evaluated.
    EXPECT_EQ(r.newFileRecords(), (Records{"Back Door:ACK", "Water Leak:ACK"}));
    EXPECT_EQ(r.newPrinterRecords(), (Records{"Back Door:ACK", "Water Leak:ACK"}));
    EXPECT_EQ(r.a.point(6).lightState, lightAcknowledged);
    EXPECT_EQ(r.a.point(6).recordState, recordAcked);
    r.mark();
    eval(r, 6, 1);
    EXPECT_EQ(r.status(6), kAckLook);
    EXPECT_EQ(r.code(6), "AA");
    EXPECT_TRUE(r.newFileRecords().empty());
    EXPECT_EQ(r.alarmSounds(), 0);
}

TEST(PointMachine, RecordingOffStillRunsTheRecordStates) {
    Rig r(Sequence::F, 0, 0);
    ASSERT_EQ(r.a.recorderMode, 0);
    r.h.folder.write("EVENT.DAT", "");
    eval(r, 3, 1);
    EXPECT_EQ(r.a.point(3).recordState, recordAlarmed);
    loopKey(r, 'A');
    EXPECT_EQ(r.a.point(3).recordState, recordAckDue);
    eval(r, 3, 1);
    EXPECT_EQ(r.a.point(3).recordState, recordAcked);
    eval(r, 3, 0);
    EXPECT_EQ(r.a.point(3).recordState, recordNone);  // through 5 within the return path
    EXPECT_EQ(r.a.point(3).lightState, lightReturned);
    EXPECT_EQ(r.h.folder.read("EVENT.DAT"), "");
    EXPECT_TRUE(r.h.printer().lines.empty());
}

// With the recording off at the first painting (EVENT.DAT went missing at an earlier alarm), an A in
// that painting still moves the record states on, so once F switches the recording back on the
// return and the next alarm are recorded.
TEST(PointMachine, AnAlarmAcknowledgedWhileTheRecordingWasOffRecordsItsReturnOnceItIsBackOn) {
    for (Sequence seq : {Sequence::F, Sequence::S}) {
        SCOPED_TRACE(test::name(seq));
        Rig r(seq, 0, 1);
        std::filesystem::remove(r.h.folder.file("EVENT.DAT"));
        eval(r, 1, 1);  // its record fails: file recording off
        ASSERT_EQ(r.a.recorderMode, 0);
        r.key('A');
        eval(r, 3, 1);
        EXPECT_EQ(r.status(3), kAckLook);
        EXPECT_EQ(r.a.point(3).recordState, recordAcked);
        r.h.folder.write("EVENT.DAT", "");
        r.mark();
        loopKey(r, 'F');
        ASSERT_EQ(r.a.recorderMode, 2);
        eval(r, 3, 0);
        EXPECT_EQ(r.newFileRecords(), kReturn);
        eval(r, 3, 0);
        loopKey(r, 'R');
        eval(r, 3, 0);
        ASSERT_EQ(r.status(3), kNormalLook);
        r.mark();
        eval(r, 3, 1);
        auto next = r.newFileRecords();
        ASSERT_FALSE(next.empty());
        EXPECT_EQ(next.front(), "Voice Option:ALARM");
    }
}

TEST(PointMachine, SequenceSAlarmingThreeTimesWithoutKeys) {
    Rig r(Sequence::S);
    std::vector<Records> perAlarm;
    for (int n = 0; n < 3; ++n) {
        r.mark();
        eval(r, 3, 1);
        eval(r, 3, 0);
        eval(r, 3, 0);
        ASSERT_EQ(r.a.point(3).lightState, lightNormal);
        perAlarm.push_back(r.newFileRecords());
    }
    // Every alarm writes its three records.
    for (const auto& records : perAlarm) EXPECT_EQ(records, kAlarmAckReturn);
}

TEST(PointMachine, KeyAHandledAfterTheEvaluation) {
    for (Sequence seq : {Sequence::F, Sequence::A}) {
        SCOPED_TRACE(test::name(seq));
        Rig r(seq);
        eval(r, 3, 1);
        loopKey(r, 'A');
        r.mark();
        eval(r, 3, 1);  // input still true: AA and the ACKNOWLEDGED record now
        EXPECT_EQ(r.status(3), kAckLook);
        EXPECT_EQ(r.code(3), "AA");
        EXPECT_EQ(r.newFileRecords(), kAck);
        EXPECT_EQ(r.alarmSounds(), 0);
    }
    {
        // Sequence S acknowledged and recorded it in the first evaluation: nothing is left for A.
        Rig r(Sequence::S);
        eval(r, 3, 1);
        EXPECT_EQ(r.newFileRecords(), kAlarmAck);
        loopKey(r, 'A');
        r.mark();
        eval(r, 3, 1);
        EXPECT_EQ(r.status(3), kAckLook);
        EXPECT_TRUE(r.newFileRecords().empty());
    }
    Rig r(Sequence::F);
    eval(r, 3, 1);
    loopKey(r, 'A');
    r.mark();
    eval(r, 3, 0);  // input gone: straight to RN, no ACKNOWLEDGED record
    EXPECT_EQ(r.status(3), kReturnLook);
    EXPECT_EQ(r.newFileRecords(), kReturn);
    EXPECT_EQ(r.resetSounds(), 1);
    EXPECT_EQ(r.alarmSounds(), 0);
}

TEST(PointMachine, KeyRAfterTheEvaluationAndWhileTheInputIsTrue) {
    Rig r;
    eval(r, 3, 1);
    loopKey(r, 'A');
    loopKey(r, 'R');  // the input is still true: nothing changes for the acknowledged point
    EXPECT_EQ(r.a.point(3).lightState, lightAcknowledged);
    eval(r, 3, 1);
    EXPECT_EQ(r.status(3), kAckLook);
    eval(r, 3, 0);
    ASSERT_EQ(r.status(3), kReturnLook);
    loopKey(r, 'R');
    EXPECT_EQ(r.a.point(3).lightState, lightWasReset);
    EXPECT_EQ(r.status(3), kReturnLook);  // the RN look stays until the next evaluation
    r.mark();
    eval(r, 3, 0);
    EXPECT_EQ(r.status(3), kNormalLook);
    EXPECT_EQ(r.code(3), "NO");
    EXPECT_EQ(r.newTones().size(), 0u);  // painted normal without a sound
    EXPECT_EQ(r.a.point(3).lightState, lightNormal);
}

// A contact that closes again after its point was reset, before the point was painted normal, is a
// new alarm: announced, recorded and acknowledged as any other.
TEST(PointMachine, AResetPointWhoseInputIsOnAgainIsANewAlarm) {
    Rig r;
    eval(r, 3, 1);
    loopKey(r, 'A');
    eval(r, 3, 0);
    r.a.point(3).inputActive = 0;
    loopKey(r, 'R');
    ASSERT_EQ(r.a.point(3).lightState, lightWasReset);
    r.mark();
    eval(r, 3, 1);
    EXPECT_EQ(r.status(3), kAlarmLook);
    EXPECT_EQ(r.code(3), "AL");
    EXPECT_EQ(r.alarmSounds(), 1);
    EXPECT_EQ(r.newFileRecords(), kAlarm);
    EXPECT_EQ(r.a.point(3).lightState, lightAlarm);
    EXPECT_EQ(r.a.point(3).recordState, recordAlarmed);
    r.mark();
    r.keys("A");
    eval(r, 3, 0);
    EXPECT_EQ(r.newFileRecords(), (Records{"Voice Option:ACK", "Voice Option:RETURN"}));
}

TEST(PointMachine, AReturnedPointGoingIntoAlarmAgainIsANewAlarm) {
    Rig r;
    eval(r, 3, 1);
    loopKey(r, 'A');
    eval(r, 3, 1);
    eval(r, 3, 0);
    ASSERT_EQ(r.a.point(3).lightState, lightReturned);
    r.mark();
    eval(r, 3, 1);
    EXPECT_EQ(r.status(3), kAlarmLook);
    EXPECT_EQ(r.code(3), "AL");
    EXPECT_EQ(r.newFileRecords(), kAlarm);
    EXPECT_EQ(r.alarmSounds(), 1);
    EXPECT_EQ(r.a.point(3).lightState, lightAlarm);
    EXPECT_EQ(r.a.point(3).recordState, recordAlarmed);
}

// The information field's words and colours, every cell: flashing red "ALARM in PROGRESS" while in
// alarm, light red once acknowledged, flashing black "RETURN " beside it on the return.
TEST(PointMachine, TheInformationFieldsWordsAndColours) {
    Rig r;
    auto expectRun = [&](int x, const std::string& text, uint8_t attr) {
        EXPECT_EQ(r.h.text(x, 23, static_cast<int>(text.size())), text);
        for (int i = 0; i < static_cast<int>(text.size()); ++i) EXPECT_EQ(r.h.attr(x + i, 23), attr) << x + i;
    };
    eval(r, 3, 1);
    expectRun(21, "ALARM in PROGRESS", 0xF4);
    expectRun(39, "       ", 0x70);
    loopKey(r, 'A');
    eval(r, 3, 1);
    expectRun(21, "ALARM in PROGRESS", 0x7C);
    eval(r, 3, 0);
    expectRun(21, "ALARM in PROGRESS", 0x7C);
    expectRun(39, "RETURN ", 0xF0);
    expectRun(20, " ", 0x70);
    expectRun(46, "   ", 0x70);
}

TEST(PointMachine, PaintNormalBlanksTheInformationFieldWhileAnotherPointIsInAlarm) {
    Rig r;
    eval(r, 3, 1);
    loopKey(r, 'A');
    eval(r, 3, 0);  // point 3 returned
    eval(r, 5, 1);  // point 5 in alarm
    ASSERT_EQ(r.h.text(21, 23, 17), "ALARM in PROGRESS");
    r.a.point(3).inputActive = 0;
    loopKey(r, 'R');
    eval(r, 3, 0);
    EXPECT_EQ(r.infoField(), kInfoBlank);
    EXPECT_EQ(r.h.attr(20, 23) & 0x70, 0x70);
    // The legend is rewritten light blue without clearing the field first.
    EXPECT_EQ(r.legendAttr(3), 0x09);
    eval(r, 5, 1);
    EXPECT_EQ(r.h.text(21, 23, 17), "ALARM in PROGRESS");
}

TEST(PointMachine, OnlyPointsAboveNormalAreEvaluatedByTheLoopAndOnlyTheirOwnCellsChange) {
    // Through the DEMO pass: point 8 on, the others untouched.
    Rig r;
    r.a.demoMode = 1;
    r.a.point(8).simulatedInput = 1;
    demoPass(r.a);
    EXPECT_EQ(r.status(8), kAlarmLook);
    EXPECT_EQ(r.h.attr(48, 14), AL);
    EXPECT_EQ(r.h.text(54, 14, 2), "AL");
    EXPECT_EQ(r.h.text(59, 14, 14), "Event Recorder");
    EXPECT_EQ(r.h.attr(59, 14), lAL);
    EXPECT_EQ(r.newPhonemes(), Rig::phonemesOf("A-EE-T"));
    for (int i = 1; i <= 7; ++i) EXPECT_EQ(r.status(i), kNormalLook) << i;
    EXPECT_EQ(r.newFileRecords(), (Records{"Event Recorder:ALARM"}));
}

}  // namespace
}  // namespace vex
