#include "platform/terminal/terminal_render.hpp"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

// curses and term.h define many short macros (move, clear, lines, columns, ...): included last, and
// only the w-prefixed calls are used below.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

// ncurses keeps its pre-screen block after delscreen (a fixed 1.6 KB per process); not ours to free.
#if defined(__SANITIZE_ADDRESS__)
#define VEX_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEX_LEAK_CHECKED 1
#endif
#endif
#ifdef VEX_LEAK_CHECKED
extern "C" const char* __lsan_default_suppressions() { return "leak:new_prescr\n"; }
#endif

namespace vex {

struct CursesRenderer::ScreenHandle {
    SCREEN* sp = nullptr;
};

namespace {

// tigetstr answers (char*)-1 for a name that is not a string capability.
// NOLINTNEXTLINE(performance-no-int-to-ptr)
bool usable(const char* cap) { return cap != nullptr && cap != reinterpret_cast<const char*>(-1); }

std::string capability(const char* name) {
    const char* s = tigetstr(name);
    return usable(s) ? std::string(s) : std::string();
}

bool localeIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// What a byte looks like where the terminal cannot show Unicode: the nearest ASCII shape.
wchar_t asciiShape(uint8_t b) {
    if (b > 32 && b < 127) return b;
    if (b == 0 || b == 32 || b == 255) return L' ';
    if ((b >= 176 && b <= 178) || (b >= 219 && b <= 223)) return L'#';
    if (b == 179 || b == 186) return L'|';
    if (b == 196 || b == 205) return L'-';
    if (b >= 180 && b <= 218) return L'+';
    return L'?';
}

// A capability string as the terminal takes it: tputs applies its padding ("$<5>") and delays.
std::string* gExpanding = nullptr;
int appendExpanded(int ch) {
    gExpanding->push_back(static_cast<char>(ch));
    return ch;
}
std::string expanded(const std::string& cap) {
    std::string out;
    if (cap.empty()) return out;
    gExpanding = &out;
    tputs(cap.c_str(), 1, appendExpanded);
    gExpanding = nullptr;
    return out;
}

void writeAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n <= 0) return;  // a vanished terminal: nothing more to restore on it
        done += static_cast<size_t>(n);
    }
}

}  // namespace

int ansiColour(int pc) {
    static constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kAnsiOf[pc & 7] + (pc & 8);
}

CellStyle cellStyle(uint8_t attr, ColourDepth depth) {
    const int fg = attr & 0x0f;
    const int bg = (attr >> 4) & 0x07;
    CellStyle s;
    s.bg = ansiColour(bg);
    if (depth == ColourDepth::sixteen) {
        s.fg = ansiColour(fg);
    } else {
        s.fg = ansiColour(fg & 7);
        s.bold = (fg & 8) != 0;
    }
    return s;
}

Cell visibleCell(Cell cell, bool blinkOn) {
    if (!(cell.attr & kBlink)) return cell;
    // Both halves draw without the blink bit; the "off" half is a blank in the cell's background.
    Cell shown{blinkOn ? cell.ch : static_cast<uint8_t>(' '), static_cast<uint8_t>(cell.attr & ~kBlink)};
    return shown;
}

int lastDrawnRow(const Screen::Snapshot& frame) {
    for (int y = Screen::kHeight; y >= 1; --y)
        for (const Cell& c : frame.cells[static_cast<size_t>(y - 1)]) {
            const bool blank = c.ch == 0 || c.ch == ' ' || c.ch == 255;
            if (!blank || ((c.attr >> 4) & 7) != 0) return y;
        }
    return 0;
}

CursesRenderer::~CursesRenderer() {
    if (!screen_) return;
    endwin();
    delscreen(screen_->sp);
    delete screen_;
    screen_ = nullptr;
    std::setlocale(LC_CTYPE, savedLocale_.c_str());
}

Expected<void> CursesRenderer::open(FILE* out, FILE* in, const char* termType, int rows, int cols) {
    if (screen_) return {};
    out_ = out;
    assumedRows_ = rows;
    assumedCols_ = cols;

    // The glyphs go out as UTF-8; only the character type is touched, so number formats stay as they were.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    savedLocale_ = current ? current : "C";
    std::setlocale(LC_CTYPE, "");
    utf8_ = localeIsUtf8();
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        if (utf8_) break;
        if (std::setlocale(LC_CTYPE, name)) utf8_ = localeIsUtf8();
    }
    if (!utf8_) std::setlocale(LC_CTYPE, "");
    for (int b = 0; b < 256; ++b) {
        auto byte = static_cast<uint8_t>(b);
        auto glyph = static_cast<wchar_t>(cp437CodePoint(byte));
        glyphs_[b] = (utf8_ && wcwidth(glyph) == 1) ? glyph : asciiShape(byte);
    }

    // The terminal's description is looked at first, so a wrong type changes nothing on the screen.
    const char* type = termType ? termType : std::getenv("TERM");
    const std::string named = type && *type ? "the terminal type '" + escapedForMessage(type) + "'" : std::string();
    int found = 0;
    std::string error;
    if (named.empty()) {
        error = "TERM is not set, so the terminal's type is unknown";
    } else if (setupterm(termType, fileno(out), &found) != OK) {
        error = found < 0 ? "the terminfo database cannot be found" : named + " is not in the terminfo database";
    } else {
        const bool addressable = usable(tigetstr("cup"));
        del_curterm(cur_term);
        if (!addressable) error = named + " cannot place the cursor; The V.E.X. needs a full-screen terminal";
    }
    SCREEN* sp = error.empty() ? newterm(termType, out, in) : nullptr;
    if (!sp) {
        std::setlocale(LC_CTYPE, savedLocale_.c_str());
        if (error.empty()) error = "curses cannot start on " + (named.empty() ? std::string("this terminal") : named);
        return unexpected(error);
    }
    screen_ = new ScreenHandle{sp};
    set_term(sp);
    raw();  // Ctrl-C is a key, no flow control
    noecho();
    nonl();
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    typeahead(-1);  // never stop a frame half-way to look at the keyboard
    scrollok(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    startColours();
    if (!stayOnNormalScreen()) clearWholeTerminal();
    rows_ = cols_ = 0;
    tooSmall_ = false;
    invalidate();
    return {};
}

