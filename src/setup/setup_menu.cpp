/*
 * Runs the one-key set-up menu and saves the settings when the operator quits. runSetupMenu draws
 * the menu, keeps a copy in a screen slot and loops on keys, handing them to the option pages, the
 * legend editor or the How-To page. The option pages change settings in memory, while the legend
 * editor writes its own file at once. Only Q can end the loop, and only when saveFromMenu reports
 * success; after a failed save the menu returns from the slot with the choices still in memory.
 */
#include "setup/setup_menu.hpp"

#include <string_view>

#include "state/run_switches.hpp"
#include "setup/legends.hpp"
#include "setup/option_screens.hpp"
#include "sound/effects.hpp"
#include "sound/speech.hpp"
#include "state/annunciator.hpp"
#include "state/waits.hpp"
#include "state/setup_dat.hpp"

namespace vex {
namespace {

// The slot must hold the menu before anything restores it: both a failed save and the return from
// the legend editor draw from it.
constexpr int kMenuSlot = 2;

constexpr std::string_view kBanner =
    "  The V.E.X.  Eight Point Alarm Annunciator  *  SET-UP  *  The V.E.X. Makers  ";
// From column 2, 78 characters end at column 79, which leaves the border cells at columns 1 and 80
// standing.
static_assert(kBanner.size() == 78);

// The text passes through cp because the source is UTF-8 and the title's box lines are not plain
// ASCII.
void say(Screen& s, int x, int y, std::string_view utf8) {
    s.gotoXY(x, y);
    s.write(cp(utf8));
}

// The disk-error box of a failed save, in whatever colours the screens before it left.
void showSaveError(Annunciator& a) {
    Screen& s = a.screen;
    a.windows.growBox(1, 1, 45, 4, red, 15, Frame::doubleHorizontal);
    buzzCue(a.sound);
    buzzCue(a.sound);
    say(s, 2, 2, " Disk ERROR, Can NOT Create SETUP.DAT File ");
    say(s, 2, 3, " PRESS ENTER To RETURN To Options MENU.... ");
    speak(a.sound, "D-IH-S-K");
    speak(a.sound, "EH-R-oh-R");
    // Keys pressed during the buzzes and the spoken words are dropped, so an early ENTER cannot
    // dismiss the notice.
    flushKeyboard(a);
    waitForEnter(a);
    a.clock.delay(50);
    // The saving box may have blacked out the whole screen by now, so the full menu is brought
    // back, not just the area under this box.
    a.windows.restoreScreen(kMenuSlot, Slide::upFromBottom);
    conLowEffect(a.sound);
    flushKeyboard(a);
}

// SETUP.DAT is replaced in one step, so the saving box goes up once the file is known to be
// writable and the outcome follows the write; a write that fails after the box is still an error.
bool saveFromMenu(Annunciator& a) {
    Screen& s = a.screen;
    if (a.pf.files->writeCheck("SETUP.DAT") != 0) {
        showSaveError(a);
        return false;
    }
    // Kept for the error box, whose texts set no colours of their own: after the black on black
    // below they could not be read.
    uint8_t colours = s.textAttr();
    a.windows.growBox(1, 1, 80, 25, black, black, Frame::none);
    a.windows.growBox(1, 1, 22, 3, black, 15, Frame::doubleHorizontal);
    a.windows.hideCursor();
    s.writeIn(2, 2, " Saving Data....... ", black + 16, lightGrey);
    warbleCue(a.sound);
    s.textColor(black);
    s.textBackground(black);
    const SaveResult saved = saveSettings(a);
    // Only notSaved is a failure. With savedLogKept the settings are stored, so the menu still
    // ends, with one more line about the event log.
    if (saved == SaveResult::notSaved) {
        s.setTextAttr(colours);
        showSaveError(a);
        return false;
    }
    a.clock.delay(50);
    s.clrScr();
    s.writeLn();
    s.writeLn();
    s.textColor(yellow);
    s.textBackground(black);
    s.write("All Options Set and Saved");
    s.writeLn();
    if (saved == SaveResult::savedLogKept) {
        s.textColor(lightRed);
        s.write("EVENT.DAT Kept As It Was: Can NOT Add It To EVENT.BAK");
        s.writeLn();
        s.textColor(yellow);
    }
    return true;
}

}  // namespace

// Builds the picture from back to front. The black box at columns 27 to 55, rows 6 to 21 lies one
// cell right of and below the blue one at 26 to 54, 5 to 20, so a strip at column 55 and row 21
// shows as its shadow.
void drawSetupMenu(Annunciator& a) {
    Screen& s = a.screen;
    WindowKit& w = a.windows;
    w.fill(1, 1, 80, 25, 0xB1, yellow, red);
    w.fill(2, 2, 79, 24, 0xB0, red, yellow);
    s.writeIn(2, 25, Text(kBanner), yellow, red);
    w.growBox(27, 6, 55, 21, black, black, Frame::none);
    w.growBox(26, 5, 54, 20, white, blue, Frame::doubleHorizontal);
    s.textColor(yellow);
    s.textBackground(blue);
    say(s, 32, 7, "╔═════════════╗");
    say(s, 32, 8, "║ SET-UP MENU ║");
    say(s, 32, 9, "╚═════════════╝");
    s.textColor(white);
    constexpr std::string_view kChoices[8] = {
        "(H) How To Set-up         ", "(L) Legends for Alarm     ", "(S) Sequence for Alarms   ",
        "(A) Audio Types for Alarms", "(E) Event Recorder Mode   ", "(F) <<< FUTURE >>>        ",
        "(Q) Quit Setup Menu       ", "                          ",
    };
    for (int i = 0; i < 8; ++i) say(s, 28, 11 + i, kChoices[i]);
    // Adding 16 to a text colour makes it blink, which draws the eye to How To first.
    s.textColor(yellow + 16);
    say(s, 29, 11, "H");
    s.textColor(yellow);
    // The substring is the letter between the brackets, written again in yellow at column 29, one
    // right of where its row starts. The blank eighth row is left out.
    for (int i = 1; i < 7; ++i) say(s, 29, 11 + i, kChoices[i].substr(1, 1));
    s.textColor(white);
    say(s, 28, 19, "  Choose(H,L,S,A,E,or Q)  ");
}

void showHowTo(Annunciator& a) {
    Screen& s = a.screen;
    a.windows.openWindow(1, 1, 80, 25, black, black, Frame::none);
    s.textColor(green);
    s.textBackground(black);
    struct Line {
        int row;
        std::string_view text;
    };
    constexpr Line kLines[] = {
        {2, "FIRST,Create Legends for each Alarm Point.    (L)"},
        {3, "SECOND,Select the Sequence that Lights Flash. (S)"},
        {4, "THIRD,Select Voice option and Alarm sounds.   (A)"},
        {5, "FORTH,Select Event Recorder Mode.             (E)"},
        {6, "LAST,Quit Menu                                (Q)"},
        {9, "To Test your Menu Selections, RUN the DEMO MODE to see if your"},
        {10, "Selections are what you require for your needs.               "},
        {12, "PLEASE NOTE:"},
        {13, "Using Voice,Event to Printer,and Event to disk, ALL"},
        {14, "increase response time of alarm points.            "},
    };
    for (const auto& l : kLines) say(s, 2, l.row, l.text);
    waitForEnter(a);
    a.windows.closeWindow();
    // Leftover keys would otherwise be taken as menu choices.
    flushKeyboard(a);
}

void runSetupMenu(Annunciator& a) {
    bool saved = false;
    drawSetupMenu(a);
    a.windows.saveScreen(kMenuSlot);
    while (!saved) {
        switch (a.keyboard.readKey()) {
            case 'H': case 'h':
                beepCue(a.sound);
                showHowTo(a);
                break;
            case 'L': case 'l':
                beepCue(a.sound);
                editLegends(a);
                conLowEffect(a.sound);
                flushKeyboard(a);
                // The editor draws over the screen without opening a window, so the menu has to
                // come from the slot; the option pages close their own windows instead.
                a.windows.restoreScreen(kMenuSlot, Slide::fromLeft);
                break;
            case 'S': case 's':
                beepCue(a.sound);
                sequenceScreen(a);
                drillEffect(a.sound);
                flushKeyboard(a);
                break;
            case 'A': case 'a':
                beepCue(a.sound);
                // One key leads through three pages in turn, and the flushes between them keep a
                // key meant for one page from answering the next.
                voiceScreen(a);
                extraEffect(a.sound);
                flushKeyboard(a);
                alarmSoundScreen(a);
                flushKeyboard(a);
                resetSoundScreen(a);
                flushKeyboard(a);
                break;
            case 'E': case 'e':
                beepCue(a.sound);
                recorderModeScreen(a);
                havicEffect(a.sound);
                flushKeyboard(a);
                break;
            case 'F': case 'f':
                buzzCue(a.sound);
                buzzCue(a.sound);
                break;
            case 'Q': case 'q':
                beepCue(a.sound);
                // On false the loop goes on, and showSaveError has already put the menu back.
                saved = saveFromMenu(a);
                extraEffect(a.sound);
                break;
            default:
                break;
        }
    }
}

}  // namespace vex
