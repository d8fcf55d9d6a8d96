/*
 * Draws framed boxes into the Screen and keeps what they cover, so that closing windows uncovers
 * it again. Windows form a stack: openWindow saves the cells and cursor before it draws, and
 * closeWindow puts back the newest one, so they must be closed in reverse order of opening.
 * Whole-screen slots are separate from that stack. Growing and sliding pass their time on the
 * clock between drawing steps, and misuse ends the program through fatal.
 */
#include "platform/terminal/window_kit.hpp"

#include <algorithm>

#include "platform/clock.hpp"
#include "platform/program_end.hpp"

namespace vex {
namespace {

struct FrameChars {
    uint8_t tl, h, tr, v, bl, br;
};

// CP437 line-drawing codes in the order of the fields; Frame::none gives spaces, so a box without
// a frame is drawn by the same code.
FrameChars frameChars(Frame f) {
    switch (f) {
        case Frame::single: return {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9};
        case Frame::doubled: return {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC};
        case Frame::doubleVertical: return {0xD6, 0xC4, 0xB7, 0xBA, 0xD3, 0xBD};
        case Frame::doubleHorizontal: return {0xD5, 0xCD, 0xB8, 0xB3, 0xD4, 0xBE};
        case Frame::none: break;
    }
    return {' ', ' ', ' ', ' ', ' ', ' '};
}

}  // namespace

// Speed 200 gives (200 - 100) / 25 = 4 ms a step.
double WindowKit::stepPauseMs() const { return speed_ > 100 ? (speed_ - 100) / 25.0 : 0.0; }

void WindowKit::fill(int x1, int y1, int x2, int y2, uint8_t ch, int fg, int bg) {
    uint8_t a = attribute(fg, bg);
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) screen_.putCell(x, y, ch, a);
}

void WindowKit::box(int x1, int y1, int x2, int y2, int fg, int bg, Frame frame) {
    if (x2 < x1 || y2 < y1) return;
    uint8_t a = attribute(fg, bg);
    FrameChars c = frameChars(frame);
    fill(x1, y1, x2, y2, ' ', fg, bg);
    // A box one cell wide or high has no room for two sides, so it stays a plain filled strip.
    if (x2 == x1 || y2 == y1) return;
    for (int x = x1 + 1; x < x2; ++x) {
        screen_.putCell(x, y1, c.h, a);
        screen_.putCell(x, y2, c.h, a);
    }
    for (int y = y1 + 1; y < y2; ++y) {
        screen_.putCell(x1, y, c.v, a);
        screen_.putCell(x2, y, c.v, a);
    }
    screen_.putCell(x1, y1, c.tl, a);
    screen_.putCell(x2, y1, c.tr, a);
    screen_.putCell(x1, y2, c.bl, a);
    screen_.putCell(x2, y2, c.br, a);
}

void WindowKit::growBox(int x1, int y1, int x2, int y2, int fg, int bg, Frame frame) {
    if (x2 < x1 || y2 < y1) return;
    int width = x2 - x1, height = y2 - y1;
    // A box 20 wide and 12 high (20 < 24) moves each side by two columns a step, one 40 by 10 by a
    // single column.
    int hstep = (width + 1 < 2 * (height + 1)) ? 2 : 1;
    int cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    int l = cx, r = cx, t = cy, b = cy;
    double pause = stepPauseMs();
    for (;;) {
        // Each side stops at its final place and waits there for the others. The whole box is
        // redrawn at every step, so its new inside wipes out the previous, smaller frame.
        l = std::max(x1, l - hstep);
        r = std::min(x2, r + hstep);
        t = std::max(y1, t - 1);
        b = std::min(y2, b + 1);
        box(l, t, r, b, fg, bg, frame);
        if (l == x1 && r == x2 && t == y1 && b == y2) break;
        if (pause > 0) clock_.spend(pause);
    }
}

void WindowKit::openWindow(int x1, int y1, int x2, int y2, int fg, int bg, Frame frame, bool grow) {
    if (static_cast<int>(windows_.size()) >= kMaxWindows) fatal("Too many windows open");
    // Each far edge is clamped from its near edge, so at least one cell remains: columns 70 to 90
    // become 70 to 80.
    x1 = std::clamp(x1, 1, Screen::kWidth);
    x2 = std::clamp(x2, x1, Screen::kWidth);
    y1 = std::clamp(y1, 1, Screen::kHeight);
    y2 = std::clamp(y2, y1, Screen::kHeight);
    SavedWindow w{x1, y1, x2, y2, {}, screen_.whereX(), screen_.whereY(), screen_.cursorShape()};
    // Saved row by row from the top left; closeWindow reads the cells back in this same order.
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) w.under.push_back(screen_.cell(x, y));
    windows_.push_back(std::move(w));
    if (grow) growBox(x1, y1, x2, y2, fg, bg, frame);
    else box(x1, y1, x2, y2, fg, bg, frame);
}

void WindowKit::closeWindow() {
    if (windows_.empty()) return;
    SavedWindow w = std::move(windows_.back());
    windows_.pop_back();
    size_t i = 0;
    for (int y = w.y1; y <= w.y2; ++y)
        for (int x = w.x1; x <= w.x2; ++x, ++i) screen_.putCell(x, y, w.under[i].ch, w.under[i].attr);
    screen_.gotoXY(w.cursorX, w.cursorY);
    screen_.setCursorShape(w.shape);
}

void WindowKit::saveScreen(int slot) {
    if (slot < 1 || slot > kSlots) fatal("Screen slot out of range");
    // Slots count from 1, which is why the array has one entry more than kSlots.
    slots_[slot] = screen_.snapshot();
}

bool WindowKit::slotSaved(int slot) const { return slot >= 1 && slot <= kSlots && slots_[slot].has_value(); }

void WindowKit::restoreScreen(int slot, Slide slide) {
    // This also refuses numbers out of range, so the slot read next holds a snapshot.
    if (!slotSaved(slot)) fatal("Screen slot not saved");
    const Screen::Snapshot& s = *slots_[slot];
    constexpr int W = Screen::kWidth, H = Screen::kHeight;
    switch (slide) {
        case Slide::fromRight:
            // At k = 3 the picture's columns 1 to 3 stand in screen columns 78 to 80.
            for (int k = 1; k <= W; ++k) screen_.blit(s.cells, 1, 1, W - k + 1, 1, k, H);
            break;
        case Slide::fromLeft:
            for (int k = 1; k <= W; ++k) screen_.blit(s.cells, W - k + 1, 1, 1, 1, k, H);
            break;
        case Slide::upFromBottom:
            for (int k = 1; k <= H; ++k) {
                screen_.blit(s.cells, 1, 1, 1, H - k + 1, W, k);
                clock_.delay(50);
            }
            break;
        case Slide::downFromTop:
            for (int k = 1; k <= H; ++k) {
                screen_.blit(s.cells, 1, H - k + 1, 1, 1, W, k);
                clock_.delay(50);
            }
            break;
    }
    // The slides copy cells only; this hands the screen the complete snapshot.
    screen_.restore(s);
}

void WindowKit::fatal(const char* message) {
    throw ProgramEnd{1, std::string("Window kit error: ") + message};
}

}  // namespace vex
