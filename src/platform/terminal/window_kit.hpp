#pragma once
// The text-window kit: growing boxes, windows that keep what lies beneath them, whole-screen slots
// with slides. Written once over Screen and shared by every backend.
#include <array>
#include <optional>
#include <vector>

#include "platform/terminal/screen.hpp"

namespace vex {

class Clock;

enum class Frame { none, single, doubled, doubleVertical, doubleHorizontal };
enum class Slide { fromRight, fromLeft, upFromBottom, downFromTop };

class WindowKit {
public:
    static constexpr int kSlots = 10;
    static constexpr int kMaxWindows = 10;

    WindowKit(Screen& screen, Clock& clock) : screen_(screen), clock_(clock) {}

    static uint8_t attribute(int fg, int bg) { return static_cast<uint8_t>((16 * bg + fg) & 0xFF); }

    // Drawn from the centre outwards, the inside cleared to spaces in fg on bg.
    void growBox(int x1, int y1, int x2, int y2, int fg, int bg, Frame frame);
    void box(int x1, int y1, int x2, int y2, int fg, int bg, Frame frame);  // at once
    void fill(int x1, int y1, int x2, int y2, uint8_t ch, int fg, int bg);

    void openWindow(int x1, int y1, int x2, int y2, int fg, int bg, Frame frame, bool grow = true);
    void closeWindow();
    int openWindows() const { return static_cast<int>(windows_.size()); }
    // The inside (within the frame) of the window opened last; false when none is open.
    bool topInside(int& x1, int& y1, int& x2, int& y2) const {
        if (windows_.empty()) return false;
        const SavedWindow& w = windows_.back();
        x1 = w.x1 + 1, y1 = w.y1 + 1, x2 = w.x2 - 1, y2 = w.y2 - 1;
        return true;
    }

    void saveScreen(int slot);
    void restoreScreen(int slot, Slide slide);
    bool slotSaved(int slot) const;

    void hideCursor() { screen_.setCursorShape(CursorShape::hidden); }

    // 200 at start (a short pause between growing steps); 100 and below: no pause.
    void setSpeed(int speed) { speed_ = speed; }
    int speed() const { return speed_; }
    double stepPauseMs() const;

private:
    [[noreturn]] void fatal(const char* message);
    struct SavedWindow {
        int x1, y1, x2, y2;
        std::vector<Cell> under;
        int cursorX, cursorY;
        CursorShape shape;
    };
    Screen& screen_;
    Clock& clock_;
    int speed_ = 200;
    std::vector<SavedWindow> windows_;
    std::array<std::optional<Screen::Snapshot>, kSlots + 1> slots_;
};

}  // namespace vex
