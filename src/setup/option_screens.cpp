/*
 * Draws the set-up menu's full-screen option pages and turns one key on each into values in the
 * annunciator's settings. The screens share one path: drawPage opens a window and prints the rows,
 * one key is read, a small table or a letter test picks the values, and the window is closed. A
 * key that matches no letter changes nothing and still leaves the page, so the earlier choice
 * stands. The choices are only held in memory here; nothing in these functions writes them to
 * disk.
 */
#include "setup/option_screens.hpp"

#include <string_view>
#include <vector>

#include "sound/effects.hpp"
#include "sound/speech.hpp"
#include "state/annunciator.hpp"
#include "state/waits.hpp"

namespace vex {
namespace {

constexpr std::string_view kBanner =
    " The V.E.X.  8 Point Alarm Annunciator  *  Set-up Options  *  The V.E.X. Makers";
// Written from column 1 of row 25, 79 characters stop one short of the edge; an 80th in the bottom
// right corner could make the console wrap and scroll the page.
static_assert(kBanner.size() == 79);

// One line of a page. `column` counts from 1, so column 6 gives five leading spaces.
struct Row {
    int column;  // 0: an empty row
    std::string_view text;
};
using Rows = std::vector<Row>;  // rows 1 to 14 in order

// Rows 1 to 14 as 80-character console lines written one after another; `lastLength` makes the
// final line longer, so its spaces run on into row 15.
void drawPage(Annunciator& a, const Rows& rows, size_t lastLength = 80) {
    Screen& s = a.screen;
    // Each screen closes this window itself with closeWindow, so a new way out of a screen has to
    // pass that call too.
    a.windows.openWindow(1, 1, 80, 25, blue, lightGrey, Frame::none);
    s.textColor(blue);
    s.textBackground(lightGrey);
    // The colours are set first because the clear fills the page with the current background.
    s.clrScr();
    a.windows.hideCursor();
    s.gotoXY(1, 1);
    for (size_t i = 0; i < rows.size(); ++i) {
        // With 14 rows, i = 0 is the title in red, i = 13 the prompt in black, and those between
        // are blue.
        s.textColor(i == 0 ? red : i + 1 == rows.size() ? black : blue);
        // An empty row is told apart first: for column 0, `column - 1` would become a huge
        // unsigned count of spaces.
        Text line = rows[i].column == 0 ? Text() : Text(static_cast<size_t>(rows[i].column - 1), ' ') + Text(rows[i].text);
        size_t length = i + 1 == rows.size() ? lastLength : 80;
        // A line of exactly 80 characters carries the cursor to the next row by itself, so no line
        // ends are written. A 70-character text at column 6 is 75 long and gets 5 spaces; a line
        // over 80 is not cut and would shift the rows below it.
        if (line.size() < length) line += Text(length - line.size(), ' ');
        s.write(line);
    }
    // Keys pressed while the page was being drawn are dropped, so they cannot answer it unseen.
    flushKeyboard(a);
    s.textColor(red);
    s.gotoXY(1, 25);
    s.write(Text(kBanner));
}

// Takes either case of a letter, which must be given as a capital: 'D' is 68 and the distance to
// small letters is 32, so 68 and 100 both match.
bool is(uint8_t key, char letter) { return key == static_cast<uint8_t>(letter) || key == letter + ('a' - 'A'); }

const Rows& soundRows(bool alarm) {
    static const Rows alarmRows = {
        {6, "***************************  ALARM SOUND STYLE  **********************"},
        {6, "The ALARM SOUND STYLE is simple \"What does the sound , sound like!\"."},
        {6, "This you will have to try out until you find one you like."},
        {6, "The Following Modes are available. Please Choose by Letter your Choice"},
        {0, ""},
        {5, "(D) (DRILL STYLE)"},
        {5, "(C) (CON-LOW)"},
        {5, "(E) (EXTRA)"},
        {5, "(M) (MACH)"},
        {5, "(H) (HAVIC)"},
        {5, "(N) (NONE)"},
        {0, ""},
        {0, ""},
        {6, "Please choose your Choice of Audio (D,C,E,M,H,or N)"},
    };
    // The reset page is a copy made on first use, so both pages offer the same letters. Rows 0 and
    // 1 are replaced by position; a row inserted above them in alarmRows needs the same shift
    // here.
    static const Rows resetRows = [] {
        Rows r = alarmRows;
        r[0].text = "***************************  RESET SOUND STYLE  **********************";
        r[1].text = "The RESET SOUND STYLE is simple \"What does the sound , sound like!\".";
        return r;
    }();
    return alarm ? alarmRows : resetRows;
}

// The sample is played before the style is stored; N stores no sound.
void soundScreen(Annunciator& a, bool alarm) {
    drawPage(a, soundRows(alarm));
    uint8_t k = a.keyboard.readKey();
    struct Choice {
        char letter;
        void (*sample)(Sound&);
        int16_t style;
    };
    // The last number is what the settings keep, 0 meaning no sound. N's null sample is tested
    // before the call.
    static constexpr Choice kChoices[] = {{'D', drillEffect, 1}, {'C', conLowEffect, 2}, {'E', extraEffect, 3},
                                          {'M', machEffect, 4},  {'H', havicEffect, 5},  {'N', nullptr, 0}};
    // The letters differ, so at most one entry matches and the loop needs no break.
    for (const auto& c : kChoices) {
        if (!is(k, c.letter)) continue;
        if (c.sample) c.sample(a.sound);
        (alarm ? a.settings.alarmSoundStyle : a.settings.resetSoundStyle) = c.style;
    }
    a.windows.closeWindow();
}

}  // namespace

void recorderModeScreen(Annunciator& a) {
    static const Rows rows = {
        {6, "*************************** EVENT RECORDER MODE **********************"},
        {6, "The EVENT RECORDER MODE is the MODE in which The V.E.X.  records the"},
        {6, "events(ALARMS)."},
        {6, "The Following Modes are available. Please Choose by Letter your Choice."},
        {0, ""},
        {5, "(P) (PRINTER MODE)--All ALARMS are recorded to the Printer(LPT1:) at"},
        {25, "Time of the ALARM.The TIME,DATE,LEGEND,STATUS are"},
        {25, "RECORDED."},
        {5, "(F) (FILE MODE)-----Same as PRINTER MODE except all info RECORDED to"},
        {25, "file.(EVENT.DAT) for Latter retrival."},
        {5, "(C) (COMBO MODE)----BOTH PRINTER and FILE MODE are executed."},
        {5, "(N) (NO MODE)-------No RECORDER MODE executed."},
        {0, ""},
        {6, "Please choose your Choice of MODE (P,F,C,or N)"},
    };
    drawPage(a, rows);
    uint8_t k = a.keyboard.readKey();
    struct Choice {
        char letter;
        int16_t printer, file;
    };
    // Two flags make up the four modes and are stored together: F gives printer 0 and file 1, C
    // gives 1 to both, so nothing of an earlier mode is left behind.
    static constexpr Choice kChoices[] = {{'P', 1, 0}, {'F', 0, 1}, {'C', 1, 1}, {'N', 0, 0}};
    for (const auto& c : kChoices) {
        if (!is(k, c.letter)) continue;
        a.settings.printerRecording = c.printer;
        a.settings.fileRecording = c.file;
    }
    a.windows.closeWindow();
}

void voiceScreen(Annunciator& a) {
    static const Rows rows = {
        {6, "****************************** VOICE ALARM ***************************"},
        {6, "AUDIO comes in the form of two ways. FIRST, you must choose whether or"},
        {6, "not you wish to have VOICE Annunciation for Alarm. SECOND, you must"},
        {6, "Choose the style of audio sound of alarm. Choose by Letter your Choice."},
        {0, ""},
        {5, "(V) (VOICE)----Choosing (V) allows Voice Annunciation for Alarm."},
        {20, "(in the form of verbal ONE,TWO,THREE.....EIGHT)"},
        {0, ""},
        {5, "(N) (NO VOICE)-Choosing (N) Turns off Voice Option."},
        {0, ""},
        {5, "(PLEASE NOTE: You May have both Voice and Audio)"},
        {0, ""},
        {0, ""},
        {6, "Please choose your Choice of MODE (V or N)"},
    };
    drawPage(a, rows);
    speak(a.sound, "V-OH-EE-S");
    uint8_t k = a.keyboard.readKey();
    // The setting is stored before the spoken confirmation; a key other than V or N is met with
    // silence and leaves voiceOn alone.
    if (is(k, 'V')) {
        a.settings.voiceOn = 1;
        speak(a.sound, "V-OH-EE-S");
        speak(a.sound, "AH-N");
    }
    if (is(k, 'N')) {
        a.settings.voiceOn = 0;
        speak(a.sound, "V-OH-EE-S");
        speak(a.sound, "UH-F");
    }
    a.windows.closeWindow();
}

// The flag picks both the page's wording and the setting that receives the style.
void alarmSoundScreen(Annunciator& a) { soundScreen(a, true); }
void resetSoundScreen(Annunciator& a) { soundScreen(a, false); }

void sequenceScreen(Annunciator& a) {
    static const Rows rows = {
        {6, "***************************  SEQUENCE OF ALARM  **********************"},
        {6, "The SEQUENCE OF ALARM is how the lights for the points react when an"},
        {6, "alarm point turns true."},
        {6, "The Following Modes are available. Please Choose by Letter your Choice"},
        {0, ""},
        {5, "(F) (FULL ALARM)---Alarm Flash Red, Return to Normal Flash Yellow."},
        {5, "(A) (ALARM FLASH)--Alarm Flash Red, Auto Reset to Normal."},
        {5, "(S) (STATUS)-------ON Red OFF Green.(ON/OFF INDICATOR,NO FLASH"},
        {0, ""},
        {0, ""},
        {0, ""},
        {0, ""},
        {0, ""},
        {6, "Please choose your Choice of SEQUENCE (F,A,or S)"},
    };
    // The prompt is padded to 83 instead of 80, so its last three spaces fall in row 15.
    drawPage(a, rows, 83);
    uint8_t k = a.keyboard.readKey();
    struct Choice {
        char letter;
        int16_t autoAcknowledge, autoReset;
    };
    // F leaves both automatic steps off, A turns on the reset alone, and S turns on both, which
    // goes with the page's plain on/off indicator without flashing.
    static constexpr Choice kChoices[] = {{'F', 0, 0}, {'A', 0, 1}, {'S', 1, 1}};
    for (const auto& c : kChoices) {
        if (!is(k, c.letter)) continue;
        a.settings.autoAcknowledge = c.autoAcknowledge;
        a.settings.autoReset = c.autoReset;
    }
    a.windows.closeWindow();
}

}  // namespace vex
