#include "monitor/demo_loop.hpp"

#include <gtest/gtest.h>

#include <functional>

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
    // The input is off after that evaluation, so the latch stays up for the next press.
    EXPECT_TRUE(r.a.point(3).demoLatch);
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
    // The third press is a new alarm.
    r.key('3');
    r.pass();
    EXPECT_EQ(r.a.point(3).simulatedInput, 1);
    r.pass();
    EXPECT_EQ(r.code(3), "AL");
    EXPECT_EQ(r.newFileRecords(), (std::vector<std::string>{"Voice Option:ALARM"}));
}

// The press pattern on, off, on, off, with the off presses landing inside the point's own painting
// and the on presses in the loop's key step: every press counts.
TEST(DemoLoop, EveryPressCountsWhereverItIsHandled) {
    for (Sequence seq : {Sequence::F, Sequence::A, Sequence::S}) {
        SCOPED_TRACE(test::name(seq));
        DemoRig r(seq);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            r.key('3');
            r.pass();  // loop key step: on
            ASSERT_EQ(r.a.point(3).simulatedInput, 1);
            r.pass();  // first painting
            r.key('3');
            r.pass();  // inside the painting: off
            ASSERT_EQ(r.a.point(3).simulatedInput, 0);
            for (int n = 0; n < 3; ++n) {
                r.key('A');
                r.pass();
                r.key('R');
                r.pass();
            }
            ASSERT_EQ(r.a.point(3).lightState, lightNormal);
        }
        std::vector<std::string> once = {"Voice Option:ALARM", "Voice Option:ACK", "Voice Option:RETURN"};
        std::vector<std::string> twice = once;
        twice.insert(twice.end(), once.begin(), once.end());
        EXPECT_EQ(r.newFileRecords(), twice);
    }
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

// Q and X are refused while any simulated input is on, wherever they are handled in the pass: so the
// exit screen is never painted over by a point evaluated after it.
TEST(DemoLoop, QAndXAreRefusedWhileAnyInputIsOn) {
    struct Case {
        const char* what;
        std::function<void(DemoRig&)> setUp;
        const char* keys;  // typed from the pass's first ask on
    };
    auto returning = [](DemoRig& r, int i) {  // flashing RN, waiting for reset
        r.a.point(i).lightState = lightReturned;
        r.a.point(i).recordState = recordNone;
    };
    const std::vector<Case> cases = {
        // Points 3 and 5 on: the key reaches point 3's painting, the first active point of the pass.
        {"in the first active point's painting", [](DemoRig& r) {
             r.a.point(3).simulatedInput = 1;
             r.a.point(5).simulatedInput = 1;
         }, "?"},
        // Point 1 returning, point 5 on: the key reaches point 1's painting, before any active point.
        {"in an inactive point's painting before an active one", [&](DemoRig& r) {
             returning(r, 1);
             r.a.point(5).simulatedInput = 1;
         }, "?"},
        // Nothing on at the pass's start; a digit in point 1's painting turns point 5 on, then the key.
        {"after a digit in the same painting", [&](DemoRig& r) { returning(r, 1); }, "5?"},
    };
    for (char k : {'Q', 'q', 'X'}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(1, k) + " " + c.what);
            DemoRig r;
            r.h.screen().writeAt(1, 2, "SAVED", 0x07);
            r.a.windows.saveScreen(2);
            r.h.screen().writeAt(1, 2, Text(5, ' '), 0x07);
            c.setUp(r);
            std::string keys = c.keys;
            keys.back() = k;
            r.h.type(keys);
            r.pass();
            EXPECT_TRUE(r.h.typist().done());
            EXPECT_EQ(r.a.lastKey, static_cast<uint8_t>(k));
            EXPECT_EQ(r.a.quitRequested, 0);
            EXPECT_NE(r.h.text(1, 1, 17), "Thanks for Using ");
            EXPECT_EQ(r.h.text(1, 2, 5), "     ");  // saved screen 2 not restored
            EXPECT_EQ(r.status(5), "████");
        }
    }
}

TEST(DemoLoop, QInAnInactivePointsPaintingWithEveryInputOffEndsTheLoopAfterThePass) {
    DemoRig r;
    r.a.point(1).lightState = lightReturned;  // flashing RN; Q is handled in its painting
    r.h.type("Q");
    runDemoLoop(r.a);
    EXPECT_EQ(r.a.quitRequested, 1);
    EXPECT_EQ(r.h.text(1, 1, 17), "Thanks for Using ");
    EXPECT_EQ(r.h.screen().whereX(), 1);
    EXPECT_EQ(r.h.screen().whereY(), 19);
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
