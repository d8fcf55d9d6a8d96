#include "monitor/alarm_loop.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "monitor/monitor_rig.hpp"
#include "monitor/point_machine.hpp"
#include "platform/files/clock.hpp"
#include "platform/ports/game_port.hpp"

namespace vex {
namespace {

using test::Rig;
using test::Sequence;

const std::vector<int> kHiLo{1000, 500, 1000, 500};

struct AlarmRig : Rig {
    explicit AlarmRig(Sequence seq = Sequence::F) : Rig(seq) {
        a.demoMode = 0;
        a.ioReference = {0, 50, 100, 150, 50, 100, 150, 50, 100, 150, 50, 100, 150};
        a.lineErrorArmedA = a.lineErrorArmedB = 1;
        counts(40, 40, 40, 40);
    }
    void counts(int x1, int x2, int y1, int y2) {
        static_cast<SimGamePort&>(*h.pf.gamePort)
            .setCounts({static_cast<uint16_t>(x1), static_cast<uint16_t>(x2), static_cast<uint16_t>(y1),
                        static_cast<uint16_t>(y2)});
    }
    void pass() { alarmPass(a); }
    std::string active() {
        std::string s;
        for (int i = 1; i <= 8; ++i)
            if (a.point(i).inputActive) s += static_cast<char>('0' + i);
        return s;
    }
    std::string clockBar() { return h.text(16, 21, 63); }
    int hiLoCues() {
        auto t = newTones();
        int n = 0;
        for (size_t at = 0, from = 0; test::containsRun(t, kHiLo, from, &at); from = at + kHiLo.size()) ++n;
        return n;
    }
};

TEST(IoReference, LenientReading) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<int16_t> want;  // R1.. (the rest 0)
    };
    const std::string twelve = "50\r\n100\r\n150\r\n51\r\n101\r\n151\r\n52\r\n102\r\n152\r\n53\r\n103\r\n153\r\n";
    const std::vector<Case> cases = {
        {"twelve CR LF lines", twelve, {50, 100, 150, 51, 101, 151, 52, 102, 152, 53, 103, 153}},
        {"LF only", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"ten numbers leave R11 and R12 at 0", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0}},
        {"empty file", "", {}},
        {"Ctrl-Z ends the file", "7\r\n8\r\n\x1a" "9\r\n10\r\n", {7, 8}},
        {"text after a number is ignored", "50 low\r\n100,mid\r\n  150\thigh\r\n", {50, 0, 150}},
        {"DEL is a control character: it ends a number", "50\x7f" "x\r\n\x7f" "100\r\n", {50, 100}},
        {"blank lines are skipped", "\r\n\r\n  \r\n5\r\n\r\n6\r\n", {5, 6}},
        {"signs and the limits", "-32768\r\n32767\r\n+12\r\n-0\r\n", {-32768, 32767, 12, 0}},
        {"out of range reads 0, the next line still counts", "32768\r\n-32769\r\n99999999999\r\n4\r\n", {0, 0, 0, 4}},
        {"not numbers read 0 one by one", "12abc\r\nx\r\n-\r\n+\r\n3\r\n1e2\r\n6\r\n", {0, 0, 0, 0, 3, 0, 6}},
        {"two numbers on a line: the second is skipped", "1 2\r\n3\r\n", {1, 3}},
        {"binary bytes", std::string("\x01\xff\x80" "5\r\n\x00" "7\r\n", 10), {0, 7}},
        {"CR only line ends", "1\r2\r3\r", {1, 2, 3}},
    };
    for (const auto& c : cases) {
        IoReference r = parseIoReference(c.bytes);
        std::vector<int16_t> got(r.begin() + 1, r.end());
        std::vector<int16_t> want = c.want;
        want.resize(12, 0);
        EXPECT_EQ(got, want) << c.name;
        EXPECT_EQ(r[0], 0) << c.name;
    }
}

TEST(IoReference, HugeFileReadsItsFirstTwelveNumbers) {
    std::string big;
    for (int i = 1; i <= 100000; ++i) big += std::to_string(i % 1000) + "\r\n";
    IoReference r = parseIoReference(big);
    for (int k = 1; k <= 12; ++k) EXPECT_EQ(r[static_cast<size_t>(k)], k);
}

