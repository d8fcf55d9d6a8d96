#pragma once
// The 80x25 colour text screen: the cell array, the cursor and the console's current colours.
// Every backend shares this model; the terminal renderer only reads it.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <string>

#include "platform/cp437.hpp"

namespace vex {

enum Colour : uint8_t {
    black = 0, blue = 1, green = 2, cyan = 3, red = 4, magenta = 5, brown = 6, lightGrey = 7,
    darkGrey = 8, lightBlue = 9, lightGreen = 10, lightCyan = 11, lightRed = 12, lightMagenta = 13,
    yellow = 14, white = 15,
};
constexpr uint8_t kBlink = 0x80;

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
    bool operator==(const Cell&) const = default;
};

enum class CursorShape : uint8_t { underline, hidden };

class Screen {
public:
    static constexpr int kWidth = 80;
    static constexpr int kHeight = 25;
    using Cells = std::array<std::array<Cell, kWidth>, kHeight>;

    struct Snapshot {
        Cells cells;
        int cursorX, cursorY;
        CursorShape shape;
    };

    // Console colours. A foreground of 16 or more means its value modulo 16, blinking; a background is
    // taken modulo 8.
    void textColor(int colour);
    void textBackground(int colour);
    void setTextAttr(uint8_t attr);
    uint8_t textAttr() const { return textAttr_; }

    // Console output at the cursor in the current colours; wraps at column 80 and scrolls at row 25.
    void gotoXY(int x, int y);
    void write(const Text& text);
    void writeLn();
    void clrScr();  // fills with spaces in the current colours, cursor to (1,1)
    // Sets the colours, moves to (x,y) and writes: the most common console step of the system.
    void writeIn(int x, int y, const Text& text, int fg, int bg) {
        textColor(fg);
        textBackground(bg);
        gotoXY(x, y);
        write(text);
    }
    int whereX() const { return cursorX_; }
    int whereY() const { return cursorY_; }

    // Direct cell writes: no cursor movement, clipped to the screen.
    void putCell(int x, int y, uint8_t ch, uint8_t attr);
    void writeAt(int x, int y, const Text& text, uint8_t attr);
    Cell cell(int x, int y) const;
    Text textAt(int x, int y, int length) const;  // characters only, for checks

    void setCursorShape(CursorShape s);
    CursorShape cursorShape() const { return shape_; }

    Snapshot snapshot() const;
    void restore(const Snapshot& s);
    // Copies part of an image into the cells (used by slides); rectangle inclusive, 1-based.
    void blit(const Cells& image, int srcX, int srcY, int dstX, int dstY, int width, int height);

    // The renderer takes this lock while it reads; writers take it while they change cells.
    std::mutex& mutex() const { return mutex_; }
    const Cells& cellsUnlocked() const { return cells_; }
    // Moves on whenever what a renderer shows changes: a cell, the cursor's shape, or the position of a
    // shown cursor. Rewriting a cell with what it holds changes nothing. Read under the lock.
    uint64_t generation() const { return generation_; }
    // The renderer's wake-up: called, under the lock, at the first change after each takeChange().
    void setChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }
    void takeChange() { changePending_.store(false, std::memory_order_release); }

    // The screen file's contents: 25 lines of text, 25 lines of attributes in hex, the cursor.
    std::string fileText() const;

    // The console's random numbers: the caller seeds them from the time of day.
    void seedRandom(uint32_t seed) { random_.seed(seed); }
    uint32_t random(uint32_t below) { return static_cast<uint32_t>(random_() % below); }

private:
    void changed() {
        generation_ += 1;
        if (listener_ && !changePending_.exchange(true, std::memory_order_acq_rel)) listener_();
    }
    void scrollUp();
    void putChar(uint8_t ch);
    void setCell(int x, int y, Cell c) {
        Cell& at = cells_[y - 1][x - 1];
        if (at == c) return;
        at = c;
        changed();
    }
    void cursorMoved() {
        if (shape_ != CursorShape::hidden) changed();
    }

    std::minstd_rand random_;
    Cells cells_{};
    int cursorX_ = 1, cursorY_ = 1;
    CursorShape shape_ = CursorShape::underline;
    uint8_t textAttr_ = 0x07;
    uint64_t generation_ = 0;
    std::function<void()> listener_;
    std::atomic<bool> changePending_{false};
    mutable std::mutex mutex_;
};

}  // namespace vex
