/*
 * Checks what the operator's keys do to a monitor board, and how the wait before monitoring ends.
 * Most tests build a Rig, set the state a key depends on, send the key through drainKeys and read
 * back point states, screen cells, tones and phonemes. The readers for new tones and phonemes
 * start at the rig's last mark, so a test that presses twice has to mark in between to see the
 * second press alone. The wait test uses a plain Harness with typed keys and measures time on the
 * clock.
 */
#include "monitor/operator_keys.hpp"

#include <gtest/gtest.h>

#include "monitor/monitor_rig.hpp"
#include "monitor/point_machine.hpp"
#include "monitor/status_board.hpp"
#include "sound/effects.hpp"

namespace vex {
namespace {

using test::Rig;
using test::Sequence;
using test::tonesOf;

// Puts tone lists end to end in playing order, so that two cues sounded by one key can be compared
// with the single list the rig reads back.
std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The cue is played on a harness of its own at the first call and kept in a local static, so later
// calls cost nothing and the returned reference stays valid.
const std::vector<int>& beep() { static auto t = tonesOf(beepCue); return t; }
const std::vector<int>& buzz() { static auto t = tonesOf(buzzCue); return t; }
const std::vector<int>& warble() { static auto t = tonesOf(warbleCue); return t; }

// One key through the loop's key handling.
void press(Rig& r, uint8_t k, uint8_t scan = 0) {
    // The key is pushed and handled before press returns, so a test can check the result on its
    // next line. Calling it again handles each key separately, unlike keys pushed together, where
    // those behind a command are discarded.
    r.key(k, scan);
    drainKeys(r.a);
}

TEST(OperatorKeys, AAcknowledgesEveryAlarmAndClearsTheLineErrorCues) {
    for (uint8_t k : {'A', 'a'}) {
        Rig r;
        r.a.point(2).lightState = lightAlarm;
        r.a.point(2).recordState = recordAlarmed;
        r.a.point(7).lightState = lightAlarm;
        r.a.point(7).recordState = recordAlarmed;
        r.a.point(4).lightState = lightReturned;
        r.a.point(4).recordState = recordAlarmDue;  // only record state 2 moves
        r.a.lineErrorArmedA = r.a.lineErrorArmedB = 1;
        press(r, k);
        EXPECT_EQ(r.a.point(2).lightState, lightAcknowledged);
        EXPECT_EQ(r.a.point(7).lightState, lightAcknowledged);
        EXPECT_EQ(r.a.point(2).recordState, recordAckDue);
        EXPECT_EQ(r.a.point(7).recordState, recordAckDue);
        EXPECT_EQ(r.a.point(4).lightState, lightReturned);
        EXPECT_EQ(r.a.point(4).recordState, recordAlarmDue);
        EXPECT_EQ(r.a.lineErrorArmedA, 0);
        EXPECT_EQ(r.a.lineErrorArmedB, 0);
        EXPECT_TRUE(r.h.events().empty());  // nothing painted, nothing sounded
        EXPECT_EQ(r.status(2), "░░░░");
    }
}

TEST(OperatorKeys, RResetsReturnedPointsAndSpeaksOnlyWithTheVoiceOn) {
    // The third number is the count of phonemes expected: R-EE-S-EH-T is five. The row with
    // voiceOn 2 expects silence, so the voice counts as on for the value 1 and not for just any
    // nonzero value.
    struct Case { uint8_t key; int voiceOn; size_t phonemes; } cases[] = {
        {'R', 1, Rig::phonemesOf("R-EE-S-EH-T").size()}, {'r', 1, 5}, {'R', 0, 0}, {'r', 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c.key)) + " voice " + std::to_string(c.voiceOn));
        Rig r;
        r.a.settings.voiceOn = static_cast<int16_t>(c.voiceOn);
        r.a.point(1).lightState = lightReturned;
        // A return record is still due here; the reset is expected to drop it along with the
        // light, leaving recordNone.
        r.a.point(1).recordState = recordReturnDue;
        r.a.point(2).lightState = lightReturned;
        r.a.point(2).inputActive = 1;  // its input is true again: not reset
        press(r, c.key);
        EXPECT_EQ(r.a.point(1).lightState, lightReset);
        EXPECT_EQ(r.a.point(1).recordState, recordNone);
        EXPECT_EQ(r.a.point(2).lightState, lightReturned);
        EXPECT_EQ(r.newPhonemes().size(), c.phonemes);
        EXPECT_TRUE(r.newTones().empty());
    }
}