TEST(TimeOneShot, CountsReadsUntilTheBitDropsAndSpendsTheirTime) {
    AlarmRig r;
    struct Case {
        int count;
        uint16_t want;
    };
    for (Case c : {Case{1, 1}, Case{40, 40}, Case{175, 175}, Case{40000, 40000}, Case{65534, 65534}, Case{65535, 65535}}) {
        r.counts(c.count, 40, 40, 40);
        double before = r.h.now();
        EXPECT_EQ(timeOneShot(r.a, 1), c.want) << c.count;
        // The counting costs one microsecond of platform time per read.
        EXPECT_NEAR(r.h.now() - before, c.want * 0.001, 0.002) << c.count;
    }
}

TEST(TimeOneShot, SettlesOnABitStillRunningFromTheLastFiring) {
    AlarmRig r;
    r.counts(40, 175, 40, 40);
    double before = r.h.now();
    EXPECT_EQ(timeOneShot(r.a, 1), 40);
    // X2 is still running 135 reads after X1 dropped; its timing waits for that before firing again.
    EXPECT_EQ(timeOneShot(r.a, 2), 175);
    EXPECT_NEAR(r.h.now() - before, (40 + 135 + 175 + 1) * 0.001, 0.003);
}

// A clock that a stalled, preempted process sees: every look finds it far ahead of the last.
class StallingClock final : public Clock {
public:
    StallingClock() : Clock(0) {}
    double nowMs() const override { return now_ += 0.2; }
    void spend(double ms) override { now_ += ms; }
    bool waitInput(int, double ms) override { spend(ms); return false; }
    bool isVirtual() const override { return false; }

private:
    mutable double now_ = 0;
};

TEST(TimeOneShot, StallsWhileCountingNeverShortenTheCount) {
    StallingClock clock;
    SimGamePort port(clock, "/nonexistent/GAMEPORT.SIM");
    for (int round = 0; round < 50; ++round) {
        port.setCounts({75, 125, 175, 40});
        EXPECT_EQ(timeOneShot(port, 1), 75);
        EXPECT_EQ(timeOneShot(port, 2), 125);
        EXPECT_EQ(timeOneShot(port, 4), 175);
        EXPECT_EQ(timeOneShot(port, 8), 40);
    }
}

// A clock that runs an action at one of its looks: a change to the inputs landing at that moment.
class ActingClock final : public Clock {
public:
    ActingClock() : Clock(0) {}
    double nowMs() const override {
        if (++looks == actAt && act) act();
        return now_;
    }
    void spend(double ms) override { now_ += ms; }
    bool waitInput(int, double ms) override { spend(ms); return false; }
    bool isVirtual() const override { return true; }
    mutable int looks = 0;
    int actAt = -1;
    std::function<void()> act;

private:
    double now_ = 0;
};

// A simulator file is one state of the wiring: whichever moment of a pass a new content lands at,
// between any two fires or inside a count, the pass times all four timers from one content and the
// next pass from the new one. A mixed pass read Y1 from the old file and Y2 from the new: a channel
// summing past its points' thresholds, false alarms and returns.
TEST(ReadGamePort, ASimulatorFileChangedInsideAPassIsTimedWholeByEachPass) {
    const GamePortCounts before{40, 40, 40, 40}, after{75, 125, 175, 100};
    auto same = [](const GamePortCounts& x, const GamePortCounts& y) {
        return x.x1 == y.x1 && x.x2 == y.x2 && x.y1 == y.y1 && x.y2 == y.y2;
    };
    auto show = [](const GamePortCounts& c) {
        return std::to_string(c.x1) + " " + std::to_string(c.x2) + " " + std::to_string(c.y1) + " " +
               std::to_string(c.y2);
    };
    int looksOfAPass = 0;
    {
        test::TempFolder folder;
        folder.write("GAMEPORT.SIM", "40 40 40 40\r\n");
        ActingClock clock;
        SimGamePort port(clock, folder.file("GAMEPORT.SIM"));
        readGamePort(port);
        const int start = clock.looks;
        readGamePort(port);
        looksOfAPass = clock.looks - start;
    }
    ASSERT_GT(looksOfAPass, 4);
    int newInThisPass = 0, newInTheNext = 0;
    for (int k = 1; k <= looksOfAPass; ++k) {
        SCOPED_TRACE("the change lands at look " + std::to_string(k) + " of " + std::to_string(looksOfAPass));
        test::TempFolder folder;
        folder.write("GAMEPORT.SIM", "40 40 40 40\r\n");
        ActingClock clock;
        SimGamePort port(clock, folder.file("GAMEPORT.SIM"));
        ASSERT_TRUE(same(readGamePort(port), before));
        clock.actAt = clock.looks + k;
        clock.act = [&] { folder.write("GAMEPORT.SIM", "75 125 175 100\r\n"); };
        const GamePortCounts during = readGamePort(port);
        EXPECT_TRUE(same(during, before) || same(during, after)) << show(during);
        (same(during, after) ? newInThisPass : newInTheNext) += 1;
        const GamePortCounts next = readGamePort(port);
        EXPECT_TRUE(same(next, after)) << show(next);
    }
    // The moments cover both sides of the pass's first fire.
    EXPECT_GT(newInThisPass, 0);
    EXPECT_GT(newInTheNext, 0);
}

