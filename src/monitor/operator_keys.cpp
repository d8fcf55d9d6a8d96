#include "monitor/operator_keys.hpp"

#include <string>

#include "state/annunciator.hpp"
#include "monitor/exit_screen.hpp"
#include "state/settings.hpp"
#include "monitor/point_machine.hpp"
#include "monitor/sound_device.hpp"
#include "recorder/event_recorder.hpp"
#include "sound/effects.hpp"
#include "sound/speech.hpp"

namespace vex {
namespace {

void note(Annunciator& a, const char* text, int fg) { a.screen.writeIn(63, 23, text, fg, red); }

constexpr const char* kVoiceOffNote = " VOICE OFF      ";

// P and F only switch a recording back on that a failure switched off, and only when it was on at
// the start of the run; pressed while the recording is on they just buzz.
void reenableRecording(Annunciator& a, int16_t keyEnabled, int16_t& recording, const char* noteText, int letterX,
                       char letter) {
    if (keyEnabled != 1) return;
    if (recording == 0) {
        beepCue(a);
        recording = 1;
        note(a, noteText, white);
        a.screen.writeIn(letterX, 1, Text(1, letter), yellow, red);
        recomputeRecorderMode(a);
    }
    buzzCue(a);
}

}  // namespace

bool keyWaiting(Annunciator& a) { return a.keyboard.keyPressed(a.clock.isVirtual() ? 1.0 : 0.0); }

void flushKeyboard(Annunciator& a) {
    while (a.keyboard.biosKeyWaiting()) a.keyboard.biosTakeKey();
}

void waitForEnter(Annunciator& a) {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0, room = 0;
    const int x = a.screen.whereX(), y = a.screen.whereY();
    if (a.windows.topInside(x1, y1, x2, y2) && x >= x1 && x <= x2 && y >= y1 && y <= y2) room = x2 - x + 1;
    a.keyboard.readLine(a.screen, room);
}

void waitToGoOn(Annunciator& a) {
    const int seconds = a.pf.unattendedSeconds;
    if (seconds <= 0) {
        waitForEnter(a);
        return;
    }
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    const bool inWindow = a.windows.topInside(x1, y1, x2, y2);
    // In the frame's own colours; closing the window puts the frame back.
    const uint8_t attr = inWindow ? a.screen.cell(x2 + 1, y2 + 1).attr : 0x07;
    const double end = a.clock.nowMs() + seconds * 1000.0;
    const size_t width = std::to_string(seconds).size() + 4;
    for (;;) {
        const double left = end - a.clock.nowMs();
        if (left <= 0) break;
        const int shown = static_cast<int>((left + 999.999) / 1000.0);
        if (inWindow) {
            // Right-aligned in the width of the first count, so no digit of a longer one stays behind.
            Text count = " " + Text(std::to_string(shown)) + " s ";
            count.insert(0, width > count.size() ? width - count.size() : 0, ' ');
            a.screen.writeAt(x2 - static_cast<int>(count.size()), y2 + 1, count, attr);
        }
        if (a.keyboard.keyPressed(left - (shown - 1) * 1000.0)) {
            if (a.keyboard.readKey() == 0) a.keyboard.readKey();  // an extended key is one key
            break;
        }
    }
}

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
            if (s.voiceOn == 1) speak(a, "R-EE-S-EH-T");
            break;
        case 'Q': case 'q':
            if (a.allClear == 1) showExitScreen(a);
            break;
        case 'X':
            if (a.allClear == 1) {
                warbleCue(a);
                a.windows.restoreScreen(2, Slide::fromRight);
                // The saved board shows the voice and the recordings as they were at the start; a
                // recording's failure outranks the voice note in the shared field, and a missing sound
                // device outranks the voice.
                if (a.voiceKeyEnabled == 1 && s.voiceOn == 0) note(a, kVoiceOffNote, lightRed);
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
            if (a.voiceKeyEnabled == 1) {
                if (s.voiceOn == 1) {
                    warbleCue(a);
                    s.voiceOn = 0;
                    note(a, kVoiceOffNote, lightRed);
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
}

}  // namespace vex