// P and F: enabled only for a recording that was on at the start; they switch it back on, never off.
TEST(OperatorKeys, PAndFSwitchAFailedRecordingBackOn) {
    // "enabled" and "recording" are the state before the key, the last two what it should do.
    // Enabled with recording already 1 gives a buzz but no change on the screen; not enabled gives
    // neither sound nor change.
    struct Case {
        uint8_t key;
        bool printer;
        int enabled, recording;
        bool switchesOn, sounds;
    } cases[] = {
        {'P', true, 1, 0, true, true},   {'p', true, 1, 0, true, true},   {'P', true, 1, 1, false, true},
        {'P', true, 0, 0, false, false}, {'F', false, 1, 0, true, true},  {'f', false, 1, 0, true, true},
        {'F', false, 1, 1, false, true}, {'F', false, 0, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c.key)) + " enabled " + std::to_string(c.enabled) +
                     " recording " + std::to_string(c.recording));
        Rig r;
        // A reference into the rig's settings, so the check after the key reads the value the key
        // left there.
        int16_t& recording = c.printer ? r.a.settings.printerRecording : r.a.settings.fileRecording;
        (c.printer ? r.a.printerKeyEnabled : r.a.fileKeyEnabled) = static_cast<int16_t>(c.enabled);
        recording = static_cast<int16_t>(c.recording);
        r.a.settings.fileRecording = c.printer ? 0 : r.a.settings.fileRecording;  // the other one off
        r.a.settings.printerRecording = c.printer ? r.a.settings.printerRecording : 0;
        // The mode is derived from the two settings, so this must follow both assignments. With
        // the other recording off, the key should bring it to 3 for the printer alone or 2 for the
        // file alone.
        recomputeRecorderMode(r.a);
        const int letterX = c.printer ? 34 : 51;
        // 0xCE is 0x4E plus the blink bit 0x80, so a successful switch back shows as the same
        // yellow on red without blinking.
        r.h.screen().writeAt(letterX, 1, Text(1, c.printer ? 'P' : 'F'), 0xCE);  // blinking: failed
        r.h.screen().writeAt(63, 23, "  DISK ERROR    ", 0xCF);
        press(r, c.key);
        // The condition groups as (switchesOn || recording) ? 1 : 0, so 0 is expected just for the
        // rows where the key is not enabled.
        EXPECT_EQ(recording, c.switchesOn || c.recording ? 1 : 0);
        if (c.switchesOn) {
            EXPECT_EQ(r.note(), c.printer ? " Printer Reset  " : " File Reset     ");
            EXPECT_EQ(r.h.attr(63, 23), 0x4F);  // white on red
            EXPECT_EQ(r.h.attr(letterX, 1), 0x4E);  // yellow on red
            EXPECT_EQ(r.a.recorderMode, c.printer ? 3 : 2);
            EXPECT_EQ(r.newTones(), join({beep(), buzz()}));
            // Pressed again at once: only the buzz.
            r.mark();
            // The recording is on by now, so this press must behave like the table's rows with
            // recording 1. The mark before it keeps the first press's beep out of the comparison.
            press(r, c.key);
            EXPECT_EQ(r.newTones(), buzz());
        } else {
            // A key that switches nothing on must leave the failure note and the blinking letter
            // as they were, even when it buzzes.
            EXPECT_EQ(r.note(), "  DISK ERROR    ");
            EXPECT_EQ(r.h.attr(letterX, 1), 0xCE);
            EXPECT_EQ(r.newTones(), c.sounds ? buzz() : std::vector<int>{});
        }
    }
}