// Outside a pass (the calibration tool times one timer again and again) every fire reads the file.
TEST(ReadGamePort, EachFireOutsideAPassSeesTheFileAsItIsThen) {
    test::TempFolder folder;
    folder.write("GAMEPORT.SIM", "40 40 40 40\r\n");
    ActingClock clock;
    SimGamePort port(clock, folder.file("GAMEPORT.SIM"));
    EXPECT_EQ(timeOneShot(port, 1), 40);
    folder.write("GAMEPORT.SIM", "75 125 175 100\r\n");
    EXPECT_EQ(timeOneShot(port, 2), 125);
}

TEST(ReadGamePort, CountsAreSignedSixteenBit) {
    AlarmRig r;
    r.counts(40000, 65535, 32767, 32768);
    GamePortCounts c = readGamePort(r.a);
    EXPECT_EQ(c.x1, -25536);
    EXPECT_EQ(c.x2, -1);
    EXPECT_EQ(c.y1, 32767);
    EXPECT_EQ(c.y2, -32768);
}

TEST(AlarmPass, PointDecisionsWithTheExampleThresholds) {
    struct Case {
        int x1;
        const char* active;
    };
    for (Case c : {Case{40, ""}, Case{50, ""}, Case{51, "1"}, Case{75, "1"}, Case{99, "1"}, Case{100, ""},
                   Case{101, "2"}, Case{125, "2"}, Case{150, "2"}, Case{151, "12"}, Case{175, "12"}}) {
        AlarmRig r;
        r.counts(c.x1, 20, 40, 40);
        r.pass();
        EXPECT_EQ(r.active(), c.active) << "X1 = " << c.x1;
        EXPECT_EQ(r.a.allClear, *c.active ? 0 : 1) << "X1 = " << c.x1;
    }
}

TEST(AlarmPass, EveryTimerDrivesItsOwnTwoPoints) {
    struct Case {
        int x1, x2, y1, y2;
        const char* active;
    };
    for (Case c : {Case{75, 40, 40, 40, "1"}, Case{40, 75, 40, 40, "3"}, Case{40, 40, 125, 40, "6"},
                   Case{40, 40, 40, 175, "78"}, Case{175, 125, 75, 40, "1245"}}) {
        AlarmRig r;
        r.counts(c.x1, c.x2, c.y1, c.y2);
        r.pass();
        EXPECT_EQ(r.active(), c.active) << c.x1 << " " << c.x2 << " " << c.y1 << " " << c.y2;
    }
}

TEST(AlarmPass, HighCountEvaluatesPointOneOnceAndBothTestsHoldingEvaluateItTwice) {
    AlarmRig r;
    r.counts(175, 20, 40, 40);
    r.pass();
    // One alarm painting for point 1 (the high test) and one for point 2.
    EXPECT_EQ(r.alarmSounds(), 2);
    EXPECT_EQ(r.a.allClear, 0);

    // A high threshold below the middle one: 75 is between low and middle and above high.
    AlarmRig twice;
    twice.a.ioReference[3] = 60;
    twice.counts(75, 20, 40, 40);
    twice.pass();
    EXPECT_EQ(twice.active(), "1");
    EXPECT_EQ(twice.alarmSounds(), 2);
    EXPECT_EQ(twice.newFileRecords(), (std::vector<std::string>{"Front Door:ALARM"}));
}