// Some terminals keep a second screen for full-screen programs, and show the first again when they
// end. The board has to stay in view after the run, so curses is moved back to the normal screen at
// once and the terminal is cleared there.
bool CursesRenderer::stayOnNormalScreen() {
    const std::string enter = capability("smcup");
    const std::string leave = capability("rmcup");
    if (enter.find("\033[?") == std::string::npos || leave.find("\033[?") == std::string::npos) return false;
    wrefresh(stdscr);  // sends what newterm queued, the switch included
    std::fflush(out_);
    writeAll(fileno(out_), expanded(leave));
    clearWholeTerminal();
    return true;
}

// Old text beside or below the 80x25 board would stay in view the whole run: the whole terminal is
// cleared once at the start, whatever its width.
void CursesRenderer::clearWholeTerminal() {
    std::string clear = expanded(capability("clear"));
    if (clear.empty()) clear = expanded(capability("home")) + expanded(capability("ed"));
    std::fflush(out_);
    writeAll(fileno(out_), clear);
    clearok(curscr, TRUE);
}

std::string CursesRenderer::emergencyReset() const {
    std::string out = expanded(capability("sgr0"));
    const std::string cup = capability("cup");
    if (!cup.empty()) {
        if (const char* moved = tiparm(cup.c_str(), Screen::kHeight - 1, 0)) out += expanded(moved);
    }
    out += expanded(capability("cnorm"));
    return out;
}

void CursesRenderer::startColours() {
    depth_ = ColourDepth::mono;
    if (!has_colors() || start_color() == ERR) return;
    constexpr int kBackgrounds = 8;
    int fgCount = 0;
    if (COLORS >= 16 && COLOR_PAIRS > 16 * kBackgrounds) {
        depth_ = ColourDepth::sixteen;
        fgCount = 16;
        pairBase_ = 1;
    } else if (COLORS >= 8 && COLOR_PAIRS >= 8 * kBackgrounds) {
        depth_ = ColourDepth::eight;
        fgCount = 8;
        // With exactly 64 pairs black on black goes without one (pair 0 is the terminal's default).
        pairBase_ = COLOR_PAIRS > 8 * kBackgrounds ? 1 : 0;
    } else {
        return;
    }
    for (int bg = 0; bg < kBackgrounds; ++bg)
        for (int fg = 0; fg < fgCount; ++fg) {
            int pair = pairBase_ + bg * fgCount + fg;
            if (pair > 0) init_pair(static_cast<short>(pair), static_cast<short>(fg), static_cast<short>(bg));
        }
}

void CursesRenderer::invalidate() {
    for (auto& row : shown_)
        for (auto& s : row) s.valid = false;
    cursorX_ = cursorY_ = -1;
    cursorVisible_ = -1;
    if (screen_) clearok(curscr, TRUE);
}

