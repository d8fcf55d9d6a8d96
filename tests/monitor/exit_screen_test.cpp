/*
 * Runs showExitScreen on a test harness and checks what it leaves behind: texts and colours,
 * cursor, quit flags, tones and pauses. The first test also samples the screen as each sound
 * starts, which pins the drawing order and not just the final picture. Expected tones come from
 * tonesOf, which plays each effect alone on a harness of its own. The last test reaches the screen
 * by two routes and compares the resulting cells.
 */
#include "monitor/exit_screen.hpp"

#include <gtest/gtest.h>

#include "monitor/monitor_rig.hpp"
#include "monitor/operator_keys.hpp"
#include "sound/effects.hpp"

namespace vex {
namespace {

using test::Harness;
using test::tonesOf;

TEST(ExitScreen, TextsColoursStampAndCursor) {
    Harness h;
    h.typist().setEndWhenDone(false);
    // Light green on blue is left behind on purpose: a row that is not cleared to black fails the
    // background checks further down.
    h.screen().textColor(lightGreen);
    h.screen().textBackground(blue);
    h.screen().clrScr();  // whatever was there before
    // The drawing order: which rows hold text when each sound starts.
    const std::vector<void (*)(Sound&)> sounds = {conLowEffect, drillEffect, machEffect,
                                                        havicEffect, extraEffect, buzzCue};
    std::vector<size_t> starts;
    size_t total = 0;
    for (auto f : sounds) {
        // Each entry is the index of a sound's first tone in the joined sequence: sounds of 5 and
        // 3 tones would start at 0 and 5, and the next one at 8.
        starts.push_back(total);
        total += tonesOf(f).size();
    }
    std::vector<std::string> rowsAtStart;
    size_t toneIndex = 0;
    h.pf.speaker->addSink(std::make_unique<test::SoundSpy>([&](const SpeakerEvent& e) {
        if (e.kind != SpeakerEvent::Kind::tone) return;
        // The increment sits inside the search so that it runs once for every tone, including
        // those that start no sound; other speaker events have returned before it and do not shift
        // the count.
        if (std::find(starts.begin(), starts.end(), toneIndex++) == starts.end()) return;
        std::string rows;
        // One character per listed row, '#' when its first 20 columns are not blank: "#....##.."
        // means text on rows 1, 12 and 13.
        for (int y : {1, 6, 8, 9, 10, 12, 13, 15, 17}) rows += h.text(1, y, 20) != std::string(20, ' ') ? '#' : '.';
        rowsAtStart.push_back(rows);
    }));
    showExitScreen(*h.a);

    struct Line { int y; const char* text; uint8_t attr; } lines[] = {
        {1, "Thanks for Using The V.E.X.  Ver. 1.1", 0x0E},
        {6, "The V.E.X.  Ver. 1.1", 0x4E},
        {15, "Thanks Again........", 0x89},
        {17, " The V.E.X.  OFF at  9:05 am on Tue., Mar.  5, 2024 ", 0x70},
    };
    for (const auto& l : lines) {
        int n = static_cast<int>(std::string(l.text).size());
        EXPECT_EQ(h.text(1, l.y, n), l.text) << l.y;
        EXPECT_EQ(h.attr(1, l.y), l.attr) << l.y;
        EXPECT_EQ(h.attr(n, l.y), l.attr) << l.y;
        EXPECT_EQ(h.text(n + 1, l.y, 80 - n), std::string(80 - n, ' ')) << l.y;
    }
    EXPECT_EQ(h.attr(53, 17) & 0x70, 0x00);  // the stamp is 52 characters: black behind it
    // The maker's lines: red notice on rows 12 and 13 (21 and 19 characters), white rows 8 to 10.
    struct Block { int y, length; uint8_t attr; } blocks[] = {{12, 21, 0x04}, {13, 19, 0x04}, {8, 17, 0x0F},
                                                             {9, 17, 0x0F}, {10, 20, 0x0F}};
    // The wording is not compared, just the length: for row 12, column 21 must be filled and
    // columns 22 to 80 blank.
    for (const auto& b : blocks) {
        EXPECT_NE(h.text(b.length, b.y, 1), " ") << b.y;
        EXPECT_EQ(h.text(b.length + 1, b.y, 80 - b.length), std::string(80 - b.length, ' ')) << b.y;
        EXPECT_EQ(h.attr(1, b.y), b.attr) << b.y;
    }
    // Everything else is black.
    for (int y : {2, 3, 4, 5, 7, 11, 14, 16, 18, 19, 20, 25}) {
        EXPECT_EQ(h.text(1, y, 80), std::string(80, ' ')) << y;
        EXPECT_EQ(h.attr(40, y) & 0x70, 0x00) << y;
    }
    EXPECT_EQ(h.screen().whereX(), 1);
    EXPECT_EQ(h.screen().whereY(), 19);
    EXPECT_EQ(h.a->quitRequested, 1);
    EXPECT_EQ(h.a->promptDone, 1);
    EXPECT_EQ(h.screen().textAttr() & 0x0F, 0x0F);  // foreground white at the end

    std::vector<int> want;
    for (auto f : sounds)
        for (int hz : tonesOf(f)) want.push_back(hz);
    std::vector<int> got;
    for (const auto& e : test::tonesOnly(h.events())) got.push_back(e.hz);
    EXPECT_EQ(got, want);
    // Rows 1, 6, 8, 9, 10, 12, 13, 15, 17 at the start of con-low, drill, mach, havic, extra, buzz.
    EXPECT_EQ(rowsAtStart, (std::vector<std::string>{"#........", "#........", "#....##..", "###..##..",
                                                     "#######..", "#########"}));
}

// The pauses from the speaker's timeline: 200 ms after the drill, 200 + 300 ms after the mach, 100 ms
// before the closing buzz.
TEST(ExitScreen, PausesBetweenItsSounds) {
    Harness h;
    h.typist().setEndWhenDone(false);
    showExitScreen(*h.a);
    auto spans = test::soundSpans(h.events(), 0,
                                  {conLowEffect, drillEffect, machEffect, havicEffect, extraEffect, buzzCue});
    auto gaps = test::gapsBetween(spans);
    const std::vector<double> want = {0, 200, 500, 0, 100};
    // Six sounds give five gaps; the assertion stops the test before the loop could index past a
    // shorter list.
    ASSERT_EQ(gaps.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(gaps[i], want[i], 1e-6) << "after sound " << i + 1;
    EXPECT_NEAR(spans.back().end, h.now(), 1e-6);  // the buzz ends the screen
}

TEST(ExitScreen, TheSameFromThePromptsAndFromTheQKey) {
    Harness fromQ;
    fromQ.typist().setEndWhenDone(false);
    // Without allClear the Q key is refused and no exit screen would appear.
    fromQ.a->allClear = 1;
    fromQ.pf.keyboard->push(Keystroke{'q', 0});
    handleOperatorKey(*fromQ.a);
    Harness fromPrompts("xNn");
    askNextMode(*fromPrompts.a);
    EXPECT_EQ(fromPrompts.a->runMode, "");
    EXPECT_EQ(fromPrompts.a->quitRequested, 1);
    // The cells include the time stamp on row 17, so both routes must reach the screen within the
    // same displayed minute.
    EXPECT_TRUE(fromQ.screen().snapshot().cells == fromPrompts.screen().snapshot().cells);
    EXPECT_EQ(fromPrompts.screen().whereY(), 19);
}

}  // namespace
}  // namespace vex
