/*
 * Checks the phoneme recordings built into the program: that they equal the data file, that the
 * pause slot is silent while the others carry distinct sound, and that speaking a word sends
 * exactly the stored bits to the speaker. slot finds a recording by its table position, and
 * slotSamples unpacks it into one value per bit for the measurements.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "sound/speech.hpp"
#include "support/harness.hpp"

namespace vex {
namespace {

// Positions count from 1, so position 1 is at offset 0. There is no range check: 0, which
// phonemePosition returns for an unknown name, must not be passed.
const uint8_t* slot(int position) { return sampleStore() + kSlotBytes * static_cast<size_t>(position - 1); }

TEST(PhonemeData, EmbeddedStoreIsTheCommittedRecordings) {
    std::ifstream in(std::string(VEX_SOURCE_DIR) + "/data/phonemes.bin", std::ios::binary);
    ASSERT_TRUE(in) << "data/phonemes.bin is missing";
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Checked before the comparison, which reads file.size() bytes from the store and would run
    // past its end if the file were longer.
    ASSERT_EQ(file.size(), kPhonemeCount * kSlotBytes);
    // The length is given explicitly because the data holds zero bytes, which would end a C string
    // early.
    EXPECT_EQ(file, std::string(reinterpret_cast<const char*>(sampleStore()), file.size()));
}

TEST(PhonemeData, PauseIsSilenceAndEveryOtherSlotSounds) {
    for (size_t i = 0; i < kSlotBytes; ++i) ASSERT_EQ(slot(kPausePosition)[i], 0) << "pause byte " << i;

    std::set<std::string> seen;
    for (int p = 1; p <= kPhonemeCount; ++p) {
        if (p == kPausePosition) continue;
        auto bits = slotSamples(slot(p), kSlotBytes, 1);
        // Step 1 yields one sample per bit, so a slot is 4600 / 8 = 575 bytes.
        ASSERT_EQ(bits.size(), 4600u);
        size_t ones = 0, changes = 0;
        for (size_t i = 0; i < bits.size(); ++i) {
            ones += bits[i];
            if (i > 0 && bits[i] != bits[i - 1]) ++changes;
        }
        // Neither stuck at one level nor a plain tone: the speaker moves about half the time.
        EXPECT_GT(ones, 4600u * 3 / 10) << "position " << p;
        // With the check above, between 1380 and 3220 of the 4600 bits must be set.
        EXPECT_LT(ones, 4600u * 7 / 10) << "position " << p;
        EXPECT_GT(changes, 4600u / 5) << "position " << p;
        // Sound below the top of the band: a 4-sample average swings. A silent one-bit slot idles
        // as 1010..., whose average stays flat.
        double sum = 0, energy = 0;
        // sum slides over the last four samples, counted as +1 or -1; energy starts at i = 3, when
        // the window is first full, giving 4597 windows. Samples 1, 1, 1, 0 average 0.5, while 1,
        // 0, 1, 0 average 0 and add nothing.
        for (size_t i = 0; i < bits.size(); ++i) {
            sum += bits[i] ? 1 : -1;
            if (i >= 4) sum -= bits[i - 4] ? 1 : -1;
            if (i >= 3) energy += (sum / 4) * (sum / 4);
        }
        EXPECT_GT(std::sqrt(energy / (bits.size() - 3)), 0.1) << "position " << p << " is silent";
        EXPECT_TRUE(seen.insert(std::string(slot(p), slot(p) + kSlotBytes)).second) << "position " << p << " repeats a slot";
    }
}

TEST(PhonemeData, ThreePlaysItsThreeSlotsWholeAtStepOne) {
    test::Harness h;
    calibrateSpeech(h.a->sound);
    ASSERT_EQ(h.a->sound.speech.bitStep, 1);
    // Calibration records sample events of its own, which would otherwise come before the three
    // expected.
    h.events().clear();
    speak(h.a->sound, "Th-R-EE");
    const auto& ev = h.events();
    ASSERT_EQ(ev.size(), 3u);
    // In capitals, because phonemePosition does not raise the case itself, although speak accepts
    // "Th".
    const char* names[] = {"TH", "R", "EE"};
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(ev[i].kind, SpeakerEvent::Kind::samples);
        ASSERT_EQ(ev[i].bits->size(), 4600u);
        EXPECT_EQ(*ev[i].bits, slotSamples(slot(phonemePosition(names[i])), kSlotBytes, 1)) << names[i];
        if (i > 0) {
            EXPECT_DOUBLE_EQ(ev[i].ms, ev[i - 1].ms + ev[i - 1].durationMs());  // joined, no gap
        }
    }
}

}  // namespace
}  // namespace vex