TEST(OperatorKeys, VTogglesTheVoiceAndSaysBothWordsEitherWay) {
    Rig r;
    r.a.voiceKeyEnabled = 1;
    r.a.settings.voiceOn = 1;
    press(r, 'V');
    EXPECT_EQ(r.a.settings.voiceOn, 0);
    EXPECT_EQ(r.note(), " VOICE OFF      ");
    EXPECT_EQ(r.h.attr(63, 23), 0x4C);  // light red on red
    // Switching off sounds the warble and then the buzz; switching back on, further down, sounds
    // the buzz alone.
    EXPECT_EQ(r.newTones(), join({warble(), buzz()}));
    auto off = Rig::phonemesOf("V-OH-EE-S");
    for (auto& p : Rig::phonemesOf("UH-F")) off.push_back(p);
    // Both words are expected although voiceOn is already 0 afterwards: V, OH, EE, S, then UH, F.
    // If the recordings cannot be told apart, each name becomes "#" and this compares the count of
    // six.
    EXPECT_EQ(r.newPhonemes(), off);
    // From now on no point number is spoken.
    r.mark();
    // Evaluating a point that has just gone active would normally speak its number; the mark above
    // keeps V's own words out of the check.
    r.a.point(4).inputActive = 1;
    evaluatePoint(r.a, 4);
    EXPECT_TRUE(r.newPhonemes().empty());

    r.mark();
    press(r, 'v');
    EXPECT_EQ(r.a.settings.voiceOn, 1);
    EXPECT_EQ(r.note(), " VOICE ON       ");
    EXPECT_EQ(r.h.attr(63, 23), 0x4C);
    EXPECT_EQ(r.newTones(), buzz());
    auto on = Rig::phonemesOf("V-OH-EE-S");
    for (auto& p : Rig::phonemesOf("AH-N")) on.push_back(p);
    EXPECT_EQ(r.newPhonemes(), on);

    // Not enabled: nothing at all.
    r.a.voiceKeyEnabled = 0;
    r.mark();
    press(r, 'V');
    EXPECT_EQ(r.a.settings.voiceOn, 1);
    EXPECT_EQ(r.note(), " VOICE ON       ");
    // An unchanged event count rules out tones and speech together.
    EXPECT_TRUE(r.h.events().size() == r.eventMark);
}

// The two words of V, either way, are 20 ms apart on the speaker's timeline.
TEST(OperatorKeys, VPausesTwentyMillisecondsBetweenItsWords) {
    Rig r;
    r.a.voiceKeyEnabled = 1;
    r.a.settings.voiceOn = 1;
    // The order of the words matters: the voice starts on, so the first V says UH-F and the
    // second, on the same rig, says AH-N.
    for (const char* second : {"UH-F", "AH-N"}) {
        SCOPED_TRACE(second);
        r.mark();
        press(r, 'V');
        auto words = test::spokenWords(r.h.events(), r.eventMark);
        // spokenWords joins samples that follow without a gap, so if the pause vanished there
        // would be one word. The assertion also guards the access to words[1].
        ASSERT_EQ(words.size(), 2u);
        EXPECT_EQ(words[0].phonemes, Rig::phonemesOf("V-OH-EE-S").size());
        EXPECT_EQ(words[1].phonemes, Rig::phonemesOf(second).size());
        EXPECT_NEAR(words[1].start - words[0].end, 20, 1e-6);
    }
}

