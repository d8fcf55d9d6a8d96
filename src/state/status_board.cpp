/*
 * Paints the monitor's fixed picture by writing text at 1-based column and row positions, in the
 * colours last set on the shared screen. Later writes overpaint earlier ones, so order matters:
 * the board begins by filling all 80 by 25 cells, and the command bar and key box must therefore
 * be drawn after it.
 */
#include "state/status_board.hpp"

#include <string_view>

#include "state/annunciator.hpp"

namespace vex {
namespace {

constexpr std::string_view kBannerLine =
    "  The V.E.X.  Eight Point Alarm Annunciator  Ver 1.1   (C) The V.E.X. Makers  ";
// Written from column 2, 78 characters end at column 79, leaving one background cell at each end
// of row 25.
static_assert(kBannerLine.size() == 78);

Text pointLine(char left, char right) {
    // After cp each box character is one byte, so indexes count cells: 3 and 41 are the digit
    // places in the two halves of 38 cells.
    Text line = cp("║  1  │    │    │                    ║║  5  │    │    │                    ║");
    line[3] = left;
    line[41] = right;
    return line;
}

void say(Screen& s, int x, int y, const Text& text) {
    s.gotoXY(x, y);
    s.write(text);
}

void colours(Screen& s, int fg, int bg) {
    s.textColor(fg);
    s.textBackground(bg);
}

}  // namespace

void drawBoard(Annunciator& a) {
    Screen& s = a.screen;
    s.textBackground(black);
    a.windows.hideCursor();
    a.windows.fill(1, 1, 80, 25, 0xB0, blue, black);

    colours(s, white, black);
    say(s, 3, 3, cp("╔") + Text(74, '\xCD') + cp("╗"));
    say(s, 3, 4, cp("║") + Text(74, ' ') + cp("║"));
    colours(s, yellow, red);
    // 22 + 31 + 12 + 7 + 2 = 74 cells, exactly the space between the walls in columns 3 and 78.
    say(s, 4, 4, Text(22, ' ') + "The V.E.X.   ANNUNCIATOR SYSTEM" + Text(12, ' ') + "Ver 1.1" + Text(2, ' '));

    colours(s, white, black);
    const Text divider = cp("╟─────┼────┼────┼────────────────────╢╟─────┼────┼────┼────────────────────╢");
    say(s, 3, 5, cp("╠═════╤════╤════╤════════════════════╦╦═════╤════╤════╤════════════════════╣"));
    say(s, 3, 6, cp("║Line#│Stat│Code│       Legend       ║║Line#│Stat│Code│       Legend       ║"));
    say(s, 3, 7, cp("╠═════╪════╪════╪════════════════════╬╬═════╪════╪════╪════════════════════╣"));
    say(s, 3, 8, pointLine('1', '5'));
    say(s, 3, 9, divider);
    say(s, 3, 10, pointLine('2', '6'));
    say(s, 3, 11, divider);
    say(s, 3, 12, pointLine('3', '7'));
    say(s, 3, 13, divider);
    say(s, 3, 14, pointLine('4', '8'));
    say(s, 3, 15, cp("╚═════╧════╧════╧════════════════════╩╩═════╧════╧════╧════════════════════╝"));

    colours(s, lightGreen, black);
    for (int i = 1; i <= 8; ++i) {
        // These positions must agree with the grid rows drawn above.
        const CellPosition& p = a.point(i).position;
        say(s, p.statusColumn, p.row, cp("░░░░"));
        say(s, p.codeColumn, p.row, "NO");
    }

    colours(s, yellow, red);
    say(s, 2, 25, Text(kBannerLine));
}

void drawCommandBar(Annunciator& a) {
    Screen& s = a.screen;
    s.textBackground(red);
    s.gotoXY(1, 1);
    struct Part { const char* text; int colour; };
    static const Part parts[] = {
        {"(A)", yellow}, {"cknowledge,", lightRed}, {"(R)", yellow}, {"eset to Normal,", lightRed},
        {"(P)", yellow}, {"rinter Toggle,", lightRed}, {"(F)", yellow}, {"ile Event Toggle,", lightRed},
        {"(Q)", yellow}, {"uit SYS ", lightRed},
    };
    // The parts add up to 80 cells, the full row. Their lengths put P at column 34 and F at column
    // 51, so rewording one moves the letters after it.
    for (const Part& p : parts) {
        s.textColor(p.colour);
        s.write(p.text);
    }

    // Both boxes go down whole in red on light grey; samples, labels and codes are then rewritten
    // over the same characters to recolour them.
    colours(s, red, lightGrey);
    say(s, 3, 17, cp("╓──────────────>STAT<────────────────╖"));
    say(s, 41, 17, cp("╓─────────────>CODE<─────────────────╖"));
    say(s, 3, 18, cp("║ ███=Alarm(Flash)▒▒▒=Return to Norm ║"));
    say(s, 41, 18, cp("║ AL=Alarm      RN=Return to Norm    ║"));
    say(s, 3, 19, cp("║ ▓▓▓=Alarm(Ack)  ░░░=Norm State     ║"));
    say(s, 41, 19, cp("║ AA=Alarm(Ack) NO=Norm State        ║"));
    say(s, 3, 20, cp("╙────────────────────────────────────╜"));
    say(s, 41, 20, cp("╙────────────────────────────────────╜"));

    // The label continues where the glyphs left the cursor. From column 5, three glyphs and the 13
    // cells of "=Alarm(Flash)" end at column 20, just before the sample at 21.
    auto sample = [&](int x, int y, const char* glyphs, int glyphColour, const char* label) {
        colours(s, glyphColour, black);
        say(s, x, y, cp(glyphs));
        colours(s, blue, lightGrey);
        s.write(label);
    };
    sample(5, 18, "███", red, "=Alarm(Flash)");
    colours(s, blue, lightGrey);
    say(s, 45, 18, "=Alarm");
    say(s, 59, 18, "=Return to Norm");
    say(s, 45, 19, "=Alarm(Ack)");
    say(s, 59, 19, "=Norm State");
    sample(21, 18, "▒▒▒", yellow, "=Return to Norm");
    sample(5, 19, "▓▓▓", red, "=Alarm(Ack)");
    sample(21, 19, "░░░", lightGreen, "=Norm State");
    s.textBackground(lightGrey);
    s.textColor(red);
    say(s, 43, 18, "AL");
    s.textColor(yellow);
    say(s, 57, 18, "RN");
    s.textColor(lightRed);
    say(s, 43, 19, "AA");
    s.textColor(green);
    say(s, 57, 19, "NO");
}

}  // namespace vex