// Q and X are refused while any contact is on, wherever in the pass the key is handled: here in the
// painting of point 1, which is returning, before point 5, whose contact is closed, is decided.
TEST(AlarmPass, QAndXAreRefusedWhileAnyContactIsOn) {
    for (char k : {'Q', 'X'}) {
        SCOPED_TRACE(std::string(1, k));
        AlarmRig r;
        r.a.point(1).lightState = lightReturned;
        r.counts(40, 20, 75, 40);
        r.key(static_cast<uint8_t>(k));
        r.pass();
        EXPECT_EQ(r.a.lastKey, static_cast<uint8_t>(k));
        EXPECT_EQ(r.a.quitRequested, 0);
        EXPECT_NE(r.h.text(1, 1, 17), "Thanks for Using ");
        EXPECT_EQ(r.status(5), "████");
    }
    // With every contact open the same Q ends the run.
    AlarmRig open;
    open.a.point(1).lightState = lightReturned;
    open.key('Q');
    open.pass();
    EXPECT_EQ(open.a.quitRequested, 1);
}

TEST(AlarmPass, InactivePointsThatAreNotNormalAreEvaluated) {
    AlarmRig r;
    r.counts(75, 20, 40, 40);
    r.pass();
    EXPECT_EQ(r.status(1), "████");
    r.counts(40, 20, 40, 40);
    r.pass();  // sequence F holds the alarm until it is acknowledged
    EXPECT_EQ(r.status(1), "████");
    r.key('A');
    r.pass();
    r.pass();
    EXPECT_EQ(r.active(), "");
    EXPECT_EQ(r.status(1), "▒▒▒▒");  // returned, waiting for reset
    r.key('R');
    r.pass();
    r.pass();
    EXPECT_EQ(r.status(1), "░░░░");
    EXPECT_EQ(r.newFileRecords(),
              (std::vector<std::string>{"Front Door:ALARM", "Front Door:ACK", "Front Door:RETURN"}));
}

TEST(AlarmPass, ClockLineOnlyBelowFourHundred) {
    AlarmRig r;
    r.pass();
    const std::string line = "Date: Tue., Mar.  5, 2024 Current Time is:  9:05 am" + std::string(12, ' ');
    EXPECT_EQ(r.clockBar(), line);
    EXPECT_EQ(r.h.attr(16, 21), 0x1E);
    EXPECT_EQ(r.h.attr(78, 21), 0x1E);

    // Sums 200 and 200: a line total of exactly 400 leaves the bar as the last pass left it, and
    // every point is still decided.
    r.h.screen().writeAt(16, 21, Text(63, '#'), 0x1E);
    r.counts(100, 100, 75, 125);
    r.pass();
    EXPECT_EQ(r.clockBar(), std::string(63, '#'));
    EXPECT_EQ(r.active(), "58");
}

TEST(AlarmPass, ChannelSumOfFourHundredSkipsItsPointsAndShowsTheErrorWithoutALetter) {
    AlarmRig r;
    r.counts(75, 20, 40, 40);
    r.pass();
    ASSERT_EQ(r.status(1), "████");
    r.mark();
    r.counts(200, 200, 20, 20);  // X1 would make points 1 and 2 active
    r.pass();
    EXPECT_EQ(r.active(), "");
    EXPECT_EQ(r.status(1), "████");  // point 1 stands still: not even its return is seen
    EXPECT_EQ(r.alarmSounds(), 0);
    EXPECT_EQ(r.h.text(16, 21, 52), "LINE INPUT ERROR CHANNEL     *Please Check Wiring **");
    EXPECT_EQ(r.h.text(41, 21, 3), "   ");
    EXPECT_EQ(r.hiLoCues(), 0);
    EXPECT_TRUE(r.newPhonemes().empty());
}

TEST(AlarmPass, BothChannelsAt250DecideEveryPointAndShowTheBareError) {
    AlarmRig r;
    r.counts(125, 125, 125, 125);
    r.pass();
    EXPECT_EQ(r.active(), "2468");
    EXPECT_EQ(r.h.text(16, 21, 52), "LINE INPUT ERROR CHANNEL     *Please Check Wiring **");
    EXPECT_EQ(r.h.attr(16, 21), 0x4E);
    EXPECT_EQ(r.h.attr(27, 21), 0xF4);  // flashing red on light grey
    EXPECT_EQ(r.h.text(41, 21, 3), "   ");
    EXPECT_EQ(r.hiLoCues(), 0);
}