TEST(OperatorKeys, CapitalXRedrawsTheSavedBoardOnlyWhileAllIsClear) {
    struct Case { uint8_t key; int allClear; bool redraws; } cases[] = {
        {'X', 1, true}, {'x', 1, false}, {'X', 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c.key)) + " allClear " + std::to_string(c.allClear));
        Rig r;
        r.a.windows.saveScreen(2);
        auto saved = r.h.screen().snapshot().cells;
        // This scribble makes the screen differ from the saved one, so equal cells after the key
        // mean that the board was redrawn, and unequal cells that the key was refused.
        r.h.screen().writeAt(10, 12, "XXXX", 0x1F);
        r.a.allClear = static_cast<int16_t>(c.allClear);
        press(r, c.key);
        EXPECT_EQ(r.h.screen().snapshot().cells == saved, c.redraws);
        EXPECT_EQ(r.newTones(), c.redraws ? warble() : std::vector<int>{});
    }
}

// X brings back the board as it stood at the start, then shows the recordings as they are now: a
// recording that failed during the run keeps its blinking letter and its note.
TEST(OperatorKeys, XAfterARecordingFailureShowsTheFailureAgain) {
    // p and f are the expected attributes of the letters at columns 34 and 51, 0xCE when that
    // recording has failed. When both fail, both letters blink but the shared note field shows the
    // disk error.
    struct Case {
        const char* what;
        bool printerFails = false, fileFails = false, fileBackOn = false;
        uint8_t p, f;
        const char* note;  // nullptr: the note of the saved board
    } cases[] = {
        {.what = "file fails", .fileFails = true, .p = 0x4E, .f = 0xCE, .note = "  DISK ERROR    "},
        {.what = "printer fails", .printerFails = true, .p = 0xCE, .f = 0x4E, .note = " PRINTER ERROR! "},
        {.what = "both fail", .printerFails = true, .fileFails = true, .p = 0xCE, .f = 0xCE, .note = "  DISK ERROR    "},
        {.what = "file fails, F switches it back on", .fileFails = true, .fileBackOn = true, .p = 0x4E, .f = 0x4E, .note = nullptr},
        {.what = "nothing fails", .p = 0x4E, .f = 0x4E, .note = nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        drawCommandBar(r.a);
        // The command bar and this note must be on the screen before saveScreen(2), because that
        // picture is what X brings back.
        r.h.screen().writeAt(63, 23, "  saved note    ", 0x4F);
        r.a.windows.saveScreen(2);
        if (c.fileFails) std::filesystem::remove(r.h.folder.file("EVENT.DAT"));
        if (c.printerFails) r.h.printer().results.push_back(159);
        // The failures above are just prepared; they come out when evaluatePoint records the alarm
        // of point 3.
        r.a.point(3).inputActive = 1;
        evaluatePoint(r.a, 3);
        if (c.fileBackOn) {
            // The file has to exist again before F is pressed. With the recording back on, X is
            // expected to show the saved note and not the one F wrote.
            r.h.folder.write("EVENT.DAT", "");
            press(r, 'F');
        }
        // Set by hand although point 3 has just gone active, because X does nothing while allClear
        // is 0.
        r.a.allClear = 1;
        press(r, 'X');
        EXPECT_EQ(r.h.text(34, 1, 1), "P");
        EXPECT_EQ(r.h.attr(34, 1), c.p);
        EXPECT_EQ(r.h.text(51, 1, 1), "F");
        EXPECT_EQ(r.h.attr(51, 1), c.f);
        EXPECT_EQ(r.note(), c.note ? c.note : "  saved note    ");
        EXPECT_EQ(r.h.attr(63, 23), c.note ? 0xCF : 0x4F);
        EXPECT_EQ(r.status(3), "░░░░");  // the rest is the saved board
    }
}

// X brings back the start board; a voice switched off since then is shown off again, below a
// recording's failure, which outranks it in the shared field.
TEST(OperatorKeys, XAfterTheVoiceWasSwitchedOffShowsItOff) {
    struct Case {
        const char* what;
        int voiceAtStart;
        const char* keys;  // pressed before X
        bool fileFails = false;
        const char* note;
        uint8_t attr;
    } cases[] = {
        {.what = "V switched it off", .voiceAtStart = 1, .keys = "V", .note = " VOICE OFF      ", .attr = 0x4C},
        {.what = "V twice: on again", .voiceAtStart = 1, .keys = "VV", .note = "  saved note    ", .attr = 0x4F},
        {.what = "voice off from the start: V does nothing", .voiceAtStart = 0, .keys = "V", .note = "  saved note    ", .attr = 0x4F},
        {.what = "off, then the file failed", .voiceAtStart = 1, .keys = "V", .fileFails = true, .note = "  DISK ERROR    ", .attr = 0xCF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        r.a.settings.voiceOn = static_cast<int16_t>(c.voiceAtStart);
        // The key is enabled just when the voice was on at the start, which is why V changes
        // nothing in the third row.
        r.a.voiceKeyEnabled = static_cast<int16_t>(c.voiceAtStart);
        drawCommandBar(r.a);
        r.h.screen().writeAt(63, 23, "  saved note    ", 0x4F);
        r.a.windows.saveScreen(2);
        // Each key is pressed and drained by itself. Pushed together, the second V of "VV" would
        // be discarded as typed ahead, and the voice would stay off.
        for (const char* k = c.keys; *k; ++k) press(r, static_cast<uint8_t>(*k));
        if (c.fileFails) {
            std::filesystem::remove(r.h.folder.file("EVENT.DAT"));
            // The alarm makes the board record to the missing file after the voice is already off,
            // so both conditions compete for the note field.
            r.a.point(3).inputActive = 1;
            evaluatePoint(r.a, 3);
        }
        r.a.allClear = 1;
        press(r, 'X');
        EXPECT_EQ(r.note(), c.note);
        EXPECT_EQ(r.h.attr(63, 23), c.attr);
        // keys[1] is the terminating zero for "V" and a letter for "VV". Two presses must bring
        // back the starting value; one press must leave 0, which also holds for the row that
        // started at 0.
        EXPECT_EQ(r.a.settings.voiceOn, c.keys[1] ? c.voiceAtStart : 0);
    }
}

TEST(OperatorKeys, QShowsTheExitScreenOnlyWhileAllIsClear) {
    for (uint8_t k : {'Q', 'q'}) {
        // The same number serves as input and as expected result: quitRequested must equal
        // allClear, and the 37 characters of the first row must match exactly when it is 1.
        for (int clear : {0, 1}) {
            Rig r;
            r.a.allClear = static_cast<int16_t>(clear);
            press(r, k);
            EXPECT_EQ(r.a.quitRequested, clear);
            EXPECT_EQ(r.h.text(1, 1, 37) == "Thanks for Using The V.E.X.  Ver. 1.1", clear == 1);
        }
    }
}

TEST(OperatorKeys, DownArrowActsAsPAfterItsZero) {
    Rig r;
    r.a.printerKeyEnabled = 1;
    r.a.settings.printerRecording = 0;
    // This alarm is the detector for the typed "AA": had either A got through, the light would
    // have become acknowledged.
    r.a.point(3).lightState = lightAlarm;
    // The arrow arrives as a zero followed by its scan code, 80, which is also the character code
    // of 'P'. That is how an arrow ends up as a letter command.
    r.key(0, key::scanDown);
    r.keys("AA");  // typed behind the arrow: discarded by the flush after the 0
    drainKeys(r.a);
    EXPECT_EQ(r.a.lastKey, 'P');  // the scan code, held back past the flush, handled as "P"
    EXPECT_EQ(r.a.settings.printerRecording, 1);
    EXPECT_EQ(r.note(), " Printer Reset  ");
    EXPECT_EQ(r.a.point(3).lightState, lightAlarm);
    EXPECT_TRUE(r.h.pf.keyboard->bufferEmpty());
}

TEST(OperatorKeys, UpArrowNamesNoCommand) {
    Rig r;
    r.a.point(3).lightState = lightAlarm;
    // The scan code of the up arrow is 72, the character code of 'H'. It is taken as lastKey but
    // matches no command, so nothing sounds and the alarm stays.
    r.key(0, key::scanUp);
    drainKeys(r.a);
    EXPECT_EQ(r.a.lastKey, 'H');
    EXPECT_TRUE(r.h.events().empty());
    EXPECT_EQ(r.a.point(3).lightState, lightAlarm);
}

TEST(OperatorKeys, KeysTypedAheadOfACommandAreDiscarded) {
    Rig r;
    r.a.voiceKeyEnabled = 1;
    r.a.settings.voiceOn = 1;
    // Points 3 and 5 are set so that a stray A or R would show: A would acknowledge the alarm, R
    // would reset the returned point.
    r.a.point(3).lightState = lightAlarm;
    r.a.point(5).lightState = lightReturned;
    // V is carried out and the three keys behind it are thrown away, leaving the buffer empty.
    r.keys("VAR5");
    drainKeys(r.a);
    EXPECT_EQ(r.a.lastKey, 'V');
    EXPECT_EQ(r.a.settings.voiceOn, 0);
    EXPECT_EQ(r.a.point(3).lightState, lightAlarm);
    EXPECT_EQ(r.a.point(5).lightState, lightReturned);
    EXPECT_TRUE(r.h.pf.keyboard->bufferEmpty());
}

}  // namespace
}  // namespace vex

