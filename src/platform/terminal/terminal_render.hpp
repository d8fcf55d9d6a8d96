#pragma once
// The screen renderer: draws the Screen model into a terminal through ncursesw. Every byte is shown as
// its CP437 glyph, colours follow the PC palette, blinking cells are blinked here, and only cells that
// changed since the last frame are sent. It keeps to the terminal's normal screen, so the last frame
// stays visible after the program ends.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/expected.hpp"
#include "platform/terminal/screen.hpp"

namespace vex {

enum class ColourDepth : uint8_t { mono, eight, sixteen };

// How an attribute byte is drawn: curses colour numbers (ANSI order) and bold for brightness where
// the terminal has only eight colours.
struct CellStyle {
    int fg = 7;
    int bg = 0;
    bool bold = false;
    bool operator==(const CellStyle&) const = default;
};

// ANSI colour number of a PC palette colour 0-15 (the PC puts blue at 1 and red at 4, ANSI the reverse).
int ansiColour(int pcColour);
CellStyle cellStyle(uint8_t attr, ColourDepth depth);
// What a cell shows in one half of the blink period: a blinking cell is blank in its "off" half,
// in its own background colour.
Cell visibleCell(Cell cell, bool blinkOn);
// The last row (1-25) holding a visible character or a background other than black; 0 for none.
int lastDrawnRow(const Screen::Snapshot& frame);
// Blinking cells are shown in the first half of each period.
constexpr int kBlinkPeriodMs = 500;

class CursesRenderer {
public:
    static constexpr int kMinRows = Screen::kHeight;
    static constexpr int kMinCols = Screen::kWidth;

    CursesRenderer() = default;
    CursesRenderer(const CursesRenderer&) = delete;
    CursesRenderer& operator=(const CursesRenderer&) = delete;
    ~CursesRenderer();

    // Starts curses on `out` (and `in`, which it never reads) for `termType`, or $TERM when null.
    // When `out` is no terminal (a benchmark's /dev/null, a test's file) the size is `rows` x `cols`.
    // On failure says why in one line, having written nothing.
    Expected<void> open(FILE* out, FILE* in, const char* termType, int rows = kMinRows, int cols = kMinCols);
    bool isOpen() const { return screen_ != nullptr; }

    // Sends what changed since the last frame. A terminal smaller than 80x25 shows a message in place
    // of the board until it is large enough again.
    void draw(const Screen::Snapshot& frame, bool blinkOn);
    // Shows `frame` a last time (blinking cells shown), leaves curses with the cursor at the frame's
    // cursor position, visible, and colours reset. With `freshLine` the cursor goes to column 1 of
    // the line below the frame's last drawn row instead (the terminal scrolls when that is past its
    // bottom), so a shell's prompt writes over nothing.
    void close(const Screen::Snapshot& frame, bool freshLine = false);

    // Bytes that put the terminal's colours and cursor back without curses (for a signal handler):
    // colours reset, cursor shown, at column 1 of the board's last row.
    std::string emergencyReset() const;

    // For non-terminal outputs: the size to act on from the next frame.
    void assumeSize(int rows, int cols) { assumedRows_ = rows; assumedCols_ = cols; }
    ColourDepth depth() const { return depth_; }
    bool tooSmall() const { return tooSmall_; }

private:
    struct Shown {
        Cell cell;
        bool valid = false;
    };
    void startColours();
    void checkSize();
    void drawCell(int x, int y, Cell c);
    void drawSizeMessage();
    void invalidate();

    void paint(const Screen::Snapshot& frame, bool blinkOn);
    bool stayOnNormalScreen();  // true when it switched screens (and cleared the terminal)
    void clearWholeTerminal();

    struct ScreenHandle;  // curses' SCREEN, kept out of this header
    ScreenHandle* screen_ = nullptr;
    FILE* out_ = nullptr;
    int rows_ = 0, cols_ = 0;
    int assumedRows_ = kMinRows, assumedCols_ = kMinCols;
    bool tooSmall_ = false;
    ColourDepth depth_ = ColourDepth::mono;
    int pairBase_ = 1;
    bool utf8_ = true;
    std::string savedLocale_;
    std::array<wchar_t, 256> glyphs_{};
    std::array<std::array<Shown, Screen::kWidth>, Screen::kHeight> shown_{};
    int cursorX_ = -1, cursorY_ = -1;
    int cursorVisible_ = -1;
};

}  // namespace vex
