#include <gtest/gtest.h>

#include "control/run.hpp"
#include "sound/effects.hpp"
#include "monitor/monitor_rig.hpp"
#include "support/harness.hpp"

namespace vex {
namespace {

using test::Harness;
using Kind = SpeakerEvent::Kind;

TEST(StartUp, CommandWordsGiveRunModeAndOptionWord) {
    struct Case { std::vector<std::string> args; const char* mode; const char* option; } cases[] = {
        {{}, "", "NONE"},
        {{"menu"}, "MENU", ""},
        {{"Menu", "x"}, "MENU", "X"},
        {{"ALARM", "checkup", "ignored"}, "ALARM", "CHECKUP"},
        {{"demo\tcheckup"}, "DEMO", "CHECKUP"},  // blanks and control characters separate words
        {{"", "  ", "alarm"}, "ALARM", ""},
    };
    for (const auto& c : cases) {
        Harness h;
        startUp(*h.a, c.args);
        EXPECT_EQ(h.a->runMode, c.mode);
        EXPECT_EQ(h.a->optionWord, c.option);
        EXPECT_EQ(h.a->showUsage, 1);
    }
}

TEST(StartUp, BannerCalibrationAndSavedBlackScreen) {
    Harness h;
    startUp(*h.a, {});
    EXPECT_EQ(h.a->sound.speech.bitStep, 1);
    EXPECT_TRUE(h.pf.windows->slotSaved(1));
    // Rows 1 to 3 black; row 4 was cleared by the first box, " Working" on row 3 is gone too.
    EXPECT_EQ(h.text(1, 1, 80), std::string(80, ' '));
    EXPECT_EQ(h.attr(40, 1), 0x00);
    EXPECT_EQ(h.text(1, 3, 8), "        ");
    EXPECT_EQ(h.screen().cursorShape(), CursorShape::hidden);
    // The sound order: mach, drill, warble; then silence for the calibration; warble, mach, conLow, warble.
    auto tones = test::tonesOnly(h.events());
    ASSERT_GT(tones.size(), 100u);
    EXPECT_EQ(tones.front().hz, 400);
    EXPECT_EQ(tones.back().hz, 400);
    // The calibration is silent: between its first and last pause no tone sounds.
    const auto& ev = h.events();
    auto first = std::find_if(ev.begin(), ev.end(), [](const SpeakerEvent& e) { return e.kind == Kind::samples; });
    auto last = std::find_if(ev.rbegin(), ev.rend(), [](const SpeakerEvent& e) { return e.kind == Kind::samples; });
    ASSERT_NE(first, ev.end());
    EXPECT_TRUE(std::all_of(first, last.base(), [](const SpeakerEvent& e) { return e.kind == Kind::samples; }));
    EXPECT_EQ(ev.end() - last.base(), (6 + 1) + (90 + 1) + (64 + 1) + (6 + 1));  // warble, mach, conLow, warble
}

TEST(UsageScreen, TextsColoursAndCursor) {
    Harness h;
    int code = runProgram(h.pf, {});
    EXPECT_EQ(code, 0);
    struct Line { int x, y; const char* text; int attr; } lines[] = {
        {3, 2, "<<<<< The  V.E.X. is Command line Tail Software >>>>>", 0x1F},
        {3, 3, "To RUN The V.E.X. , use the Following at DOS Prompt!!", 0x1F},
        {3, 7, "THEVEXV1 MENU      (Do this FIRST to SET-UP Options)", 0x0E},
        {3, 9, "THEVEXV1 DEMO      (Do this SECOND to use the DEMO )", 0x02},
        {3, 11, "THEVEXV1 ALARM     (Do this to ACTIVATE Annunciator)", 0x0C},
        {3, 14, "Make Sure You RUN PORTCAL Before Running THEVEXV1 ", 0x09},
        {3, 22, "  The V.E.X.  Ver.1.1  ", 0x4E},
        {1, 1, "┌", 0x1F},
        {57, 4, "┘", 0x1F},
        {1, 5, "╔", 0x4F},
        {57, 15, "╝", 0x4F},
        {1, 18, "╓", 0x4E},
        {26, 23, "╜", 0x4E},
    };
    for (const auto& l : lines) {
        std::string want = l.text;
        EXPECT_EQ(h.text(l.x, l.y, static_cast<int>(cp(want).size())), want) << l.y;
        EXPECT_EQ(h.attr(l.x, l.y), l.attr) << l.text;
    }
    for (int y = 19; y <= 21; ++y) EXPECT_EQ(h.attr(3, y), 0x4E);
    EXPECT_EQ(h.screen().whereX(), 1);
    EXPECT_EQ(h.screen().whereY(), 24);
    // The last sound is the drill, whose 300 ms of silence ends the run.
    ASSERT_FALSE(h.events().empty());
    EXPECT_EQ(h.events().back().kind, Kind::off);
    EXPECT_EQ(test::tonesOnly(h.events()).back().hz, 14700);
}

// The frequencies a run sounds, in order.
std::vector<int> toneTrack(const std::vector<SpeakerEvent>& events) {
    std::vector<int> out;
    for (const auto& e : events)
        if (e.kind == Kind::tone) out.push_back(e.hz);
    return out;
}

TEST(UsageScreen, EverySoundInItsOrder) {
    Harness run;
    runProgram(run.pf, {});
    Harness ref;
    for (auto effect : {machEffect, drillEffect, warbleCue, warbleCue, machEffect, conLowEffect, warbleCue,   // start-up
                        extraEffect, drillEffect, machEffect, beepCue, beepCue, warbleCue, buzzCue, buzzCue,  // usage
                        machEffect, drillEffect, beepCue, beepCue, beepCue, warbleCue, havicEffect, havicEffect,
                        machEffect, extraEffect, conLowEffect, drillEffect})
        effect(ref.a->sound);
    EXPECT_EQ(toneTrack(run.events()), toneTrack(ref.events()));
}

// The screen of the start-up as the sound at event `eventIndex` of its timeline starts.
Screen::Snapshot startUpScreenAt(size_t eventIndex) {
    Harness h;
    Screen::Snapshot shot{};
    size_t k = 0;
    h.pf.speaker->addSink(std::make_unique<test::SoundSpy>([&](const SpeakerEvent&) {
        if (k++ == eventIndex) shot = h.screen().snapshot();
    }));
    startUp(*h.a, {});
    return shot;
}

// What the banner shows as its sounds start: " Working" for the drill, the memory banner for the
// warble after the calibration, the ready banner for the mach after it.
TEST(StartUp, BannerTextsAndColours) {
    auto text = [](const Screen::Snapshot& s, int x, int y, int len) {
        Text t;
        for (int i = 0; i < len; ++i) t += static_cast<char>(s.cells[y - 1][x - 1 + i].ch);
        return toUtf8(t);
    };
    auto allAttr = [](const Screen::Snapshot& s, int x, int y, int len, uint8_t want) {
        for (int i = 0; i < len; ++i)
            if (s.cells[y - 1][x - 1 + i].attr != want) return false;
        return true;
    };
    Harness h;
    startUp(*h.a, {});
    const size_t total = h.events().size();
    size_t tail = 0;  // warble, mach, conLow, warble end the timeline
    for (auto op : {warbleCue, machEffect, conLowEffect, warbleCue}) tail += test::eventCount(op);

    auto working = startUpScreenAt(test::eventCount(machEffect));
    EXPECT_EQ(text(working, 1, 3, 8), " Working");
    EXPECT_TRUE(allAttr(working, 1, 3, 8, 0x8E));  // blinking yellow on black

    auto memory = startUpScreenAt(total - tail);
    EXPECT_EQ(text(memory, 9, 1, 7), "░░░▒▒▓ ");
    EXPECT_TRUE(allAttr(memory, 9, 1, 7, 0x4E));  // yellow on red
    EXPECT_EQ(text(memory, 65, 1, 7), " ▓▒▒░░░");
    EXPECT_TRUE(allAttr(memory, 65, 1, 7, 0x4E));
    EXPECT_EQ(text(memory, 16, 1, 49), " SETTING UP MEMORY FOR USE * 4 TO 10 Seconds MAX ");
    EXPECT_TRUE(allAttr(memory, 16, 1, 49, 0x74));  // red on light grey

    auto ready = startUpScreenAt(total - tail + test::eventCount(warbleCue));
    EXPECT_EQ(text(ready, 16, 1, 50), " MEMORY NOW READY FOR  The V.E.X. ANNUNCIATOR.... ");
    EXPECT_TRUE(allAttr(ready, 16, 1, 50, 0xF4));  // blinking red on light grey
    EXPECT_EQ(text(ready, 9, 1, 7), "░░░▒▒▓ ");
    EXPECT_EQ(text(ready, 66, 1, 6), "▓▒▒░░░");
}

// How long a growing box takes on a fresh system (the kit's speed as at start).
double growTime(int x1, int y1, int x2, int y2) {
    Harness g;
    double t0 = g.now();
    g.a->windows.growBox(x1, y1, x2, y2, 0, 0, Frame::none);
    return g.now() - t0;
}

void expectGaps(const std::vector<test::SoundSpan>& spans, const std::vector<double>& want) {
    auto gaps = test::gapsBetween(spans);
    ASSERT_EQ(gaps.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(gaps[i], want[i], 1e-6) << "after sound " << i + 1;
}

// The pauses between the sounds, from the speaker's timeline: the 500 ms after "MEMORY NOW READY",
// and the growing boxes between their sounds.
TEST(StartUp, PausesBetweenTheBannerSounds) {
    Harness h;
    startUp(*h.a, {});
    expectGaps(test::soundSpans(h.events(), 0, {machEffect, drillEffect, warbleCue}), {0, growTime(1, 1, 80, 4)});
    expectGaps(test::lastSoundSpans(h.events(), {warbleCue, machEffect, conLowEffect, warbleCue}),
               {500, growTime(1, 1, 80, 3), 0});
}

TEST(UsageScreen, PausesBetweenItsSounds) {
    Harness h;
    runProgram(h.pf, {});
    expectGaps(test::lastSoundSpans(h.events(), {extraEffect, drillEffect, machEffect, beepCue, beepCue, warbleCue,
                                                 buzzCue, buzzCue, machEffect, drillEffect, beepCue, beepCue, beepCue,
                                                 warbleCue, havicEffect, havicEffect, machEffect, extraEffect,
                                                 conLowEffect, drillEffect}),
               {0, 0, growTime(1, 1, 57, 4), growTime(1, 5, 57, 15), growTime(2, 6, 56, 14), 0, 0, 500, 0, 0, 200,
                300, 300, 0, growTime(1, 18, 26, 23) + 400, 0, 0, 0, 0});
}

TEST(UsageScreen, AnUnknownModeWordStillShowsIt) {
    Harness h;
    EXPECT_EQ(runProgram(h.pf, {"FOO"}), 0);
    EXPECT_EQ(h.text(3, 7, 13), "THEVEXV1 MENU");
}

}  // namespace
}  // namespace vex
