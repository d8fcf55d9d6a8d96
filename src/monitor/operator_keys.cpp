#include "monitor/operator_keys.hpp"

#include "control/annunciator.hpp"
#include "control/exit_screen.hpp"
#include "control/settings.hpp"
#include "monitor/point_machine.hpp"
#include "sound/effects.hpp"
#include "sound/speech.hpp"

namespace vex {
namespace {

void note(Annunciator& a, const char* text, int fg) {
    a.screen.textColor(fg);
    a.screen.textBackground(red);
    a.screen.gotoXY(63, 23);
    a.screen.write(text);
}

void keyLetter(Annunciator& a, int x, char letter) {
    a.screen.textColor(yellow);
    a.screen.textBackground(red);
    a.screen.gotoXY(x, 1);
    a.screen.write(Text(1, letter));
}

}  // namespace

void flushKeyboard(Annunciator& a) {
    while (a.keyboard.biosKeyWaiting()) a.keyboard.biosTakeKey();
}

void handleOperatorKey(Annunciator& a) {
    a.lastKey = a.keyboard.readKey();
    Settings& s = a.settings;
    switch (a.lastKey) {
        case 'A': case 'a':
            acknowledgeAll(a);
            break;
        case 'R': case 'r':
            resetAll(a);
            if (s.voiceOn == 1) speak(a, "R-EE-S-EH-T");
            break;
        case 'Q': case 'q':
            if (a.allClear == 1) showExitScreen(a);
            break;
        case 'X':
            if (a.allClear == 1) {
                warbleCue(a);
                a.windows.restoreScreen(2, Slide::fromRight);
            }
            break;
        case 'P': case 'p':
            if (a.printerKeyEnabled == 1) {
                if (s.printerRecording == 0) {
                    beepCue(a);
                    s.printerRecording = 1;
                    note(a, " Printer Reset  ", white);
                    keyLetter(a, 34, 'P');
                    recomputeRecorderMode(a);
                }
                buzzCue(a);
            }
            break;
        case 'F': case 'f':
            if (a.fileKeyEnabled == 1) {
                if (s.fileRecording == 0) {
                    beepCue(a);
                    s.fileRecording = 1;
                    note(a, " File Reset     ", white);
                    keyLetter(a, 51, 'F');
                    recomputeRecorderMode(a);
                }
                buzzCue(a);
            }
            break;
        case 'V': case 'v':
            if (a.voiceKeyEnabled == 1) {
                if (s.voiceOn == 1) {
                    warbleCue(a);
                    s.voiceOn = 0;
                    note(a, " VOICE OFF      ", lightRed);
                    speak(a, "V-OH-EE-S");
                    a.clock.delay(20);
                    speak(a, "UH-F");
                } else if (s.voiceOn == 0) {
                    s.voiceOn = 1;
                    note(a, " VOICE ON       ", lightRed);
                    speak(a, "V-OH-EE-S");
                    a.clock.delay(20);
                    speak(a, "AH-N");
                }
                buzzCue(a);
            }
            break;
        default:
            break;
    }
    flushKeyboard(a);
}

}  // namespace vex
