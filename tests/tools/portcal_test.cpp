/*
 * Fixed levels go through the threshold arithmetic, and the tests check the numbers, the refusals
 * and the median without any port. The accepted cases pin where each timer's three values land,
 * and the refused ones look for the words that name the timer or channel and the reason.
 */
#include "calibration.hpp"

#include <gtest/gtest.h>

#include "platform/ports/ioset_dat.hpp"
#include "platform/ports/game_port.hpp"

namespace vex::portcal {
namespace {

// Gives all four timers the same levels, so a channel's sum is twice the last one: 175 makes 350,
// below the limit of 400.
Levels uniform(std::array<uint16_t, 4> l) { return {l, l, l, l}; }

TEST(Portcal, ThresholdsHalfwayBetweenTheLevels) {
    Result r = computeThresholds(uniform({40, 75, 125, 175}));
    ASSERT_TRUE(r.ok) << r.refusal;
    for (int t = 0; t < 4; ++t) {
        // 40 and 75 add up to 115, and integer division drops the half: 57.
        EXPECT_EQ(r.reference[static_cast<size_t>(3 * t + 1)], 57);
        EXPECT_EQ(r.reference[static_cast<size_t>(3 * t + 2)], 100);
        EXPECT_EQ(r.reference[static_cast<size_t>(3 * t + 3)], 150);
    }
    EXPECT_EQ(ioSetText(r.reference), "57\r\n100\r\n150\r\n57\r\n100\r\n150\r\n57\r\n100\r\n150\r\n57\r\n100\r\n150\r\n");
    // Read back by ALARM's own reader, the thresholds put every level on its own side.
    EXPECT_EQ(parseIoReference(ioSetText(r.reference)), r.reference);
}

TEST(Portcal, EachTimerKeepsItsOwnThresholds) {
    Levels l{{{10, 20, 40, 60}, {100, 110, 120, 130}, {5, 50, 100, 150}, {30, 36, 42, 48}}};
    Result r = computeThresholds(l);
    ASSERT_TRUE(r.ok) << r.refusal;
    // Entry 0 belongs to no timer and stays 0; Y1's 5, 50, 100 and 150 give 27, 75 and 125 at
    // entries 7 to 9.
    const std::array<int16_t, 13> want{0, 15, 30, 50, 105, 115, 125, 27, 75, 125, 33, 39, 45};
    EXPECT_EQ(r.reference, want);
}

TEST(Portcal, RefusesThresholdsThatWouldNotSeparate) {
    struct Case {
        const char* name;
        Levels levels;
        const char* mentions[2];
    };
    // Filler for the timers not under test, so a refusal can come only from the levels that
    // differ.
    const std::array<uint16_t, 4> good{40, 75, 125, 175};
    const std::vector<Case> cases = {
        {"unchanged by the contacts", uniform({40, 40, 40, 40}), {"timer X1", "not above"}},
        {"second closed below first closed", {{good, {40, 125, 75, 175}, good, good}}, {"timer X2", "rise"}},
        {"too close", {{good, good, {40, 75, 80, 175}, good}}, {"timer Y1", "too close"}},
        {"a gap of one below the minimum", {{good, good, good, {40, 75, 125, 130}}}, {"timer Y2", "too close"}},
        {"never drops", {{good, good, good, {40, 75, kDeadTimer, kDeadTimer}}}, {"timer Y2", "broken wire"}},
        {"beyond the signed range", {{{40, 75, 125, 40000}, good, good, good}}, {"timer X1", "too high"}},
        {"a channel of 400 or more", {{good, {40, 75, 125, 225}, good, good}}, {"channel A", "400"}},
        {"channel B", {{good, good, {40, 75, 200, 300}, {40, 75, 125, 175}}}, {"channel B", "475"}},
    };
    for (const auto& c : cases) {
        Result r = computeThresholds(c.levels);
        EXPECT_FALSE(r.ok) << c.name;
        for (const char* m : c.mentions) EXPECT_NE(r.refusal.find(m), std::string::npos) << c.name << ": " << r.refusal;
    }
    // Exactly the minimum gap is accepted.
    EXPECT_TRUE(computeThresholds(uniform({40, 46, 52, 58})).ok);
}

TEST(Portcal, MedianIgnoresOutliers) {
    std::array<uint16_t, 101> reads{};
    reads.fill(75);
    // Ten reads of 1 and ten of 65535 leave 81 of 75, which fill sorted places 10 to 90 around the
    // middle place, 50.
    for (size_t i = 0; i < 20; ++i) reads[i] = i % 2 ? 65535 : 1;
    EXPECT_EQ(median(reads), 75);
}

}  // namespace
}  // namespace vex::portcal
