#include "monitor/operator_keys.hpp"

#include "state/annunciator.hpp"
#include "monitor/exit_screen.hpp"
#include "state/run_switches.hpp"
#include "monitor/point_machine.hpp"
#include "monitor/sound_device.hpp"
#include "recorder/event_recorder.hpp"
#include "sound/effects.hpp"
#include "sound/speech.hpp"
#include "state/waits.hpp"

namespace vex {
namespace {

void note(Annunciator& a, const char* text, int fg) { a.screen.writeIn(63, 23, text, fg, red); }

constexpr const char* kVoiceOffNote = " VOICE OFF      ";

// P and F only switch a recording back on that a failure switched off, and only when it was on at
// the start of the run; pressed while the recording is on they just buzz.
void reenableRecording(Annunciator& a, bool keyEnabled, int16_t& recording, const char* noteText, int letterX,
                       char letter) {
    if (!keyEnabled) return;
    if (recording == 0) {
        beepCue(a.sound);
        recording = 1;
        note(a, noteText, white);
        a.screen.writeIn(letterX, 1, Text(1, letter), yellow, red);
        recomputeRecorderMode(a);
    }
    buzzCue(a.sound);
}

}  // namespace

bool keyWaiting(Annunciator& a) { return a.keyboard.keyPressed(a.clock.isVirtual() ? 1.0 : 0.0); }

void handleOperatorKey(Annunciator& a) {
    a.lastKey = a.keyboard.readKey();
    actOnOperatorKey(a);
    flushKeyboard(a);
}

void takeSiteCommands(Annunciator& a) {
    uint8_t key = 0;
    // The operator's keys still waiting are theirs: a command from afar flushes nothing.
    while (a.hub.takeCommand(key)) {
        if (key != 'A' && key != 'R') continue;
        a.lastKey = key;
        actOnOperatorKey(a);
    }
}

void actOnOperatorKey(Annunciator& a) {
    Settings& s = a.settings;
    switch (a.lastKey) {
        case 'A': case 'a':
            acknowledgeAll(a);
            break;
        case 'R': case 'r':
            resetAll(a);
            if (s.voiceOn == 1) speak(a.sound, "R-EE-S-EH-T");
            break;
        case 'Q': case 'q':
            if (a.allClear) showExitScreen(a);
            break;
        case 'X':
            if (a.allClear) {
                warbleCue(a.sound);
                a.windows.restoreScreen(2, Slide::fromRight);
                // The saved board shows the voice and the recordings as they were at the start; a
                // recording's failure outranks the voice note in the shared field, and a missing sound
                // device outranks the voice.
                if (a.voiceKeyEnabled && s.voiceOn == 0) note(a, kVoiceOffNote, lightRed);
                showSoundNote(a);
                showFailedRecordings(a);
            }
            break;
        case 'P': case 'p':
            reenableRecording(a, a.printerKeyEnabled, s.printerRecording, " Printer Reset  ", 34, 'P');
            break;
        case 'F': case 'f':
            reenableRecording(a, a.fileKeyEnabled, s.fileRecording, " File Reset     ", 51, 'F');
            break;
        case 'V': case 'v':
            if (a.voiceKeyEnabled) {
                if (s.voiceOn == 1) {
                    warbleCue(a.sound);
                    s.voiceOn = 0;
                    note(a, kVoiceOffNote, lightRed);
                    speak(a.sound, "V-OH-EE-S");
                    a.clock.delay(20);
                    speak(a.sound, "UH-F");
                } else if (s.voiceOn == 0) {
                    s.voiceOn = 1;
                    note(a, " VOICE ON       ", lightRed);
                    speak(a.sound, "V-OH-EE-S");
                    a.clock.delay(20);
                    speak(a.sound, "AH-N");
                }
                buzzCue(a.sound);
            }
            break;
        default:
            break;
    }
}

}  // namespace vex