TEST(AlarmPass, SumsWrapAroundAsSixteenBitValues) {
    AlarmRig r;
    // 20000 + 20000 wraps to -25536: below 400, so channel A's points are decided; the wrapped line
    // total is below 400 too, so the clock line shows.
    r.counts(20000, 20000, 40, 40);
    r.pass();
    EXPECT_EQ(r.active(), "1234");
    EXPECT_EQ(r.h.text(16, 21, 5), "Date:");
}

// A timer that never drops is a cut wire or a lost device: its channel is in line fault, its four
// points stand still, and the other channel is decided as always.
TEST(AlarmPass, DeadTimerIsALineFaultOfItsChannel) {
    struct Case {
        const char* name;
        int x1, x2, y1, y2;
        const char* active;
        const char* letters;  // columns 41 to 43 of the clock bar
    };
    const std::vector<Case> cases = {
        {.name = "X1 dead, sum 400", .x1 = 65535, .x2 = 401, .y1 = 40, .y2 = 40, .active = "", .letters = "A  "},
        {.name = "X1 dead, X2 on", .x1 = 65535, .x2 = 125, .y1 = 40, .y2 = 40, .active = "", .letters = "A  "},
        {.name = "X2 dead, the line total low", .x1 = 75, .x2 = 65535, .y1 = 40, .y2 = 40, .active = "", .letters = "A  "},
        {.name = "Y2 dead, channel A decided", .x1 = 75, .x2 = 125, .y1 = 40, .y2 = 65535, .active = "14", .letters = "  B"},
        {.name = "both channels", .x1 = 65535, .x2 = 40, .y1 = 65535, .y2 = 65535, .active = "", .letters = "A B"},
        {.name = "65534 is a live count (-2)", .x1 = 65534, .x2 = 125, .y1 = 40, .y2 = 40, .active = "4", .letters = ""},
    };
    for (const auto& c : cases) {
        AlarmRig r;
        r.counts(c.x1, c.x2, c.y1, c.y2);
        r.pass();
        EXPECT_EQ(r.active(), c.active) << c.name;
        const bool fault = *c.letters != 0;
        EXPECT_EQ(r.h.text(16, 21, 16), fault ? "LINE INPUT ERROR" : "Date: Tue., Mar.") << c.name;
        if (fault) {
            EXPECT_EQ(r.h.text(41, 21, 3), c.letters) << c.name;
        }
        EXPECT_EQ(r.a.lineFault[0], fault && c.letters[0] == 'A') << c.name;
        EXPECT_EQ(r.a.lineFault[1], fault && c.letters[2] == 'B') << c.name;
        EXPECT_EQ(r.hiLoCues(), fault ? (c.letters[0] == 'A') + (c.letters[2] == 'B') : 0) << c.name;
    }
}

TEST(AlarmPass, DeadTimerHoldsItsPointsAndIsArmedAsALineError) {
    AlarmRig r;
    r.a.settings.voiceOn = 0;
    r.counts(75, 40, 40, 40);
    r.pass();
    ASSERT_EQ(r.status(1), "████");
    r.mark();
    r.counts(65535, 40, 40, 40);  // the wire of point 1 cut while it alarms
    for (int i = 0; i < 3; ++i) r.pass();
    EXPECT_EQ(r.a.point(1).lightState, lightAlarm);  // stands still: no return, no new alarm
    EXPECT_EQ(r.status(1), "████");
    EXPECT_EQ(r.newFileRecords(), std::vector<std::string>{"CHANNEL A PTS 1-4:FAULT"});  // and no point record
    EXPECT_EQ(r.hiLoCues(), 3);  // on every pass: a low line total does not re-arm it...
    EXPECT_TRUE(r.a.lineFault[0]);
    r.mark();
    r.key('A');
    for (int i = 0; i < 3; ++i) r.pass();
    EXPECT_EQ(r.hiLoCues(), 1);  // ...the acknowledgement, taken after the first cue, silences it
    EXPECT_EQ(r.h.text(16, 21, 26), "LINE INPUT ERROR CHANNEL A");
    EXPECT_TRUE(r.a.lineFault[0]);
    r.mark();
    r.counts(75, 40, 40, 40);  // mended: decided again, the clock line, armed again
    r.pass();
    EXPECT_FALSE(r.a.lineFault[0]);
    // Point 1 still alarms: its acknowledgement (A, during the fault) is recorded once it is decided.
    EXPECT_EQ(r.newFileRecords(), (std::vector<std::string>{"CHANNEL A PTS 1-4:RESTORE", "Front Door:ACK"}));
    EXPECT_EQ(r.h.text(16, 21, 5), "Date:");
    EXPECT_EQ(r.a.lineErrorArmedA, 1);
}

