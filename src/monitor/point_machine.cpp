#include "monitor/point_machine.hpp"

#include "state/annunciator.hpp"
#include "monitor/demo_loop.hpp"
#include "monitor/operator_keys.hpp"
#include "recorder/event_recorder.hpp"
#include "sound/clear_voice.hpp"
#include "sound/effects.hpp"
#include "sound/speech.hpp"

namespace vex {
namespace {

void makeCurrent(Annunciator& a, int i) {
    a.currentPoint = a.point(i).position;
    a.currentLegend = a.point(i).legend;
}

// Each record-due operation leaves the last recorded point current, as the paths expect; the record
// itself is given its point and legend.
void recordDue(Annunciator& a, int16_t state, void (*record)(Annunciator&, int, const Text&), int16_t next) {
    for (int i = 1; i <= 8; ++i) {
        if (a.point(i).recordState != state) continue;
        makeCurrent(a, i);
        record(a, i, a.point(i).legend);
        a.point(i).recordState = next;
    }
}

void paintAlarm(Annunciator& a) {
    const CellPosition& p = a.currentPoint;
    a.screen.writeIn(p.statusColumn, p.row, cp("████"), red + 16, black);
    a.screen.writeIn(p.codeColumn, p.row, "AL", brown, black);
    a.screen.writeIn(p.legendColumn(), p.row, Text(kLegendLength, ' '), red, lightGrey);
    a.screen.writeIn(p.legendColumn(), p.row, a.currentLegend, red, lightGrey);
    playSoundStyle(a.sound, a.settings.alarmSoundStyle);
    if (a.settings.voiceOn == 1) {
        speak(a.sound, a.numberWord);
        speakLegend(a.sound, a.currentLegend);
        a.clock.delay(50);
    }
    a.screen.writeIn(21, 23, "ALARM in PROGRESS", red + 16, lightGrey);
    // The alarm is under way once its record is written, so an acknowledgement later in this painting,
    // automatic or by key, is seen and recorded. Records are made with recording off as well: the
    // site links follow the board, and the recorder writes only where its switches allow.
    recordDue(a, recordAlarmDue, recordAlarm, recordAlarmed);
    if (a.settings.autoAcknowledge == 1) acknowledgeAll(a);
    drainKeys(a);
}

void paintAcknowledged(Annunciator& a) {
    const CellPosition& p = a.currentPoint;
    a.screen.writeIn(p.statusColumn, p.row, cp("▓▓▓▓"), red, black);
    a.screen.writeIn(p.codeColumn, p.row, "AA", lightRed, black);
    a.screen.writeIn(21, 23, "ALARM in PROGRESS", lightRed, lightGrey);
    // One key press can make several points due: with 2 and 5 already in alarm, an A while 2 is
    // painted records both here and leaves 5 current, so p must not be used after this.
    recordDue(a, recordAckDue, recordAcknowledged, recordAcked);
    drainKeys(a);
}

void paintReturn(Annunciator& a) {
    const CellPosition& p = a.currentPoint;
    a.screen.writeIn(p.statusColumn, p.row, cp("▒▒▒▒"), yellow + 16, black);
    a.screen.writeIn(p.codeColumn, p.row, "RN", yellow, black);
    a.screen.writeIn(p.legendColumn(), p.row, Text(kLegendLength, ' '), yellow, black);
    a.screen.writeIn(p.legendColumn(), p.row, a.currentLegend, yellow, black);
    playSoundStyle(a.sound, a.settings.resetSoundStyle);
    a.screen.writeIn(39, 23, "RETURN ", black + 16, lightGrey);
    recordDue(a, recordReturnDue, recordReturn, recordNone);
    if (a.settings.autoReset == 1) resetAll(a);
    drainKeys(a);
}

void paintNormal(Annunciator& a) {
    const CellPosition& p = a.currentPoint;
    a.screen.writeIn(p.statusColumn, p.row, cp("░░░░"), lightGreen, black);
    a.screen.writeIn(p.codeColumn, p.row, "NO", lightGreen, black);
    a.screen.writeIn(p.legendColumn(), p.row, a.currentLegend, lightBlue, black);
    a.screen.textBackground(lightGrey);
    a.screen.gotoXY(20, 23);
    // Columns 20 to 48 cover both ALARM in PROGRESS and RETURN; another point still in alarm
    // writes its words again at its next painting.
    a.screen.write(Text(29, ' '));
}

void alarmPath(Annunciator& a, int i) {
    AlarmPoint& pt = a.point(i);
    makeCurrent(a, i);
    if (pt.recordState == recordNone) pt.recordState = recordAlarmDue;
    if (pt.lightState == lightNormal) pt.lightState = lightAlarm;
    if (pt.lightState == lightAlarm) {
        a.numberWord = pt.numberWord.substr(0, kNumberWordLength);
        paintAlarm(a);
    }
    if (pt.recordState == recordAlarmDue) pt.recordState = recordAlarmed;
    a.currentLegend = pt.legend;
    // A fresh test, not an else: a key or the automatic acknowledgement in paintAlarm may have
    // changed the light just now.
    if (pt.lightState == lightAcknowledged) paintAcknowledged(a);
    if (pt.recordState == recordAckDue) pt.recordState = recordAcked;
}

void returnPath(Annunciator& a, int i) {
    AlarmPoint& pt = a.point(i);
    makeCurrent(a, i);
    if (pt.recordState == recordAckDue || pt.recordState == recordAcked) pt.recordState = recordReturnDue;
    if (pt.lightState == lightAcknowledged || pt.lightState == lightReturned) paintReturn(a);
    a.currentLegend = pt.legend;
    // No second move to recordReturnDue here: a record state of 3 or 4 only goes with a light that was
    // acknowledged, and paintReturn's keys cannot make one (an A moves only record state 2, which is
    // alarm's alone once its record is written).
    if (pt.lightState == lightAcknowledged) pt.lightState = lightReturned;
    if (pt.lightState == lightWasReset) paintNormal(a);
    if (pt.recordState == recordReturnDue) pt.recordState = recordNone;
    // Back to normal, nothing is due: a record state left behind (the input came on while the point
    // waited to be painted normal) would swallow the next alarm's record.
    if (pt.lightState == lightWasReset) {
        pt.lightState = lightNormal;
        pt.recordState = recordNone;
    }
}

}  // namespace

void evaluatePoint(Annunciator& a, int i) {
    AlarmPoint& pt = a.point(i);
    // A reset point waits to be painted normal; if its input is on again by then, that is a new alarm
    // as for a returned one, or a contact that closes right after a reset would never be announced.
    if (pt.inputActive && (pt.lightState == lightReturned || pt.lightState == lightWasReset)) {
        pt.lightState = lightNormal;
        pt.recordState = recordNone;
    }
    if (pt.inputActive) alarmPath(a, i);
    if (!pt.inputActive && pt.lightState == lightAlarm) alarmPath(a, i);
    if (!pt.inputActive && pt.lightState > lightAlarm) returnPath(a, i);
}

void acknowledgeAll(Annunciator& a) {
    for (int i = 1; i <= 8; ++i)
        if (a.point(i).lightState == lightAlarm) a.point(i).lightState = lightAcknowledged;
    for (int i = 1; i <= 8; ++i)
        if (a.point(i).recordState == recordAlarmed) a.point(i).recordState = recordAckDue;
    if (a.lineErrorArmedA) a.lineErrorArmedA = false;
    if (a.lineErrorArmedB) a.lineErrorArmedB = false;
}

void resetAll(Annunciator& a) {
    for (int i = 1; i <= 8; ++i)
        if (!a.point(i).inputActive && a.point(i).lightState == lightReturned) a.point(i).lightState = lightWasReset;
    for (int i = 1; i <= 8; ++i)
        if (a.point(i).recordState == recordReturnDue) a.point(i).recordState = recordNone;
}

void drainKeys(Annunciator& a) {
    while (keyWaiting(a)) {
        handleOperatorKey(a);
        if (a.demoMode) handleDemoKey(a);
    }
}

}  // namespace vex
