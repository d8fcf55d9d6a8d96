#include "monitor/alarm_loop.hpp"

#include "monitor/operator_keys.hpp"
#include "monitor/point_machine.hpp"
#include "monitor/quiet_idle.hpp"
#include "monitor/sound_device.hpp"
#include "platform/files/files.hpp"
#include "platform/ports/game_port.hpp"
#include "platform/ports/ioset_dat.hpp"
#include "recorder/event_recorder.hpp"
#include "recorder/log_record.hpp"
#include "sound/effects.hpp"
#include "sound/speech.hpp"
#include "state/annunciator.hpp"
#include "text/io_status.hpp"
#include "text/texts.hpp"

namespace vex {
namespace {

bool isDeadTimer(int16_t count) { return static_cast<uint16_t>(count) == kDeadTimer; }

// A point found active: its input is set on, the board is no longer all clear, and the point is evaluated.
void setActiveAndEvaluate(Annunciator& a, int i) {
    a.allClear = false;
    a.point(i).inputActive = true;
    evaluatePoint(a, i);
}

// Whether either point of a timer will be found active: the same tests as decideTimer.
bool timerHasInput(int16_t count, int16_t low, int16_t middle, int16_t high) {
    return (low < count && count < middle) || count > high || count > middle;
}

void checkInactive(Annunciator& a, int i) {
    if (!a.point(i).inputActive && a.point(i).lightState > lightNormal) evaluatePoint(a, i);
}

// The two points of one timer. Each test stands alone: with a high threshold below the middle one
// the first point is evaluated twice.
void decideTimer(Annunciator& a, int first, int16_t count, int16_t low, int16_t middle, int16_t high) {
    if (low < count && count < middle) setActiveAndEvaluate(a, first);
    if (count > high) setActiveAndEvaluate(a, first);
    checkInactive(a, first);
    if (count > middle) setActiveAndEvaluate(a, first + 1);
    checkInactive(a, first + 1);
}

Text number(int v) { return Text(std::to_string(v)); }

void showCheckup(Annunciator& a, const GamePortCounts& c) {
    Screen& s = a.screen;
    const IoReference& r = a.ioReference;
    s.textColor(yellow);
    s.textBackground(black);
    s.gotoXY(11, 1);
    s.write("REF: ");
    s.gotoXY(11, 2);
    s.write("REF: ");
    auto half = [&](const char* name, int count, int k) {
        return Text(name) + number(count) + "  " + number(r[k]) + "  " + number(r[k + 1]) + "  " + number(r[k + 2]);
    };
    s.gotoXY(16, 1);
    s.write(half("X1= ", c.x1, 1) + "   " + half("X2= ", c.x2, 4) + "  ");
    s.gotoXY(16, 2);
    s.write(half("Y1= ", c.y1, 7) + "   " + half("Y2= ", c.y2, 10) + "  ");
}

void lineErrorVoice(Annunciator& a, const char* channelWord) {
    hiLoCue(a.sound);
    if (a.settings.voiceOn != 1) return;
    speak(a.sound, "l-i-ee-n");
    a.clock.delay(20);
    speak(a.sound, "EH-R-oh-R");
    a.clock.delay(300);
    speak(a.sound, channelWord);
    a.clock.delay(10);
}

}  // namespace

void trackLineFault(Annunciator& a, int channel, bool letterShown, bool decided) {
    bool& fault = a.lineFault[static_cast<size_t>(channel)];
    const char name = channel == 0 ? 'A' : 'B';
    // Once per episode: passes that neither show the letter nor decide the points (a sum of exactly
    // 400) keep the episode open.
    if (!fault && letterShown) {
        fault = true;
        recordLineFault(a, name, false);
    } else if (fault && decided) {
        fault = false;
        recordLineFault(a, name, true);
    }
}

uint16_t timeOneShot(Annunciator& a, uint8_t mask) { return timeOneShot(*a.pf.gamePort, mask); }

GamePortCounts readGamePort(Annunciator& a) { return readGamePort(*a.pf.gamePort); }

void showLineInputError(Annunciator& a, bool faultA, bool faultB) {
    Screen& s = a.screen;
    s.writeIn(16, 21, "LINE INPUT ERROR CHANNEL     *Please Check Wiring **", yellow, red);
    s.writeIn(27, 21, "ERROR", red + 16, lightGrey);
    if (faultA) {
        s.writeIn(41, 21, "A", red, lightGrey);
        if (a.lineErrorArmedA) lineErrorVoice(a, "eh-ee");
    }
    if (faultB) {
        s.writeIn(43, 21, "B", red, lightGrey);
        if (a.lineErrorArmedB) lineErrorVoice(a, "b-ee");
    }
    while (keyWaiting(a)) handleOperatorKey(a);
}

bool startAlarmMode(Annunciator& a) {
    Screen& s = a.screen;
    a.quitRequested = false;
    buzzCue(a.sound);
    if (readIoSetDat(*a.pf.files, a.ioReference) == 0) {
        beepCue(a.sound);
        showIoStatus(s, 0);
    } else {
        s.textColor(white);
        s.textBackground(black);
        s.clrScr();
        s.textColor(white);
        s.textBackground(red);
        s.gotoXY(1, 1);
        s.write("Cant Find \"IOSET.DAT\" File, Run PORTCAL.EXE First to Create");
        a.quitRequested = true;
        // A panel that cannot monitor has failed, so a supervisor (the kiosk unit) tries again.
        a.exitCode = 3;
    }
    a.lineErrorArmedA = true;
    a.lineErrorArmedB = true;
    a.lineFault = {};
    showIoStatus(s, 0);
    // Without IOSET.DAT the run ends here: what runs next (make's error line, a supervisor's)
    // starts on the line below the notice, not beside the status field.
    if (a.quitRequested) s.gotoXY(1, 2);
    return !a.quitRequested;
}

void alarmPass(Annunciator& a) {
    Screen& s = a.screen;
    const IoReference& r = a.ioReference;
    s.textColor(yellow);
    s.textBackground(blue);
    a.allClear = true;
    for (int i = 1; i <= 8; ++i) a.point(i).inputActive = false;

    const GamePortCounts c = readGamePort(a);
    const auto channelSumA = static_cast<int16_t>(c.x1 + c.x2);
    const auto channelSumB = static_cast<int16_t>(c.y1 + c.y2);
    const auto lineTotal = static_cast<int16_t>(channelSumA + channelSumB);
    // A timer that never dropped is a cut wire or a lost device: its channel is in line fault, as a
    // sum above 400 is, instead of reading as four quiet points.
    const bool deadA = isDeadTimer(c.x1) || isDeadTimer(c.x2);
    const bool deadB = isDeadTimer(c.y1) || isDeadTimer(c.y2);
    const bool decideA = channelSumA < 400 && !deadA;
    const bool decideB = channelSumB < 400 && !deadB;
    const bool lineClear = lineTotal < 400 && !deadA && !deadB;
    const bool lineError = lineTotal > 400 || deadA || deadB;

    // Q and X are refused while any contact is on, also when the key lands in a painting or in the
    // line error before the point that is on has been decided.
    if ((decideA && (timerHasInput(c.x1, r[1], r[2], r[3]) || timerHasInput(c.x2, r[4], r[5], r[6]))) ||
        (decideB && (timerHasInput(c.y1, r[7], r[8], r[9]) || timerHasInput(c.y2, r[10], r[11], r[12]))))
        a.allClear = false;

    if (lineClear) {
        s.gotoXY(16, 21);
        s.write(clockLine(a.clock.now(), ClockLineStyle::alarm));
        a.lineErrorArmedA = true;
        a.lineErrorArmedB = true;
    }
    if (a.optionWord == "CHECKUP") showCheckup(a, c);
    const bool letterA = lineError && (channelSumA > 400 || deadA);
    const bool letterB = lineError && (channelSumB > 400 || deadB);
    if (lineError) showLineInputError(a, letterA, letterB);
    // A fault is recorded once its letter is up, its end before the channel's points are decided again.
    trackLineFault(a, 0, letterA, decideA);
    trackLineFault(a, 1, letterB, decideB);
    if (decideA) {
        decideTimer(a, 1, c.x1, r[1], r[2], r[3]);
        decideTimer(a, 3, c.x2, r[4], r[5], r[6]);
    }
    if (decideB) {
        decideTimer(a, 5, c.y1, r[7], r[8], r[9]);
        decideTimer(a, 7, c.y2, r[10], r[11], r[12]);
    }
    const std::array<uint16_t, 4> inputs{static_cast<uint16_t>(c.x1), static_cast<uint16_t>(c.x2),
                                         static_cast<uint16_t>(c.y1), static_cast<uint16_t>(c.y2)};
    if (idleWaitForKey(a, a.idleMarks, inputs, a.pf.gamePort.get())) {
        handleOperatorKey(a);
        while (keyWaiting(a)) handleOperatorKey(a);
    }
    watchSoundDevice(a);
    noteRecordFlush(a);
    takeSiteCommands(a);
    showSiteLogFailure(a);
    handBoardToSite(a);
}

void monitorAlarmMode(Annunciator& a) {
    startAlarmMode(a);
    a.monitoring = !a.quitRequested;
    while (!a.quitRequested) alarmPass(a);
    a.monitoring = false;
    handBoardToSite(a);
}

}  // namespace vex