void CursesRenderer::checkSize() {
    int r = assumedRows_, c = assumedCols_;
    winsize ws{};
    if (::ioctl(fileno(out_), TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        r = ws.ws_row;
        c = ws.ws_col;
    }
    if (r == rows_ && c == cols_) return;
    rows_ = r;
    cols_ = c;
    resizeterm(r, c);
    tooSmall_ = r < kMinRows || c < kMinCols;
    invalidate();
    if (tooSmall_) drawSizeMessage();
}

void CursesRenderer::drawSizeMessage() {
    const std::string text = "The V.E.X. needs a terminal of at least 80x25; this one is " + std::to_string(cols_) +
                             "x" + std::to_string(rows_) + ". Enlarge it to see the board again.";
    // Word-wrapped to the width there is; the board itself is kept and comes back unchanged.
    std::vector<std::string> rowsOfText;
    std::string row, word;
    auto flushWord = [&] {
        if (word.empty()) return;
        if (!row.empty() && static_cast<int>(row.size() + 1 + word.size()) > cols_) {
            rowsOfText.push_back(row);
            row.clear();
        }
        row += (row.empty() ? "" : " ") + word;
        word.clear();
    };
    for (char ch : text) {
        if (ch == ' ') flushWord();
        else word += ch;
    }
    flushWord();
    if (!row.empty()) rowsOfText.push_back(row);

    wattrset(stdscr, A_NORMAL);  // in the terminal's own colours, readable whatever its scheme
    werase(stdscr);
    for (int i = 0; i < static_cast<int>(rowsOfText.size()) && i < rows_; ++i)
        mvwaddnstr(stdscr, i, 0, rowsOfText[i].c_str(), cols_);
    curs_set(0);
    wnoutrefresh(stdscr);
    doupdate();
}

void CursesRenderer::drawCell(int x, int y, Cell c) {
    const CellStyle st = cellStyle(c.attr, depth_);
    wchar_t text[2] = {glyphs_[c.ch], L'\0'};
    attr_t attrs = st.bold ? A_BOLD : A_NORMAL;
    short pair = 0;
    if (depth_ == ColourDepth::mono) {
        if (st.bg != 0) attrs |= A_REVERSE;
    } else {
        const int fgCount = depth_ == ColourDepth::sixteen ? 16 : 8;
        int p = pairBase_ + st.bg * fgCount + st.fg;
        if (p == 0) {
            // Black on black has no pair here: a blank on black looks the same, and dark grey (bold
            // black) becomes dim grey.
            p = pairBase_ + 7;
            if (st.bold) attrs = A_DIM;
            else text[0] = L' ';
        }
        pair = static_cast<short>(p);
    }
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    mvwadd_wchnstr(stdscr, y, x, &cc, 1);
}

void CursesRenderer::paint(const Screen::Snapshot& frame, bool blinkOn) {
    bool changed = false;
    const int height = std::min(rows_, static_cast<int>(Screen::kHeight));
    const int width = std::min(cols_, static_cast<int>(Screen::kWidth));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Cell v = visibleCell(frame.cells[y][x], blinkOn);
            Shown& s = shown_[y][x];
            if (s.valid && s.cell == v) continue;
            drawCell(x, y, v);
            s.cell = v;
            s.valid = true;
            changed = true;
        }
    const int visible = frame.shape == CursorShape::hidden ? 0 : 1;
    if (visible != cursorVisible_) {
        curs_set(visible);
        cursorVisible_ = visible;
        changed = true;
    }
    const int cx = std::clamp(frame.cursorX, 1, std::max(width, 1));
    const int cy = std::clamp(frame.cursorY, 1, std::max(height, 1));
    if (cx != cursorX_ || cy != cursorY_) {
        cursorX_ = cx;
        cursorY_ = cy;
        // A hidden cursor that moves sends nothing; it is placed when it shows again or at the end.
        if (visible) changed = true;
    }
    if (!changed) return;
    wmove(stdscr, cy - 1, cx - 1);
    wnoutrefresh(stdscr);
    doupdate();
}

void CursesRenderer::draw(const Screen::Snapshot& frame, bool blinkOn) {
    if (!screen_) return;
    checkSize();
    if (tooSmall_) return;
    paint(frame, blinkOn);
}

void CursesRenderer::close(const Screen::Snapshot& frame, bool freshLine) {
    if (!screen_) return;
    checkSize();
    if (tooSmall_) {
        // Too small to the end: what fits of the last screen is better than a stale message.
        werase(stdscr);
        invalidate();
    }
    paint(frame, true);

    // The shell's prompt comes where the program's cursor stood, in plain colours, with a cursor.
    const int width = std::max(std::min(cols_, static_cast<int>(Screen::kWidth)), 1);
    const int height = std::max(std::min(rows_, static_cast<int>(Screen::kHeight)), 1);
    int cx = std::clamp(frame.cursorX, 1, width);
    int cy = std::clamp(frame.cursorY, 1, height);
    if (freshLine) {
        // Broken off: on the line below the drawing. A drawing that reaches the terminal's last row is
        // scrolled up by one first, before endwin, which blanks that row for the terminal's colours.
        const int drawn = std::min(lastDrawnRow(frame), height);
        cx = 1;
        cy = drawn + 1;
        if (drawn >= rows_) {
            wmove(stdscr, rows_ - 1, 0);  // curses knows where the cursor is for its own last moves
            wnoutrefresh(stdscr);
            doupdate();
            std::fflush(out_);
            writeAll(fileno(out_), "\r\n");
            cy = rows_;
        }
    }
    std::string tail = expanded(capability("sgr0"));
    const std::string cup = capability("cup");
    if (!cup.empty()) {
        if (const char* moved = tiparm(cup.c_str(), cy - 1, cx - 1)) tail += expanded(moved);
    }
    tail += expanded(capability("cnorm"));

    endwin();
    std::fflush(out_);
    writeAll(fileno(out_), tail);
    delscreen(screen_->sp);
    delete screen_;
    screen_ = nullptr;
    std::setlocale(LC_CTYPE, savedLocale_.c_str());
}

}  // namespace vex
