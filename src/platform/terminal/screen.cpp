/*
 * Changes the cell array and cursor that a renderer on another thread reads. Public methods that
 * touch them lock the mutex and then use private helpers, which expect it held and must not lock
 * again. Each visible change moves the generation on, through setCell, cursorMoved or a direct
 * call to changed(), and that is how a renderer knows to draw. Coordinates are 1-based, the arrays
 * 0-based.
 */
#include "platform/terminal/screen.hpp"

#include <cstdio>
#include <string>

namespace vex {

void Screen::textColor(int colour) {
    uint8_t fg = static_cast<uint8_t>(colour & 0x0F);
    uint8_t blink = (colour & 0xF0) ? kBlink : 0;
    // Keeps the background bits. With 0x17 set, colour 20 (0x14) gives foreground 4 and blink:
    // 0x94.
    textAttr_ = static_cast<uint8_t>((textAttr_ & 0x70) | fg | blink);
}

void Screen::textBackground(int colour) {
    // Keeps blink and foreground: 0x94 with background 2 becomes 0xA4.
    textAttr_ = static_cast<uint8_t>((textAttr_ & 0x8F) | ((colour & 0x07) << 4));
}

void Screen::setTextAttr(uint8_t attr) { textAttr_ = attr; }

void Screen::gotoXY(int x, int y) {
    // A position off the screen is ignored and the cursor stays where it was.
    if (x < 1 || x > kWidth || y < 1 || y > kHeight) return;
    std::lock_guard lock(mutex_);
    if (x == cursorX_ && y == cursorY_) return;
    cursorX_ = x;
    cursorY_ = y;
    cursorMoved();
}

void Screen::scrollUp() {
    // From the top down, so each row is copied before it is overwritten.
    for (int r = 0; r + 1 < kHeight; ++r) cells_[r] = cells_[r + 1];
    for (auto& c : cells_[kHeight - 1]) c = Cell{' ', textAttr_};
    // The rows were written without setCell, so the change is reported here.
    changed();
}

void Screen::putChar(uint8_t ch) {
    setCell(cursorX_, cursorY_, Cell{ch, textAttr_});
    // Wraps as soon as column 80 is filled: a character at (80,25) scrolls at once and leaves the
    // cursor at (1,25).
    if (++cursorX_ > kWidth) {
        cursorX_ = 1;
        if (++cursorY_ > kHeight) {
            cursorY_ = kHeight;
            scrollUp();
        }
    }
}

void Screen::write(const Text& text) {
    std::lock_guard lock(mutex_);
    if (text.empty()) return;
    for (unsigned char ch : text) putChar(ch);
    // Once for the whole text, since putChar moves the cursor without reporting it.
    cursorMoved();
}

void Screen::writeLn() {
    std::lock_guard lock(mutex_);
    cursorX_ = 1;
    if (++cursorY_ > kHeight) {
        cursorY_ = kHeight;
        scrollUp();
    }
    cursorMoved();
}

void Screen::clrScr() {
    std::lock_guard lock(mutex_);
    for (int y = 1; y <= kHeight; ++y)
        for (int x = 1; x <= kWidth; ++x) setCell(x, y, Cell{' ', textAttr_});
    cursorX_ = cursorY_ = 1;
    cursorMoved();
}

void Screen::putCell(int x, int y, uint8_t ch, uint8_t attr) {
    if (x < 1 || x > kWidth || y < 1 || y > kHeight) return;
    std::lock_guard lock(mutex_);
    setCell(x, y, Cell{ch, attr});
}

void Screen::writeAt(int x, int y, const Text& text, uint8_t attr) {
    if (y < 1 || y > kHeight) return;
    std::lock_guard lock(mutex_);
    for (unsigned char ch : text) {
        if (x >= 1 && x <= kWidth) setCell(x, y, Cell{ch, attr});
        // Advances past clipped characters too: "ABCD" at x = -1 shows C in column 1.
        ++x;
    }
}

Cell Screen::cell(int x, int y) const {
    if (x < 1 || x > kWidth || y < 1 || y > kHeight) return Cell{};
    std::lock_guard lock(mutex_);
    return cells_[y - 1][x - 1];
}

Text Screen::textAt(int x, int y, int length) const {
    Text out;
    // Each cell() call locks for itself, and a position off the screen reads as a space.
    for (int i = 0; i < length; ++i) out += static_cast<char>(cell(x + i, y).ch);
    return out;
}

void Screen::setCursorShape(CursorShape s) {
    std::lock_guard lock(mutex_);
    if (shape_ == s) return;
    shape_ = s;
    changed();
}

Screen::Snapshot Screen::snapshot() const {
    std::lock_guard lock(mutex_);
    return Snapshot{cells_, cursorX_, cursorY_, shape_};
}

void Screen::restore(const Snapshot& s) {
    std::lock_guard lock(mutex_);
    cells_ = s.cells;
    cursorX_ = s.cursorX;
    cursorY_ = s.cursorY;
    shape_ = s.shape;
    // The current text colours are not part of a snapshot and stay as they are.
    changed();
}

void Screen::blit(const Cells& image, int srcX, int srcY, int dstX, int dstY, int width, int height) {
    std::lock_guard lock(mutex_);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            int sx = srcX + c, sy = srcY + r, dx = dstX + c, dy = dstY + r;
            // Skips single cells, not the whole copy: with srcX 0 and width 3, columns 1 and 2
            // still land at dstX + 1 and dstX + 2.
            if (sx < 1 || sx > kWidth || sy < 1 || sy > kHeight || dx < 1 || dx > kWidth || dy < 1 || dy > kHeight)
                continue;
            cells_[dy - 1][dx - 1] = image[sy - 1][sx - 1];
        }
    changed();
}

std::string Screen::fileText() const {
    // One locked copy, so text, attributes and cursor belong to the same moment.
    auto s = snapshot();
    std::string out;
    for (const auto& row : s.cells) {
        Text line;
        for (const auto& c : row) line += static_cast<char>(c.ch);
        out += toUtf8(line);
        out += '\n';
    }
    out += '\n';
    static const char* hex = "0123456789ABCDEF";
    for (const auto& row : s.cells) {
        for (const auto& c : row) {
            // High digit first: attribute 0x1F is written as 1F, making 160 digits a row.
            out += hex[c.attr >> 4];
            out += hex[c.attr & 15];
        }
        out += '\n';
    }
    out += '\n';
    out += "cursor " + std::to_string(s.cursorX) + " " + std::to_string(s.cursorY) +
           (s.shape == CursorShape::hidden ? " hidden" : " shown") + "\n";
    return out;
}

}  // namespace vex
