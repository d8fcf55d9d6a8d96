#include "setup/legends.hpp"

#include <string_view>
#include <vector>

#include "setup/legend_dat.hpp"
#include "state/status_board.hpp"
#include "sound/effects.hpp"
#include "sound/speech.hpp"
#include "state/annunciator.hpp"
#include "state/waits.hpp"

namespace vex {
namespace {

// Point 8 has to stay the last one written, because loadLegends waits for its key with the cursor
// left there.
void showLegends(Annunciator& a) {
    for (int i = 1; i <= 8; ++i) {
        const AlarmPoint& p = a.point(i);
        a.screen.textColor(lightBlue);
        a.screen.textBackground(black);
        a.screen.gotoXY(p.position.legendColumn(), p.position.row);
        a.screen.write(p.legend);
    }
}

constexpr std::string_view kEditorBanner =
    "  The V.E.X.  Legends for the Eight Alarm Points  *  The V.E.X. Makers        ";
// Written from column 2, 78 characters end at column 79, which leaves the last cell of row 25
// untouched.
static_assert(kEditorBanner.size() == 78);

// Each point's request, word by word; a number is a pause in ms before the next word.
struct Word {
    const char* phonemes;
    int pauseAfter;
};
const std::vector<Word>& legendRequest(int point) {
    // Entry 0 is empty so that points 1 to 8 index directly; the index is not checked. The table
    // is static, so the returned reference stays valid after the call.
    static const std::vector<Word> requests[9] = {
        {},
        {{"P-UH-L-EE-Z", 100}, {"EH-N-T-R", 200}, {"L-EH-J-IH-N", 0}, {"Wh-UH-N", 0}},
        {{"N-AH-W", 100}, {"EH-N-T-R", 0}, {"L-EH-J-IH-N", 0}, {"T-OO", 0}},
        {{"EH-N-T-R", 0}, {"L-EH-J-IH-N", 0}, {"Th-R-EE", 0}},
        {{"n-eh-k-s-t", 100}, {"L-EH-J-IH-N", 0}, {"F-OH-R", 0}},
        {{"L-EH-J-IH-N", 0}, {"F-ah-EE-V", 0}},
        {{"N-AH-W", 100}, {"L-EH-J-IH-N", 0}, {"S-IH-K-S", 0}},
        {{"n-eh-k-s-t", 100}, {"L-EH-J-IH-N", 0}, {"S-EH-V-EH-N", 0}},
        {{"L-eh-S-T", 100}, {"B-UH-T", 0}, {"N-AH-T", 100}, {"L-EE-S-T", 200}, {"L-EH-J-IH-N", 0}, {"A-EE-T", 0}},
    };
    return requests[point];
}

void showLegendSaveError(Annunciator& a) {
    Screen& s = a.screen;
    s.textColor(black);
    s.clrScr();
    a.windows.growBox(1, 1, 44, 6, red, 15, Frame::doubleHorizontal);
    s.writeIn(2, 2, " *** Can NOT SAVE  LEGEND.DAT File ***   ", black, lightGrey);
    buzzCue(a.sound);
    buzzCue(a.sound);
    s.textColor(red + 16);
    s.gotoXY(2, 3);
    s.write(" >>>>>>* DISK ERROR HAS OCURRED *<<<<<   ");
    s.textColor(blue);
    s.gotoXY(2, 4);
    s.write(" Check or REPLACE Disk, Press ENTER to   ");
    s.gotoXY(2, 5);
    s.write(" Return to Options Menu, < PRESS ENTER > ");
    speak(a.sound, "D-IH-S-K");
    speak(a.sound, "EH-R-oh-R");
    flushKeyboard(a);
    conLowEffect(a.sound);
    waitForEnter(a);
    beepCue(a.sound);
}

}  // namespace


void legendPrompt(Annunciator& a) {
    Screen& s = a.screen;
    s.writeIn(4, 19, "    Legend :", black, red);
    s.writeIn(34, 19, " 18 Characters MAX", black, red);
    // The blanks wipe the previous answer. They fill columns 16 to 33, exactly between the label,
    // which ends at 15, and the note, which starts at 34.
    s.writeIn(16, 19, Text(18, ' '), black, lightGrey);
}

void editLegends(Annunciator& a) {
    Files& files = *a.pf.files;
    // The old file stays until the new one is complete; a folder that cannot take it is found here,
    // before anything is asked.
    if (checkLegendDatWritable(files) != 0) {
        showLegendSaveError(a);
        return;
    }
    Screen& s = a.screen;
    a.windows.hideCursor();
    warbleCue(a.sound);
    drawBoard(a);
    s.writeIn(2, 25, Text(kEditorBanner), yellow, red);
    a.windows.growBox(2, 18, 79, 23, yellow, red, Frame::single);

    Legends typed;
    for (int i = 1; i <= 8; ++i) {
        legendPrompt(a);
        flushKeyboard(a);
        for (const Word& w : legendRequest(i)) {
            speak(a.sound, w.phonemes);
            a.clock.delay(w.pauseAfter);
        }
        s.gotoXY(16, 19);
        flushKeyboard(a);
        // The cursor shows while the field takes keys, and only then: keys typed during the spoken
        // request are dropped. Only the field's characters are kept; the rest would be echoed over the box.
        s.setCursorShape(CursorShape::underline);
        typed[static_cast<size_t>(i)] = a.keyboard.readLine(s, 255, kLegendLength).substr(0, kLegendLength);
        a.windows.hideCursor();
        const CellPosition& at = a.point(i).position;
        s.writeIn(at.legendColumn(), at.row, typed[static_cast<size_t>(i)], lightGreen, black);
        a.clock.delay(1000);
    }
    // A full disk shows only now; the operator is told rather than the legends silently lost.
    if (writeLegendDat(files, typed) != 0) showLegendSaveError(a);
}

const std::array<Text, 9>& defaultLegends() {
    // The longest entries, such as "Choice of Sequence", have 18 characters, the width of the
    // editor's field.
    static const std::array<Text, 9> legends = {
        "", "The V.E.X. by", "V.E.X. Developers", "Choice of Audio", "3 Visual Lights", "Choice of Sequence",
        "Voice Option", "8 Input Monitoring", "Event Recorder",
    };
    return legends;
}

void loadLegends(Annunciator& a) {
    Legends read;
    if (readLegendDat(*a.pf.files, read) == 0) {
        for (int i = 1; i <= 8; ++i) a.point(i).legend = read[static_cast<size_t>(i)];
        showLegends(a);
        return;
    }
    Screen& s = a.screen;
    a.windows.openWindow(1, 1, 51, 5, 14, 4, Frame::doubleHorizontal);
    conLowEffect(a.sound);
    s.textColor(yellow);
    s.textBackground(red);
    s.gotoXY(2, 2);
    s.write(" << Disk ERROR >> Can NOT Read LEGEND.DAT File.. ");
    s.gotoXY(2, 3);
    s.write(" Using DEFAULT Legends.......................... ");
    s.gotoXY(2, 4);
    s.write("               *** PRESS ENTER ***               ");
    for (int i = 1; i <= 8; ++i) a.point(i).legend = defaultLegends()[static_cast<size_t>(i)];
    showLegends(a);
    waitToGoOn(a);  // the cursor stands after legend 8, outside the notice: nothing is echoed
    a.clock.delay(50);
    a.windows.closeWindow();
}

}  // namespace vex
