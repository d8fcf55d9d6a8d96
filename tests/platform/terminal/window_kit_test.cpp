/*
 * Tests the text windows drawn on the screen: framed boxes, a stack of windows that give back what
 * they covered, and numbered slots holding whole screens. Each case builds its own Harness, acts
 * through its window kit, and reads characters, attributes and time back from the harness.
 * Coordinates count from 1 and include both corners. Running out of windows or using an unusable
 * slot ends the program by an exception.
 */
#include <gtest/gtest.h>

#include "platform/program_end.hpp"
#include "support/harness.hpp"

namespace vex {
namespace {

using test::Harness;

TEST(WindowKit, GrowingBoxEndsAsTheFramedBoxWithItsAttribute) {
    Harness h;
    h.pf.windows->growBox(10, 5, 30, 9, 14, 4, Frame::doubleHorizontal);
    EXPECT_EQ(h.text(10, 5, 21), "╒═══════════════════╕");
    EXPECT_EQ(h.text(10, 7, 21), "│                   │");
    EXPECT_EQ(h.text(10, 9, 21), "╘═══════════════════╛");
    // The background fills the upper half of the attribute: 4 times 16 plus foreground 14 is 78.
    EXPECT_EQ(h.attr(20, 7), 16 * 4 + 14);
    EXPECT_EQ(h.text(9, 7, 1), " ");
    EXPECT_EQ(h.attr(9, 7), 0x07);  // nothing outside the corners
    // A background of 8 to 15 sets the blink bit: 4 on 15 is 244.
    h.pf.windows->growBox(1, 1, 3, 3, 4, 15, Frame::single);
    EXPECT_EQ(h.attr(2, 2), 244);
    EXPECT_EQ(h.text(1, 1, 3), "┌─┐");
}

TEST(WindowKit, FrameStyles) {
    struct Case { Frame f; const char* top; const char* bottom; } cases[] = {
        {Frame::none, "   ", "   "}, {Frame::single, "┌─┐", "└─┘"}, {Frame::doubled, "╔═╗", "╚═╝"},
        {Frame::doubleVertical, "╓─╖", "╙─╜"}, {Frame::doubleHorizontal, "╒═╕", "╘═╛"},
    };
    for (const auto& c : cases) {
        Harness h;
        h.pf.windows->box(1, 1, 3, 3, 7, 0, c.f);
        EXPECT_EQ(h.text(1, 1, 3), c.top);
        EXPECT_EQ(h.text(1, 3, 3), c.bottom);
    }
}

TEST(WindowKit, GrowingPausesOnlyAtTheStartingSpeed) {
    Harness h;
    double t0 = h.now();
    h.pf.windows->growBox(1, 1, 80, 25, 0, 0, Frame::none);
    EXPECT_GT(h.now() - t0, 0.0);
    // At speed 100 the same box may not take any time, hence the exact comparison of the clock.
    h.pf.windows->setSpeed(100);
    t0 = h.now();
    h.pf.windows->growBox(1, 1, 80, 25, 0, 0, Frame::none);
    EXPECT_EQ(h.now(), t0);
}

TEST(WindowKit, WindowsRestoreCellsAndCursorInReverseOrder) {
    Harness h;
    Screen& s = h.screen();
    s.writeAt(1, 1, "ABCDEFGHIJ", 0x1E);
    s.gotoXY(7, 3);
    auto before = s.snapshot();
    h.pf.windows->openWindow(2, 1, 6, 4, 0, 7, Frame::doubled);
    // The cursor is moved while the first window is open, so the second window saves column 40 and
    // the first still holds column 7. Closing them shows that each window keeps its own state.
    s.gotoXY(40, 20);
    h.pf.windows->hideCursor();
    h.pf.windows->openWindow(4, 2, 9, 5, 1, 4, Frame::single, false);
    EXPECT_EQ(h.text(4, 2, 1), "┌");
    h.pf.windows->closeWindow();
    EXPECT_EQ(h.text(2, 1, 1), "╔");  // the first window again
    EXPECT_EQ(s.whereX(), 40);
    h.pf.windows->closeWindow();
    auto after = s.snapshot();
    EXPECT_EQ(after.cells, before.cells);
    EXPECT_EQ(s.whereX(), 7);
    EXPECT_EQ(s.whereY(), 3);
    // The cursor was hidden after the first window opened, so closing that window must also bring
    // back its shape.
    EXPECT_EQ(s.cursorShape(), CursorShape::underline);
}

TEST(WindowKit, TheEleventhWindowIsFatal) {
    Harness h;
    // Filling the stack exactly to its limit must still work; only the next window throws.
    for (int i = 0; i < WindowKit::kMaxWindows; ++i) h.pf.windows->openWindow(1, 1, 5, 5, 0, 7, Frame::none, false);
    EXPECT_THROW(h.pf.windows->openWindow(1, 1, 5, 5, 0, 7, Frame::none, false), ProgramEnd);
}

TEST(WindowKit, SlotsSlideInFromEachEdgeAndStaySaved) {
    for (Slide slide : {Slide::fromRight, Slide::fromLeft, Slide::upFromBottom, Slide::downFromTop}) {
        Harness h;
        Screen& s = h.screen();
        h.pf.windows->fill(1, 1, 80, 25, 'S', 2, 0);
        s.gotoXY(5, 6);
        h.pf.windows->saveScreen(3);
        // Overwrites the whole screen, so that an 'S' found later can only come from the slot.
        h.pf.windows->fill(1, 1, 80, 25, 'x', 7, 0);
        double t0 = h.now();
        h.pf.windows->restoreScreen(3, slide);
        EXPECT_EQ(h.text(1, 1, 80), std::string(80, 'S'));
        EXPECT_EQ(h.text(1, 25, 80), std::string(80, 'S'));
        EXPECT_EQ(s.whereX(), 5);
        bool vertical = slide == Slide::upFromBottom || slide == Slide::downFromTop;
        // A vertical slide pauses 50 ms for each of the 25 rows, 1250 ms in all; a sideways one
        // takes no time on this clock.
        EXPECT_EQ(h.now() - t0, vertical ? 25 * 50.0 : 0.0);
        EXPECT_TRUE(h.pf.windows->slotSaved(3));
    }
    Harness h;
    // Slot 4 holds nothing in this new harness, so there is nothing to restore. Slot 11 is refused
    // even for saving.
    EXPECT_THROW(h.pf.windows->restoreScreen(4, Slide::fromLeft), ProgramEnd);
    EXPECT_THROW(h.pf.windows->saveScreen(11), ProgramEnd);
}

}  // namespace
}  // namespace vex
