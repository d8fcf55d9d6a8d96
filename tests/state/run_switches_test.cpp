// The switches a run derives from the seven options.
#include <gtest/gtest.h>

#include "state/run_switches.hpp"
#include "support/harness.hpp"

namespace vex {
namespace {

using test::Harness;

TEST(RunSwitches, RunSwitchesFromThePairTable) {
    // Differs from 0 and 1, so a row can tell a switch left alone from one that is set or cleared.
    constexpr int kKept = -1;  // the switch keeps the value it had
    // The mode comes from the printer and file options together: both on give 1, file alone 2,
    // printer alone 3, neither 0. Voice affects only its own switch.
    struct Case { int16_t printer, file, voice; int pKey, fKey, vKey; int16_t mode; } cases[] = {
        {.printer = 1, .file = 1, .voice = 1, .pKey = 1, .fKey = 1, .vKey = 1, .mode = 1},
        {.printer = 0, .file = 1, .voice = 0, .pKey = 0, .fKey = 1, .vKey = 0, .mode = 2},
        {.printer = 1, .file = 0, .voice = 1, .pKey = 1, .fKey = 0, .vKey = 1, .mode = 3},
        {.printer = 0, .file = 0, .voice = 1, .pKey = 0, .fKey = 0, .vKey = 1, .mode = 0},
        // Values outside 0 and 1 match no row: the switches keep their values.
        {.printer = 2, .file = 1, .voice = 7, .pKey = kKept, .fKey = kKept, .vKey = kKept, .mode = 9},
    };
    for (const auto& c : cases) {
        // Both starting values are needed: with one alone, a switch that was kept could not be
        // told from one set to that same value.
        for (const bool before : {false, true}) {
            Harness h;
            h.a->printerKeyEnabled = h.a->fileKeyEnabled = h.a->voiceKeyEnabled = before;
            // No matching row produces 9, so finding it afterwards in the last case shows that the
            // mode was left untouched.
            h.a->recorderMode = 9;
            h.a->settings.printerRecording = c.printer;
            h.a->settings.fileRecording = c.file;
            h.a->settings.voiceOn = c.voice;
            deriveRunSwitches(*h.a);
            // Reads before by reference, so a kept switch is expected to hold this round's
            // starting value.
            auto want = [&](int key) { return key == kKept ? before : key == 1; };
            EXPECT_EQ(h.a->printerKeyEnabled, want(c.pKey)) << c.printer << before;
            EXPECT_EQ(h.a->fileKeyEnabled, want(c.fKey)) << c.file << before;
            EXPECT_EQ(h.a->voiceKeyEnabled, want(c.vKey)) << c.voice << before;
            EXPECT_EQ(h.a->recorderMode, c.mode);
        }
    }
    Harness h;
    h.a->settings.printerRecording = 1;
    h.a->settings.fileRecording = 1;
    deriveRunSwitches(*h.a);
    h.a->settings.printerRecording = 0;  // a failed printer
    // Updates the mode alone: with the printer off and the file still on it goes from 1 to 2,
    // while the key switches keep what deriveRunSwitches gave them.
    recomputeRecorderMode(*h.a);
    EXPECT_EQ(h.a->recorderMode, 2);
    EXPECT_TRUE(h.a->printerKeyEnabled);  // its key can still switch it back on
}

// Automatic reset alone silences the reset sound; together with automatic acknowledge it also
// silences the alarm sound and the voice. Automatic acknowledge alone changes nothing.
TEST(RunSwitches, DemoOverridesQuietTheSelfResettingSequences) {
    struct Case { int16_t ack, reset; std::array<int16_t, 3> expected; } cases[] = {
        {0, 0, {3, 4, 1}}, {0, 1, {3, 0, 1}}, {1, 1, {0, 0, 0}}, {1, 0, {3, 4, 1}},
    };
    for (const auto& c : cases) {
        Harness h;
        // The two sounds and the voice all start nonzero, so clearing any of them is visible, and
        // the differing styles 3 and 4 would show a mix-up.
        h.a->settings = Settings{.alarmSoundStyle = 3, .resetSoundStyle = 4, .voiceOn = 1, .autoAcknowledge = c.ack,
                                 .autoReset = c.reset};
        // Has to run before deriveRunSwitches, which takes the voice key from voiceOn. In the
        // reverse order the case with both options on would leave the key enabled with the voice
        // off.
        applyDemoOverrides(*h.a);
        deriveRunSwitches(*h.a);
        const Settings& s = h.a->settings;
        EXPECT_EQ((std::array<int16_t, 3>{s.alarmSoundStyle, s.resetSoundStyle, s.voiceOn}), c.expected);
        EXPECT_EQ(h.a->voiceKeyEnabled, c.expected[2]);
    }
}

}  // namespace
}  // namespace vex
