/*
 * Brings the board up in stages and ends inside a polling loop. The stages pass their results on
 * through the Annunciator: the loaded settings decide whether the printer is prepared, printer
 * preparation may switch recording off, and the run switches are derived only after that. The
 * operator is waited for at each printer window and at the ready window, with the key buffer
 * flushed before each wait.
 */
#include "control/monitor_flow.hpp"

#include "state/annunciator.hpp"
#include "control/settings.hpp"
#include "monitor/alarm_loop.hpp"
#include "monitor/demo_loop.hpp"
#include "monitor/operator_keys.hpp"
#include "monitor/sound_device.hpp"
#include "monitor/status_board.hpp"
#include "recorder/event_recorder.hpp"
#include "setup/legends.hpp"
#include "sound/effects.hpp"
#include "sound/clear_voice.hpp"
#include "sound/speech.hpp"

namespace vex {
namespace {

// The two printer windows share their frame and layout; only the colour and the texts differ.
void printerWindow(Annunciator& a, int colour, const char* title, const char* message) {
    // Rows 11, 13 and 14 carry the texts; row 12 stays free for the WAIT! and LAST TRY! marks that
    // preparePrinter writes.
    a.windows.openWindow(10, 10, 70, 15, colour, 15, Frame::doubleVertical);
    a.screen.writeIn(12, 11, title, colour, lightGrey);
    a.screen.writeIn(12, 13, message, black, lightGrey);
    a.screen.writeIn(12, 14, "********************* PRESS ENTER *********************", colour, lightGrey);
}

void drawInformationArea(Annunciator& a, bool demo) {
    Screen& s = a.screen;
    a.windows.growBox(2, 22, 79, 24, 14, 0, Frame::doubleHorizontal);
    a.screen.writeIn(3, 21, Text(76, ' '), yellow, blue);
    a.screen.writeIn(3, 23, "INFORMATION LINE:", black, green);
    s.textBackground(lightGrey);
    // The 17-letter label fills columns 3 to 19. In ALARM 29 blanks then reach column 48, just
    // short of the field at 49; in DEMO 59 blanks reach 78 and the field is written over their
    // end.
    s.write(Text(demo ? 59 : 29, ' '));
    // The literal is split after \xB3 because the E of ERR is a hex digit and would be read as
    // part of the escape.
    a.screen.writeIn(49, 23, demo ? "\xB3" "ERR/OPTION:                  " : "\xB3" "ERR\\OPTION:                  ", yellow, red);
    s.textColor(black);
    s.textBackground(black);
}

void showReadyWindow(Annunciator& a, bool demo) {
    drillEffect(a);
    a.windows.openWindow(10, 10, 70, 15, 0, 15, Frame::doubleVertical);
    a.screen.writeIn(12, 11,
            demo ? "********************** DEMO MODE **********************"
                 : "********************* ANNUNCIATOR *********************",
            black, lightGrey);
    a.screen.writeIn(12, 13,
            demo ? "Use Number Keys 1 thru 8 To Initiate  Alarm Simulation "
                 : "Ready To Activate ANNUNCIATOR System, PRESS <<ENTER>>  ",
            black, lightGrey);
    a.screen.writeIn(12, 14, "********************* PRESS ENTER *********************", black, lightGrey);
    // Drops keys typed during the loading, which would otherwise dismiss the window unseen.
    flushKeyboard(a);
    waitToGoOn(a);
    beepCue(a);
    a.windows.closeWindow();
    a.windows.hideCursor();
}

}  // namespace

// Works by a flag that starts at 1: the two later stages run only if a call in between has cleared
// it. With printer recording off nothing is called, so no window opens.
void preparePrinter(Annunciator& a) {
    Settings& s = a.settings;
    a.printerReady = 1;
    if (s.printerRecording == 1) {
        machEffect(a);
        printerWindow(a, blue, "******************** PRINTER SETUP ********************",
                      "        Please Turn on Printer and Align Paper!        ");
        flushKeyboard(a);
        waitToGoOn(a);
        beepCue(a);
        a.screen.writeIn(35, 12, "  WAIT!  ", black + 16, lightGrey);
        printHeader(a);
        a.windows.closeWindow();
    }
    if (a.printerReady == 0) {
        conLowEffect(a);
        printerWindow(a, red, "******************** PRINTER ERROR ********************",
                      "Check Your Printer Connections then Press ENTER......  ");
        a.screen.writeIn(35, 12, "LAST TRY!", yellow + 16, red);
        flushKeyboard(a);
        waitToGoOn(a);
        beepCue(a);
        // Recording and the ready flag are both set again before the second try, so the SORRY
        // stage depends on that try alone.
        s.printerRecording = 1;
        a.printerReady = 1;
        a.screen.writeIn(35, 12, "  WAIT!  ", yellow + 16, red);
        a.screen.textBackground(red);
        // Blanks columns 63 to 77 of the ERR\OPTION field, which drawInformationArea must have
        // drawn before.
        a.screen.gotoXY(63, 23);
        a.screen.write(Text(15, ' '));
        printHeader(a);
        a.windows.closeWindow();
    }
    if (a.printerReady == 0) {
        conLowEffect(a);
        a.windows.openWindow(2, 2, 36, 4, 14, 4, Frame::doubled);
        a.screen.writeIn(4, 3, "SORRY,Only LPT1: Supported (CK)", yellow, red);
        flushKeyboard(a);
        machEffect(a);
        extraEffect(a);
        waitToGoOn(a);
        a.windows.closeWindow();
        // Giving up turns off both recording and its key, the same pair runMonitorFlow tests later
        // to paint the red P.
        s.printerRecording = 0;
        a.printerKeyEnabled = 0;
        a.screen.writeIn(34, 1, "P", lightRed, red);
        a.printerModeOff = true;
        showFailedRecordings(a);
    }
}

void runMonitorFlow(Annunciator& a, bool demo) {
    Screen& s = a.screen;
    a.demoMode = demo ? 1 : 0;
    flushKeyboard(a);
    a.windows.hideCursor();
    if (demo) {
        speak(a, "d-eh-m-m-oh");
        a.clock.delay(50);
        speak(a, "s-ih-m-y-oo-l-a-ee-s-ih-n");
        a.showUsage = 0;
    } else {
        speak(a, "UH-N-UH-N-S-EE-A-EE-T-OH-R");
        a.showUsage = 0;
        beepCue(a);
    }
    s.textColor(black + 16);
    s.textBackground(lightGrey);
    s.gotoXY(1, 1);
    conLowEffect(a);
    s.write("* Loading Data and Monitor Screen *");
    a.clock.delay(100);
    buzzCue(a);
    warbleCue(a);
    beepCue(a);
    // Slot 1 was filled by startUp with its banner screen.
    a.windows.restoreScreen(1, Slide::fromRight);

    drawBoard(a);
    warbleCue(a);
    loadLegends(a);
    prepareLegendSpeech(a);
    warbleCue(a);
    drawCommandBar(a);
    warbleCue(a);

    // The settings must be loaded before preparePrinter reads them. The demo overrides come after
    // it, so the printer is prepared by the loaded settings even in DEMO.
    loadSettings(a);
    mendEventLog(a);
    drawInformationArea(a, demo);
    preparePrinter(a);
    if (demo) applyDemoOverrides(a);
    deriveRunSwitches(a);
    showReadyWindow(a, demo);

    if (a.printerKeyEnabled == 0 && a.settings.printerRecording == 0) a.screen.writeIn(34, 1, "P", lightRed, red);
    if (a.fileKeyEnabled == 0 && a.settings.fileRecording == 0) a.screen.writeIn(51, 1, "F", lightRed, red);
    flushKeyboard(a);
    // All eight points start normal with no record state, whatever an earlier stage left.
    for (int i = 1; i <= 8; ++i) {
        a.point(i).lightState = lightNormal;
        a.point(i).recordState = recordNone;
    }
    noteSoundDevice(a);
    // Saved only after the ready window is closed and the P and F marks are painted, so slot 2
    // holds the finished board.
    a.windows.saveScreen(2);
    if (demo) runDemoLoop(a);
    else monitorAlarmMode(a);
}

}  // namespace vex
