#include "monitor/demo_loop.hpp"

#include "state/annunciator.hpp"
#include "monitor/operator_keys.hpp"
#include "monitor/point_machine.hpp"
#include "monitor/quiet_idle.hpp"
#include "monitor/sound_device.hpp"
#include "recorder/event_recorder.hpp"
#include "recorder/log_record.hpp"
#include "text/texts.hpp"
#include "state/waits.hpp"

namespace vex {

void demoPass(Annunciator& a) {
    Screen& s = a.screen;
    s.textColor(yellow + 16);
    s.textBackground(red);
    s.gotoXY(6, 21);
    s.write("DEMO");
    s.textColor(yellow);
    s.textBackground(blue);
    s.gotoXY(14, 21);
    s.write(clockLine(a.clock.now(), ClockLineStyle::demo));

    // Q and X are refused while any input is on, also inside the paintings of the points before it:
    // the exit screen must not be painted over by a point that is still to come in this pass.
    a.allClear = true;
    for (int i = 1; i <= 8; ++i) {
        a.point(i).inputActive = false;
        if (a.point(i).simulatedInput) a.allClear = false;
    }
    for (int i = 1; i <= 8; ++i) {
        AlarmPoint& p = a.point(i);
        if (p.simulatedInput) {
            a.allClear = false;
            p.inputActive = true;
            a.currentLegend = p.legend;
            evaluatePoint(a, i);
            // A press inside the evaluation may have turned the input off already; the latch then
            // stays up, so the next press is a new alarm.
            if (p.simulatedInput) p.demoLatch = false;
        }
        if (!p.inputActive && p.lightState > lightNormal) {
            a.currentLegend = p.legend;
            evaluatePoint(a, i);
        }
    }
    // The first look may sleep when the pass changed nothing; the rest take the keys that wait.
    for (bool key = idleWaitForKey(a, a.idleMarks, {}, nullptr); key; key = keyWaiting(a)) {
        handleOperatorKey(a);
        handleDemoKey(a);
    }
    watchSoundDevice(a);
    noteRecordFlush(a);
    takeSiteCommands(a);
    showSiteLogFailure(a);
    handBoardToSite(a);
    a.allClear = true;
}

void runDemoLoop(Annunciator& a) {
    for (int i = 1; i <= 8; ++i) {
        a.point(i).simulatedInput = false;
        a.point(i).demoLatch = true;
    }
    a.allClear = true;
    a.quitRequested = false;
    a.demoMode = true;
    a.monitoring = true;
    do demoPass(a);
    while (!a.quitRequested);
    a.monitoring = false;
    handBoardToSite(a);
}

void handleDemoKey(Annunciator& a) {
    for (int i = 1; i <= 8; ++i) {
        AlarmPoint& p = a.point(i);
        if (a.lastKey != '0' + i) continue;
        if (p.demoLatch) {
            p.simulatedInput = true;
            a.allClear = false;  // an input turned on within a pass holds Q and X off at once
        } else {
            p.simulatedInput = false;
            p.demoLatch = true;
        }
    }
    flushKeyboard(a);
}

}  // namespace vex
