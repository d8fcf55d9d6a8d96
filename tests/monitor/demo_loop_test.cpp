#include "monitor/demo_loop.hpp"

#include <gtest/gtest.h>

#include "monitor/monitor_rig.hpp"
#include "monitor/point_machine.hpp"

namespace vex {
namespace {

using test::Rig;
using test::Sequence;

// Every cell outside the clock bar (row 21), for "nothing else changed" checks.
std::vector<Cell> cellsBesideClockBar(const Screen& s) {
    std::vector<Cell> out;
    for (int y = 1; y <= 25; ++y)
        if (y != 21)
            for (int x = 1; x <= 80; ++x) out.push_back(s.cell(x, y));
    return out;
}

struct DemoRig : Rig {
    explicit DemoRig(Sequence seq = Sequence::F) : Rig(seq) {
        a.demoMode = 1;
        for (int i = 1; i <= 8; ++i) {
            a.point(i).simulatedInput = 0;
            a.point(i).demoLatch = true;
        }
    }
    void pass() { demoPass(a); }
};

TEST(DemoLoop, AnIdlePassOnlyWritesTheDemoTagAndTheDateAndTimeLine) {
    DemoRig r;
    auto before = cellsBesideClockBar(r.h.screen());
    r.pass();
    r.pass();
    EXPECT_EQ(r.h.text(6, 21, 4), "DEMO");
    EXPECT_EQ(r.h.attr(6, 21), 0xCE);  // blinking yellow on red
    EXPECT_EQ(r.h.text(14, 21, 63), "Date:Tue., Mar.  5, 2024   Current Time is: 9:05 am" + std::string(12, ' '));
    EXPECT_EQ(r.h.attr(14, 21), 0x1E);
    EXPECT_EQ(r.h.attr(76, 21), 0x1E);
    EXPECT_EQ(cellsBesideClockBar(r.h.screen()), before);
    EXPECT_TRUE(r.h.events().empty());
    EXPECT_EQ(r.a.allClear, 1);
}

TEST(DemoLoop, PressingThreeOnceStartsItsAlarmAndQIsRefusedWhileItIsOn) {
    DemoRig r;
    // The typist types "3" at the loop's key step; the two pauses carry "Q" past point 3's own
    // painting step into the next pass's key step, where allClear is 0.
    r.h.type("3{wait 2}{wait 2}Q");
    r.pass();
    EXPECT_EQ(r.a.point(3).simulatedInput, 1);
    EXPECT_EQ(r.status(3), "░░░░");  // nothing shown until the loop visits the point
    r.pass();
    EXPECT_EQ(r.status(3), "████");
    EXPECT_EQ(r.newFileRecords(), (std::vector<std::string>{"Voice Option:ALARM"}));
    EXPECT_TRUE(r.h.typist().done());
    EXPECT_EQ(r.a.lastKey, 'Q');
    EXPECT_EQ(r.a.quitRequested, 0);
    EXPECT_FALSE(r.a.point(3).demoLatch);
    EXPECT_EQ(r.a.allClear, 1);  // set again at the end of the pass
}

TEST(DemoLoop, PressingThreeAgainTurnsItsInputOffAndTheReturnFollows) {
    DemoRig r;
    r.key('3');
    r.pass();
    r.pass();
    r.key('A');
    r.pass();  // A in paintAlarm's key step
    ASSERT_EQ(r.code(3), "AA");
    r.key('3');
    r.pass();  // handled inside point 3's painting: the input is off from the next pass on
    EXPECT_EQ(r.a.point(3).simulatedInput, 0);
    // The loop lowers the latch after that same evaluation, so the next press only raises it again.
    EXPECT_FALSE(r.a.point(3).demoLatch);
    r.mark();
    r.pass();
    EXPECT_EQ(r.code(3), "RN");
    EXPECT_EQ(r.resetSounds(), 1);
    EXPECT_EQ(r.newFileRecords(), (std::vector<std::string>{"Voice Option:RETURN"}));
    r.key('R');
    r.pass();
    EXPECT_EQ(r.code(3), "NO");
    EXPECT_EQ(r.a.point(3).lightState, lightNormal);
    // Back at normal with its input off, the point is no longer evaluated at all.
    auto before = cellsBesideClockBar(r.h.screen());
    r.mark();
    r.pass();
    EXPECT_TRUE(r.newTones().empty());
    EXPECT_TRUE(r.newFileRecords().empty());
    EXPECT_EQ(cellsBesideClockBar(r.h.screen()), before);
    r.key('3');
    r.pass();
    EXPECT_EQ(r.a.point(3).simulatedInput, 0);
    EXPECT_TRUE(r.a.point(3).demoLatch);
    // The press after that is a new alarm.
    r.key('3');
    r.pass();
    r.pass();
    EXPECT_EQ(r.code(3), "AL");
    EXPECT_EQ(r.newFileRecords(), (std::vector<std::string>{"Voice Option:ALARM"}));
}

TEST(DemoLoop, PressingThreeTwiceBeforeTheLoopVisitsItLeavesTheInputOn) {
    DemoRig r;
    r.h.type("33");  // both typed in the same key step: the latch is still 1 at the second press
    r.pass();
    EXPECT_TRUE(r.h.typist().done());
    EXPECT_EQ(r.a.point(3).simulatedInput, 1);
    r.pass();
    EXPECT_EQ(r.code(3), "AL");
    EXPECT_EQ(r.a.point(3).simulatedInput, 1);
}

TEST(DemoLoop, TwoDigitsTypedTogetherOnlyTheFirstCounts) {
    DemoRig r;
    r.keys("34");  // both waiting at once: the flush after the first discards the second
    r.pass();
    EXPECT_EQ(r.a.point(3).simulatedInput, 1);
    EXPECT_EQ(r.a.point(4).simulatedInput, 0);
    EXPECT_TRUE(r.h.pf.keyboard->bufferEmpty());
}

TEST(DemoLoop, KeysThatNameNoPointChangeNothing) {
    // 0, 9 and every letter that is no operator command (small x included).
    std::string keys = "09x";
    for (char c = 'A'; c <= 'Z'; ++c)
        if (std::string("ARQXPFV").find(c) == std::string::npos) keys += {c, static_cast<char>(c + 32)};
    DemoRig r;
    for (char k : keys) {
        SCOPED_TRACE(std::string(1, k));
        auto before = cellsBesideClockBar(r.h.screen());
        r.mark();
        r.key(static_cast<uint8_t>(k));
        r.pass();
        for (int i = 1; i <= 8; ++i) {
            EXPECT_EQ(r.a.point(i).simulatedInput, 0) << i;
            EXPECT_TRUE(r.a.point(i).demoLatch) << i;
            EXPECT_EQ(r.a.point(i).lightState, lightNormal) << i;
        }
        EXPECT_EQ(r.a.lastKey, static_cast<uint8_t>(k));
        EXPECT_EQ(cellsBesideClockBar(r.h.screen()), before);
        EXPECT_TRUE(r.newTones().empty());
        EXPECT_TRUE(r.newFileRecords().empty());
        EXPECT_EQ(r.a.quitRequested, 0);
    }
}

TEST(DemoLoop, QInTheFirstActivePointsPaintingEndsTheLoopAfterThePass) {
    DemoRig r;
    // "3" and "5" at the first key step; Q reaches point 3's painting step, where allClear is still
    // 1 because no point before it had its input on. Point 5 is still evaluated in that pass.
    r.h.type("35{wait 2}Q");
    runDemoLoop(r.a);
    EXPECT_EQ(r.a.quitRequested, 1);
    EXPECT_EQ(r.h.text(1, 1, 17), "Thanks for Using ");
    EXPECT_EQ(r.newFileRecords(), (std::vector<std::string>{"Voice Option:ALARM", "Smoke Detector:ALARM"}));
    EXPECT_EQ(r.h.text(48, 8, 4), "████");  // point 5 painted over the exit screen in the same pass
}

TEST(DemoLoop, EntryClearsInputsAndLatchesAndQuitsOnQWhenAllIsClear) {
    DemoRig r;
    for (int i = 1; i <= 8; ++i) {
        r.a.point(i).simulatedInput = 1;
        r.a.point(i).demoLatch = false;
    }
    r.a.quitRequested = 1;
    r.a.demoMode = 0;
    r.h.type("q");
    runDemoLoop(r.a);
    EXPECT_EQ(r.a.demoMode, 1);
    EXPECT_EQ(r.a.quitRequested, 1);
    for (int i = 1; i <= 8; ++i) {
        EXPECT_EQ(r.a.point(i).simulatedInput, 0);
        EXPECT_TRUE(r.a.point(i).demoLatch);
    }
    EXPECT_TRUE(r.newFileRecords().empty());
}

}  // namespace
}  // namespace vex