TEST(AlarmPass, IoSetWithTenNumbersMakesPointsSevenAndEightActiveForAnyPositiveY2) {
    AlarmRig r;
    r.a.ioReference = parseIoReference("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n");
    for (int y2 : {1, 40, 300}) {
        r.counts(1, 1, 1, y2);
        r.pass();
        EXPECT_EQ(r.active().find("78") != std::string::npos, true) << y2;
    }
}

TEST(LineInputError, ChannelACueAndWordsEveryPassUntilAcknowledgedThenReArmed) {
    AlarmRig r;
    r.counts(300, 200, 40, 40);
    r.pass();
    EXPECT_EQ(r.h.text(16, 21, 52), "LINE INPUT ERROR CHANNEL A   *Please Check Wiring **");
    EXPECT_EQ(r.h.attr(41, 21), 0x74);
    EXPECT_EQ(r.hiLoCues(), 1);
    std::vector<std::string> words;
    for (const char* w : {"l-i-ee-n", "EH-R-oh-R", "eh-ee"})
        for (auto& p : Rig::phonemesOf(w)) words.push_back(p);
    EXPECT_EQ(r.newPhonemes(), words);

    r.mark();
    r.pass();
    EXPECT_EQ(r.hiLoCues(), 1);  // again on the next pass

    r.key('A');  // acknowledges and disarms
    r.pass();
    r.mark();
    r.pass();
    EXPECT_EQ(r.hiLoCues(), 0);
    EXPECT_TRUE(r.newPhonemes().empty());
    EXPECT_EQ(r.h.text(41, 21, 1), "A");  // the message and letter stay

    r.counts(40, 40, 40, 40);  // a quiet pass re-arms
    r.pass();
    EXPECT_EQ(r.h.text(16, 21, 5), "Date:");
    r.counts(300, 200, 40, 40);
    r.mark();
    r.pass();
    EXPECT_EQ(r.hiLoCues(), 1);
}

TEST(LineInputError, ChannelBAndBothChannels) {
    AlarmRig r;
    r.a.settings.voiceOn = 0;
    r.counts(40, 40, 300, 200);
    r.pass();
    EXPECT_EQ(r.h.text(16, 21, 52), "LINE INPUT ERROR CHANNEL   B *Please Check Wiring **");
    EXPECT_EQ(r.h.attr(43, 21), 0x74);
    EXPECT_EQ(r.hiLoCues(), 1);
    EXPECT_TRUE(r.newPhonemes().empty());  // voice off: the cue only

    AlarmRig both;
    both.counts(300, 200, 300, 200);
    both.pass();
    EXPECT_EQ(both.h.text(41, 21, 3), "A B");
    EXPECT_EQ(both.hiLoCues(), 2);
    std::vector<std::string> words;
    for (const char* w : {"l-i-ee-n", "EH-R-oh-R", "eh-ee", "l-i-ee-n", "EH-R-oh-R", "b-ee"})
        for (auto& p : Rig::phonemesOf(w)) words.push_back(p);
    EXPECT_EQ(both.newPhonemes(), words);
}

TEST(Checkup, ShowsCountsAndReferencesWithSigns) {
    AlarmRig r;
    r.a.optionWord = "CHECKUP";
    r.a.ioReference = {0, -5, 100, 150, 50, 100, 150, 50, 100, 150, 50, 100, -32768};
    r.counts(40000, 75, 65535, 40);
    r.pass();
    EXPECT_EQ(r.h.text(11, 1, 5), "REF: ");
    EXPECT_EQ(r.h.text(11, 2, 5), "REF: ");
    EXPECT_EQ(r.h.text(16, 1, 47), "X1= -25536  -5  100  150   X2= 75  50  100  150");
    EXPECT_EQ(r.h.text(16, 2, 48), "Y1= -1  50  100  150   Y2= 40  50  100  -32768  ");
    EXPECT_EQ(r.h.attr(16, 1), 0x0E);
    EXPECT_EQ(r.h.attr(11, 2), 0x0E);
}

