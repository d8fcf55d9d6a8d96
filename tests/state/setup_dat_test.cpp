// SETUP.DAT: read leniently, saved whole, the old event log kept in EVENT.BAK (on the disk in memory).
#include <gtest/gtest.h>

#include "control/settings.hpp"
#include "platform/files/io_codes.hpp"
#include "state/setup_dat.hpp"
#include "support/harness.hpp"

namespace vex {
namespace {

using test::Harness;
using test::fields;

TEST(SetupDat, SetupFileReadsLeniently) {
    struct Case { const char* file; std::array<int16_t, 7> expected; } cases[] = {
        {"1\r\n2\r\n0\r\n0\r\n1\r\n0\r\n0\r\n", {1, 2, 0, 0, 1, 0, 0}},
        {"  3\r\n\r\n 4\r\n\r\n1 \r\n1\r\n0\r\n1\r\n1\r\n", {3, 4, 1, 1, 0, 1, 1}},
        {"5\r\n4\r\n1\r\n", {5, 4, 1, 0, 0, 0, 0}},               // short: the rest reads as 0
        {"1\n2\n-7\n1\n1\n0\n0", {1, 2, -7, 1, 1, 0, 0}},          // LF only, no last line end, negative
        {"2\r\n\x1a" "3\r\n3\r\n", {2, 0, 0, 0, 0, 0, 0}},        // end-of-file mark
        {"2\r\nabc\r\n3\r\n", {2, 0, 0, 0, 0, 0, 0}},             // not a number: 0 from there on
        {"2\r\n-\r\n3\r\n3\r\n", {2, 0, 0, 0, 0, 0, 0}},          // a lone sign is not a number either
        {"2\r\n4\r\n+ 5\r\n3\r\n", {2, 4, 0, 0, 0, 0, 0}},
        {"+2\r\n-0\r\n", {2, 0, 0, 0, 0, 0, 0}},
        {"", {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        Harness h(test::Disk::memory);
        h.memory->write("SETUP.DAT", c.file);
        loadSettings(*h.a);
        EXPECT_EQ(fields(h.a->settings), c.expected) << c.file;
        EXPECT_EQ(h.pf.windows->openWindows(), 0);
    }
}

TEST(SetupDat, SaveWritesTheFileThatReadsBackAndEmptiesTheEventLog) {
    Harness h(test::Disk::memory);
    h.a->settings = Settings{.alarmSoundStyle = 5, .resetSoundStyle = 0, .printerRecording = 1, .fileRecording = 1,
                             .voiceOn = 0, .autoAcknowledge = 1, .autoReset = 1};
    h.memory->write("EVENT.DAT", "old record\r\n");
    ASSERT_EQ(saveSettings(*h.a), SaveResult::saved);
    EXPECT_EQ(h.memory->read("SETUP.DAT"), "5\r\n0\r\n1\r\n1\r\n0\r\n1\r\n1\r\n");
    EXPECT_EQ(h.memory->read("EVENT.DAT"), "");
    EXPECT_TRUE(h.memory->has("EVENT.DAT"));
    EXPECT_EQ(h.memory->read("EVENT.BAK"), "old record\r\n");  // kept, never destroyed
    h.a->settings = Settings{};
    loadSettings(*h.a);
    EXPECT_EQ(fields(h.a->settings), (std::array<int16_t, 7>{5, 0, 1, 1, 0, 1, 1}));

    h.a->settings.alarmSoundStyle = -12;
    ASSERT_EQ(saveSettings(*h.a), SaveResult::saved);
    EXPECT_EQ(h.memory->read("SETUP.DAT").substr(0, 5), "-12\r\n");
    EXPECT_EQ(h.memory->read("EVENT.BAK"), "old record\r\n");  // an empty log adds nothing
}

// The log is kept whole in EVENT.BAK however large it has grown, and emptied only then.
TEST(SetupDat, SaveKeepsEveryRecordOfALargeLog) {
    Harness h(test::Disk::memory);
    std::string log;
    for (int i = 0; i < 1000; ++i) {
        std::string s = "Point " + std::to_string(i);
        log += s + std::string(71 - s.size(), ' ') + "\r\n";
    }
    h.memory->write("EVENT.DAT", log);
    h.memory->write("EVENT.BAK", "older\r\n");
    ASSERT_EQ(saveSettings(*h.a), SaveResult::saved);
    EXPECT_EQ(h.memory->read("EVENT.BAK").size(), 7 + log.size());
    EXPECT_TRUE(h.memory->read("EVENT.BAK") == "older\r\n" + log);
    EXPECT_EQ(h.memory->read("EVENT.DAT"), "");
}

// A log that cannot be kept is not emptied, and a backup the save made for it is removed again; the
// settings are saved all the same, and the end of the run says what was kept.
TEST(SetupDat, SaveWhoseBackupFailsSavesTheSettingsAndKeepsTheLog) {
    Harness h(test::Disk::memory);
    h.memory->write("SETUP.DAT", "5\r\n");
    h.memory->write("EVENT.DAT", "keep\r\n");
    h.memory->failNext(FileStep::writeData, "EVENT.BAK", io::diskWriteError);
    EXPECT_EQ(saveSettings(*h.a), SaveResult::savedLogKept);
    EXPECT_EQ(h.memory->read("SETUP.DAT"), settingsFileText(h.a->settings));
    EXPECT_EQ(h.memory->read("EVENT.DAT"), "keep\r\n");
    EXPECT_FALSE(h.memory->has("EVENT.BAK"));
    ASSERT_EQ(h.pf.endNotes.size(), 1u);
    EXPECT_EQ(h.pf.endNotes[0], "EVENT.DAT was not emptied: its records could not be added to EVENT.BAK");
    ASSERT_EQ(saveSettings(*h.a), SaveResult::saved);  // room again
    EXPECT_EQ(h.memory->read("EVENT.BAK"), "keep\r\n");
    EXPECT_EQ(h.memory->read("EVENT.DAT"), "");
}

TEST(SetupDat, SaveThatCannotWriteReportsNotSavedAndKeepsTheOldFile) {
    Harness h(test::Disk::memory);
    h.memory->write("SETUP.DAT", "1\r\n");
    h.memory->write("EVENT.DAT", "keep\r\n");
    h.memory->failNext(FileStep::write, "SETUP.DAT", 150);
    EXPECT_EQ(saveSettings(*h.a), SaveResult::notSaved);
    EXPECT_EQ(h.memory->read("SETUP.DAT"), "1\r\n");
    EXPECT_EQ(h.memory->read("EVENT.DAT"), "keep\r\n");
}

}  // namespace
}  // namespace vex
