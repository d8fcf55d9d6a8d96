/*
 * Plays each speaker effect on a fresh harness and checks what the speaker recorded: which tones,
 * in what order, when, and for how long overall. play turns the harness's events into steps timed
 * from the effect's start, and tones strips the offs when only frequencies matter. The table test
 * covers the overall shape of an effect, and the later tests cover gaps, rounding, style numbers
 * and the lowest frequency the speaker accepts.
 */
#include <gtest/gtest.h>

#include <functional>

#include "sound/effects.hpp"
#include "support/harness.hpp"

namespace vex {
namespace {

using test::Harness;
using Kind = SpeakerEvent::Kind;

// The effect as (frequency or 0 for off, time from start) pairs, and its whole length.
struct Played {
    std::vector<std::pair<int, double>> steps;
    // Taken from the clock, not from the last event, so silence after the final off counts too.
    double length;
};

// Each call builds its own harness, so the events start empty and nothing carries over from an
// earlier effect. The parameter is a std::function because some callers pass a lambda that
// captures a style number.
Played play(const std::function<void(Annunciator&)>& effect) {
    Harness h;
    double t0 = h.now();
    effect(*h.a);
    Played p{{}, h.now() - t0};
    // Any event that is not a tone becomes 0, and times are made relative to t0.
    for (const auto& e : h.events()) p.steps.push_back({e.kind == Kind::tone ? e.hz : 0, e.ms - t0});
    return p;
}

// Keeps the playing order, so front and back are the first and last tones heard. Repeated
// frequencies stay as separate entries.
std::vector<int> tones(const Played& p) {
    std::vector<int> out;
    for (auto [hz, t] : p.steps)
        if (hz) out.push_back(hz);
    return out;
}

TEST(Effects, EveryEffectHasItsTonesLengthAndEndsSilent) {
    struct Case {
        const char* name;
        void (*fn)(Annunciator&);
        // Counts tone events only; the offs between or after them are not included.
        size_t tones;
        // The peak shows the direction of a sweep: equal to last for the rising drill, equal to
        // first for the falling mach.
        int first, last, peak;
        double length;
    } cases[] = {
        {.name = "drill", .fn = drillEffect, .tones = 140, .first = 5700, .last = 14700, .peak = 14700, .length = 140 * 5 + 300},
        {.name = "conLow", .fn = conLowEffect, .tones = 64, .first = 37, .last = 100, .peak = 100, .length = 64 * 6},
        {.name = "extra", .fn = extraEffect, .tones = 50, .first = 300, .last = 1650, .peak = 1650, .length = 50 * 8},
        {.name = "mach", .fn = machEffect, .tones = 90, .first = 400, .last = 74, .peak = 400, .length = 90 * 3},
        {.name = "havic", .fn = havicEffect, .tones = 106, .first = 12000, .last = 1500, .peak = 12000, .length = 106 * 6},
        {.name = "buzz", .fn = buzzCue, .tones = 2, .first = 50, .last = 50, .peak = 50, .length = 300},
        {.name = "hiLo", .fn = hiLoCue, .tones = 4, .first = 1000, .last = 500, .peak = 1000, .length = 300},
        {.name = "warble", .fn = warbleCue, .tones = 6, .first = 700, .last = 400, .peak = 700, .length = 300},
        {.name = "beep", .fn = beepCue, .tones = 4, .first = 900, .last = 900, .peak = 900, .length = 200},
    };
    for (const auto& c : cases) {
        Played p = play(c.fn);
        auto t = tones(p);
        // Must stop the test on a mismatch: the expected counts are above zero, so passing here
        // guarantees that front, back and max_element below have an element to read.
        ASSERT_EQ(t.size(), c.tones) << c.name;
        EXPECT_EQ(t.front(), c.first) << c.name;
        EXPECT_EQ(t.back(), c.last) << c.name;
        EXPECT_EQ(*std::max_element(t.begin(), t.end()), c.peak) << c.name;
        EXPECT_DOUBLE_EQ(p.length, c.length) << c.name;
        // Holds even where silence follows: buzz ends with an off at 250 ms and returns at 300 ms.
        EXPECT_EQ(p.steps.back().first, 0) << c.name << " must leave the speaker off";
    }
}

TEST(Effects, MachTriplesRoundTheirCompanions) {
    auto t = tones(play(machEffect));
    EXPECT_EQ(std::vector<int>(t.begin(), t.begin() + 3), (std::vector<int>{400, 237, 170}));
    EXPECT_EQ(std::vector<int>(t.end() - 3, t.end()), (std::vector<int>{110, 92, 74}));
}

TEST(Effects, SilencesOnlyWhereTheEffectHasThem) {
    // Drill: off after every 5 ms tone, then 300 ms of silence before returning.
    Played drill = play(drillEffect);
    // The off and the next tone share the time 5.0, so the off adds no gap between tones.
    EXPECT_EQ(drill.steps[1], std::make_pair(0, 5.0));
    EXPECT_EQ(drill.steps[2], std::make_pair(7200, 5.0));
    // The last off comes at 140 * 5 = 700 ms and the effect returns at 1000 ms.
    EXPECT_DOUBLE_EQ(drill.length - drill.steps.back().second, 300.0);
    // Extra: five sweeps with no off between them; beep: one steady 200 ms tone.
    Played extra = play(extraEffect);
    // The single off is the closing one, since the table test requires the last step to be an off.
    EXPECT_EQ(std::count_if(extra.steps.begin(), extra.steps.end(), [](auto s) { return s.first == 0; }), 1);
    Played beep = play(beepCue);
    // Four tone events of 900 Hz and one off; with the off at 200 ms, the repeats are heard as one
    // tone.
    EXPECT_EQ(beep.steps.size(), 5u);
    EXPECT_DOUBLE_EQ(beep.steps.back().second, 200.0);
    // Buzz: each 100 ms buzz followed by 50 ms of silence.
    Played buzz = play(buzzCue);
    ASSERT_EQ(buzz.steps.size(), 4u);
    EXPECT_DOUBLE_EQ(buzz.steps[1].second, 100.0);
    EXPECT_DOUBLE_EQ(buzz.steps[2].second, 150.0);
}

// Styles 1 to 5 select drill, conLow, extra, mach and havic, recognised here by tone count or
// first frequency. Any other number tested must record no event and take no time.
TEST(Effects, SoundStylesAndOutOfRangeValues) {
    EXPECT_EQ(tones(play([](Annunciator& a) { playSoundStyle(a, 1); })).size(), 140u);
    EXPECT_EQ(tones(play([](Annunciator& a) { playSoundStyle(a, 2); })).front(), 37);
    EXPECT_EQ(tones(play([](Annunciator& a) { playSoundStyle(a, 3); })).front(), 300);
    EXPECT_EQ(tones(play([](Annunciator& a) { playSoundStyle(a, 4); })).front(), 400);
    EXPECT_EQ(tones(play([](Annunciator& a) { playSoundStyle(a, 5); })).front(), 12000);
    for (int style : {0, 6, -1, 32767}) {
        Played p = play([style](Annunciator& a) { playSoundStyle(a, style); });
        EXPECT_TRUE(p.steps.empty());
        EXPECT_EQ(p.length, 0.0);
    }
}

TEST(Effects, TonesOf18HzOrLessChangeNothing) {
    Harness h;
    h.a->speaker.tone(18);
    EXPECT_TRUE(h.events().empty());
    EXPECT_FALSE(h.a->speaker.sounding());
    // 19 is the lowest value accepted. The count of one also confirms that the call with 18
    // recorded nothing.
    h.a->speaker.tone(19);
    EXPECT_EQ(h.events().size(), 1u);
}

}  // namespace
}  // namespace vex