TEST(Checkup, OnlyWithTheOptionWord) {
    AlarmRig r;
    auto row1 = r.h.text(1, 1, 80);
    r.a.optionWord = "";
    r.pass();
    EXPECT_EQ(r.h.text(1, 1, 80), row1);
}

TEST(MonitorAlarmMode, MissingIoSetShowsTheNoticeAndRunsNoPass) {
    AlarmRig r;
    r.counts(75, 40, 40, 40);
    monitorAlarmMode(r.a);
    EXPECT_EQ(r.h.text(1, 1, 59), "Cant Find \"IOSET.DAT\" File, Run PORTCAL.EXE First to Create");
    EXPECT_EQ(r.h.attr(1, 1), 0x4F);
    EXPECT_EQ(r.h.text(60, 1, 21), std::string(21, ' '));
    EXPECT_EQ(r.h.attr(1, 2), 0x0F);
    EXPECT_EQ(r.a.quitRequested, 1);
    EXPECT_EQ(r.a.point(1).lightState, lightNormal);
}

TEST(MonitorAlarmMode, ReadsIoSetOnceAtStartAndQuitsOnQ) {
    AlarmRig r;
    r.h.folder.write("iosET.dat", "10\r\n20\r\n30\r\n");
    // X1 between R1 and R2 for one pass alarms point 1; counts of 65534 (-2) read inactive against
    // thresholds of 0.
    r.counts(15, 65534, 65534, 65534);
    ASSERT_TRUE(startAlarmMode(r.a));
    EXPECT_EQ(r.a.ioReference[1], 10);
    EXPECT_EQ(r.a.ioReference[4], 0);
    r.h.folder.write("iosET.dat", "99\r\n");  // not read again
    r.key('Q');  // refused: point 1 is active in this pass
    alarmPass(r.a);
    EXPECT_EQ(r.status(1), "████");
    EXPECT_EQ(r.a.quitRequested, 0);
    r.key('A');
    alarmPass(r.a);
    r.counts(5, 65534, 65534, 65534);
    alarmPass(r.a);
    r.key('R');
    alarmPass(r.a);
    alarmPass(r.a);
    EXPECT_EQ(r.status(1), "░░░░");
    EXPECT_EQ(r.a.allClear, 1);
    r.key('Q');
    alarmPass(r.a);
    EXPECT_EQ(r.a.quitRequested, 1);
    EXPECT_EQ(r.a.ioReference[1], 10);
    EXPECT_EQ(r.newFileRecords(),
              (std::vector<std::string>{"Front Door:ALARM", "Front Door:ACK", "Front Door:RETURN"}));
}

