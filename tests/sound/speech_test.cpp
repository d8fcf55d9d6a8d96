/*
 * Follows speech from a phoneme string to speaker events: splitting the string into table names,
 * finding their positions, unpacking slot bits, calibrating the playback speed and speaking. The
 * first three are checked on plain values. The last two run on a harness, whose clock and recorded
 * events give the timing, and calibrateSpeech has to come before speak because it sets the step
 * and delay that playback uses.
 */
#include <gtest/gtest.h>

#include "sound/speech.hpp"
#include "support/harness.hpp"

namespace vex {
namespace {

using test::Harness;
using Kind = SpeakerEvent::Kind;

std::vector<std::string> names(const char* phonemes) {
    std::vector<std::string> out;
    for (auto n : phonemeSequence(phonemes)) out.emplace_back(n);
    return out;
}

TEST(Speech, PhonemeStringsSplitIntoTableNames) {
    using V = std::vector<std::string>;
    EXPECT_EQ(names("V-OH-EE-S"), (V{"V", "OH", "EE", "S"}));
    // A lone "i" expands to AH EE, so together with the written "ee" there are two EE in a row.
    EXPECT_EQ(names("l-i-ee-n"), (V{"L", "AH", "EE", "EE", "N"}));
    EXPECT_EQ(names("I"), (V{"AH", "EE"}));
    EXPECT_EQ(names("AI-IA-NT"), V{});  // two-letter names not in the table are silent
    EXPECT_EQ(names("Wh-ah-oh"), (V{"WH", "AH", "OH"}));
    // A space is a phoneme of its own, the pause, and two spaces give two pauses; a hyphen only
    // separates.
    EXPECT_EQ(names("AH N"), (V{"AH", " ", "N"}));
    EXPECT_EQ(names("AH  N"), (V{"AH", " ", " ", "N"}));
    EXPECT_EQ(names("---"), V{});
    EXPECT_EQ(names("   "), (V{" ", " ", " "}));
    EXPECT_EQ(names("Th-R-EE"), (V{"TH", "R", "EE"}));
    EXPECT_EQ(names("S.H3SH"), (V{"S", "H", "SH"}));
    EXPECT_EQ(names("ABC-"), V{});  // three letters: not a name
}

// Positions count from 1, which leaves 0 free to mean that the name is not in the table.
TEST(Speech, TableOrderAndSlots) {
    EXPECT_EQ(phonemePosition("U"), 1);
    EXPECT_EQ(phonemePosition(" "), kPausePosition);
    EXPECT_EQ(phonemePosition("ZH"), 35);
    EXPECT_EQ(phonemePosition("TH"), 34);
    EXPECT_EQ(phonemePosition("th"), 0);  // callers raise the case first
    EXPECT_EQ(phonemePosition("X"), 0);
}

// Reading starts at bit 0, then goes down from bit 7. A step above 1 moves down by that many bits,
// wrapping from 0 to 8: step 2 visits 0, 6, 4, 2, so a byte with bits 2 and 4 set gives 0, 0, 1,
// 1.
TEST(Speech, SamplesLeaveEachByteInItsBitOrderAtEveryStep) {
    const uint8_t slot[1] = {0b10000001};  // bit 0 and bit 7 set
    EXPECT_EQ(slotSamples(slot, 1, 1), (std::vector<uint8_t>{1, 1, 0, 0, 0, 0, 0, 0}));  // 0,7,6,5,4,3,2,1
    const uint8_t slot2[1] = {0b00010100};  // bits 2 and 4
    EXPECT_EQ(slotSamples(slot2, 1, 2), (std::vector<uint8_t>{0, 0, 1, 1}));  // 0,6,4,2
    EXPECT_EQ(slotSamples(slot2, 1, 4), (std::vector<uint8_t>{0, 1}));        // 0,4
    EXPECT_EQ(slotSamples(slot, 1, 8), (std::vector<uint8_t>{1}));            // 0
}

TEST(Speech, CalibrationEndsAtStepOneWithPhonemesOfAbout121Ms) {
    Harness h;
    double t0 = h.now();
    calibrateSpeech(h.a->sound);
    double took = h.now() - t0;
    EXPECT_EQ(h.a->sound.speech.bitStep, 1);
    EXPECT_LT(took, 2600.0);
    // Every measurement: bitStep never rises, bitDelay is 1 again whenever bitStep falls.
    uint16_t lastStep = 8;
    size_t lastSize = 0;
    for (const auto& e : h.events()) {
        ASSERT_EQ(e.kind, Kind::samples);
        // Recovers the step from the sample count, as the event does not carry it: 575 samples
        // mean step 8, 2300 mean step 2 and 4600 mean step 1.
        uint16_t step = static_cast<uint16_t>(4600 / e.bits->size());
        EXPECT_LE(step, lastStep);
        if (step < lastStep) {
            // A delay of 1 gives a period of 0.0025 ms per sample.
            EXPECT_NEAR(e.periodMs, (1.0 + 1.5) / 1000.0, 1e-9);  // bitDelay back to 1
        }
        lastStep = step;
        lastSize = e.bits->size();
        for (uint8_t b : *e.bits) ASSERT_EQ(b, 0);  // the pause makes no sound
    }
    // The final measurement must have used whole slots, matching the bitStep of 1 checked above.
    EXPECT_EQ(lastSize, 4600u);
    h.events().clear();
    double t1 = h.now();
    // Five spaces are five pauses, so the time can be measured without any sound.
    speak(h.a->sound, "     ");
    double five = h.now() - t1;
    EXPECT_NEAR(five / 5, 121.0, 12.0);
    // Ten ticks last about 549 ms, and five phonemes of 121 ms last 605 ms, about 11 ticks. This
    // is slightly stricter than the lower limit above, 5 * 109 = 545 ms.
    EXPECT_GE(five, 10 * 1000 / 18.2065);  // at least ten whole ticks, counted as 11 with a phase
}

TEST(Speech, SpeakingRestoresATone) {
    Harness h;
    calibrateSpeech(h.a->sound);
    h.events().clear();
    h.a->speaker.tone(900);
    speak(h.a->sound, "AH-N");
    const auto& ev = h.events();
    // The tone set by the test, then samples and a restored tone for each of the two phonemes.
    ASSERT_EQ(ev.size(), 1u + 2 * 2);
    EXPECT_EQ(ev[1].kind, Kind::samples);
    EXPECT_EQ(ev[2].kind, Kind::tone);
    EXPECT_EQ(ev[2].hz, 900);
    EXPECT_TRUE(h.a->speaker.sounding());
    // The tone restored at ev[2] takes no time, since the second phoneme starts the moment the
    // first ends.
    EXPECT_DOUBLE_EQ(ev[3].ms, ev[1].ms + ev[1].durationMs());  // no gap between phonemes
}

}  // namespace
}  // namespace vex