namespace vex {
namespace {

// With VEX_UNATTENDED a wait before monitoring goes on by itself after its seconds, counting them down
// in the window's bottom edge; a key, even an extended one, ends it at once; without it, Enter does.
TEST(WaitToGoOn, UnattendedGoesOnAfterItsSecondsOrAtTheFirstKey) {
    // The count shows seconds still to go, rounded up: after 1500 of 3000 ms it reads 2, after 200
    // ms still 3, and it ends on 1. From ten seconds the number takes two places, so one dash
    // gives way and the edge keeps its 11 cells.
    struct Case {
        const char* name;
        int seconds;
        const char* keys;
        double waitedMs;
        const char* edge;   // the bottom edge from column 60 when the wait ended
        char keyLeft;       // the key that still waits afterwards, 0 for none
    };
    const Case cases[] = {
        {"on by itself", 3, "", 3000, "──── 1 s ─╜", 0},
        {"a key at once", 3, "{wait 1500}x", 1500, "──── 2 s ─╜", 0},
        // Both of its bytes are taken: what waits next is the y, not F1's scan code.
        {"an extended key is one key", 3, "{wait 200}{f1}y", 200, "──── 3 s ─╜", 'y'},
        {"ten seconds", 10, "", 10000, "───  1 s ─╜", 0},
        {"off: Enter", 0, "{wait 20000}ab{enter}", 20000, "──────────╜", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Harness h(c.keys);
        h.typist().setEndWhenDone(false);
        Annunciator& a = *h.a;
        // Zero turns the unattended mode off. In that row a and b must not end the wait; had a
        // done so, b would still be in the buffer when it is checked below.
        h.pf.unattendedSeconds = c.seconds;
        // The window spans columns 10 to 70 with its bottom edge on row 15, so the 11 cells read
        // from column 60 end at the corner.
        a.windows.openWindow(10, 10, 70, 15, 0, 15, Frame::doubleVertical, false);
        a.screen.gotoXY(12, 12);
        // Taken after the window is open, so that the time measured covers the wait alone.
        const double start = a.clock.nowMs();
        waitToGoOn(a);
        EXPECT_NEAR(a.clock.nowMs() - start, c.waitedMs, 2.0);
        EXPECT_EQ(h.text(60, 15, 11), c.edge);
        // Column 65 holds the last digit of the count and column 70 the corner, so this shows that
        // the number is written in the frame's own attribute.
        EXPECT_EQ(h.screen().cell(65, 15).attr, h.screen().cell(70, 15).attr);  // the frame's colours
        EXPECT_EQ(a.keyboard.keyPressed(0), c.keyLeft != 0);
        if (c.keyLeft) {
            EXPECT_EQ(a.keyboard.readKey(), c.keyLeft);
        }
        a.windows.closeWindow();
    }
}

}  // namespace
}  // namespace vex