// A line fault is recorded when its letter first shows and its end when the channel's points are
// decided again, once per episode, whatever passes lie between.
TEST(LineFault, OneRecordAtEachEndOfAnEpisode) {
    struct Case {
        const char* name;
        std::vector<std::array<int, 4>> passes;
        std::vector<std::string> records;
        std::array<bool, 2> faultAfter;
    };
    const std::vector<Case> cases = {
        {"a short on A for many passes, then a sum of 400, then reading again",
         {{300, 200, 40, 40}, {300, 200, 40, 40}, {300, 200, 40, 40}, {200, 200, 40, 40}, {200, 200, 40, 40},
          {20, 20, 40, 40}, {20, 20, 40, 40}},
         {"CHANNEL A PTS 1-4:FAULT", "CHANNEL A PTS 1-4:RESTORE"}, {false, false}},
        {"still in the fault at the end", {{40, 40, 300, 200}, {40, 40, 200, 200}}, {"CHANNEL B PTS 5-8:FAULT"},
         {false, true}},
        {"both channels, and two episodes of A",
         {{300, 200, 300, 200}, {20, 20, 300, 200}, {300, 200, 300, 200}, {20, 20, 20, 20}},
         {"CHANNEL A PTS 1-4:FAULT", "CHANNEL B PTS 5-8:FAULT", "CHANNEL A PTS 1-4:RESTORE",
          "CHANNEL A PTS 1-4:FAULT", "CHANNEL A PTS 1-4:RESTORE", "CHANNEL B PTS 5-8:RESTORE"},
         {false, false}},
        // A above 400 but the line total wrapped below it (counts of 65534 compare as -2): no letter is
        // shown, so no fault begins.
        {"no letter, no fault", {{201, 200, 65534, 65534}, {20, 20, 40, 40}}, {}, {false, false}},
        {"a sum of exactly 400 is no fault", {{200, 200, 40, 40}, {20, 20, 40, 40}}, {}, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlarmRig r;
        r.a.settings.voiceOn = 0;
        auto reader = r.a.hub.openReader();
        for (const auto& p : c.passes) {
            r.counts(p[0], p[1], p[2], p[3]);
            r.pass();
        }
        EXPECT_EQ(r.newFileRecords(), c.records);
        EXPECT_EQ(r.newPrinterRecords(), c.records);
        EXPECT_EQ(r.a.lineFault, c.faultAfter);
        std::vector<std::string> site;
        for (SiteRecord rec; reader->next(rec, 0);)
            site.push_back(std::string(rec.legend) + ":" + std::string(recordKindName(rec.kind)) + ":" +
                           std::string(1, rec.channel) + std::to_string(rec.point));
        std::vector<std::string> want;
        for (const auto& rec : c.records) want.push_back(rec + ":" + rec[8] + "0");
        EXPECT_EQ(site, want);
    }
}

TEST(LineFault, RecordLinesKeepThePointRecordsWidths) {
    AlarmRig r;
    r.counts(300, 200, 40, 40);
    r.pass();
    r.counts(20, 20, 40, 40);
    r.pass();
    const auto lines = r.fileLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "CHANNEL A PTS 1-4     Status: *FAULT on Tue., Mar.  5, 2024 at  9:05 am");
    EXPECT_EQ(lines[1], "CHANNEL A PTS 1-4     Status: RESTOREon Tue., Mar.  5, 2024 at  9:05 am");
    const auto& printed = r.h.printer().lines;
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0], "CHANNEL A PTS 1-4    Status: LINE FAULT    on Tue., Mar.  5, 2024 at  9:05 am");
    EXPECT_EQ(printed[1], "CHANNEL A PTS 1-4    Status: LINE RESTORED on Tue., Mar.  5, 2024 at  9:05 am");
    for (const auto& l : lines) EXPECT_EQ(l.size(), 71u);
    for (const auto& l : printed) EXPECT_EQ(l.size(), 77u);
}

// A failed record of a line is handled as a point's: the failure is shown and the recording goes off.
TEST(LineFault, AFailedFileRecordSwitchesFileRecordingOff) {
    AlarmRig r;
    r.a.settings.voiceOn = 0;
    std::filesystem::remove(r.h.folder.file("EVENT.DAT"));
    r.counts(300, 200, 40, 40);
    r.pass();
    EXPECT_EQ(r.note(), "  DISK ERROR    ");
    EXPECT_EQ(r.a.settings.fileRecording, 0);
    EXPECT_EQ(r.newPrinterRecords(), (std::vector<std::string>{"CHANNEL A PTS 1-4:FAULT"}));
}

// Every record, a point's as a line's, is handed to the site links with its point or channel.
TEST(SiteRecords, PointAndLineRecordsReachTheHubInOrder) {
    AlarmRig r;
    r.a.settings.voiceOn = 0;
    auto reader = r.a.hub.openReader();
    r.counts(75, 20, 40, 40);  // point 1
    r.pass();
    r.key('A');
    r.pass();
    // Channel B shorted: its fault is recorded with the line error, before the points are decided.
    r.counts(40, 40, 300, 200);
    r.pass();
    std::vector<std::string> got;
    for (SiteRecord rec; reader->next(rec, 0);)
        got.push_back(std::string(recordKindName(rec.kind)) + " " + std::to_string(rec.point) +
                      (rec.channel ? std::string(1, rec.channel) : "") + " " + std::string(rec.legend) + " #" +
                      std::to_string(rec.sequence));
    EXPECT_EQ(got, (std::vector<std::string>{"ALARM 1 Front Door #1", "ACKNOWLEDGED 1 Front Door #2",
                                             "FAULT 0B CHANNEL B PTS 5-8 #3", "RETURN 1 Front Door #4"}));
}

}  // namespace
}  // namespace vex
