/*
 * Drives the recorder on a simulated board and checks, character by character, what reaches the
 * printer and EVENT.DAT, and what the operator sees and hears when either one fails. A test builds
 * a rig, plants a log or a failure, makes a record and reads back the devices, the screen, the
 * tones and the switches. The two recording switches and recorderMode carry state from one record
 * to the next: mode 1 is printer and file, 2 file only, 3 printer only, 0 neither. A failure
 * clears its switch and so changes the mode for later records. The last tests cover records still
 * owed when a run is stopped.
 */
#include "recorder/event_recorder.hpp"

#include "platform/program_end.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "monitor/monitor_rig.hpp"
#include "monitor/operator_keys.hpp"
#include "monitor/point_machine.hpp"
#include "sound/effects.hpp"
#include "sound/music.hpp"

namespace vex {
namespace {

using test::Rig;
using test::Sequence;
using test::tonesOf;

// Matches the time at which the rig's clock starts. Day and hour are padded with a blank to two
// columns, so " 9:05 am" is as long as "12:35 pm" and a line's length does not depend on the time.
const std::string kDate = "Tue., Mar.  5, 2024";
const std::string kTime = " 9:05 am";

// In the file the legend fills 21 columns and a blank follows, so "Status:" starts after 22
// characters. The status itself is six wide in all three lines.
const std::string kFileAlarm = "Voice Option          Status: *ALARM on " + kDate + " at " + kTime;
const std::string kFileAck = "Voice Option          Status: *ACK** on " + kDate + " at " + kTime;
const std::string kFileReturn = "Voice Option          Status: RETURN on " + kDate + " at " + kTime;
// On the printer "Status:" starts one column earlier than in the file, straight after the 21
// columns of the legend, and the status is padded to thirteen characters, the length of "RETURN
// NORMAL".
const std::string kPrinterAlarm = "Voice Option         Status: ALARM STATE   on " + kDate + " at " + kTime;
const std::string kPrinterAck = "Voice Option         Status: ACKNOWLEDGED  on " + kDate + " at " + kTime;
const std::string kPrinterReturn = "Voice Option         Status: RETURN NORMAL on " + kDate + " at " + kTime;

// The tune is captured on the first call and kept for the run, so callers may hold the reference.
const std::vector<int>& errorTuneTones() {
    static auto t = tonesOf(errorTune);
    return t;
}

// On the disk in memory, where a test plants the log or its failure; the real disk's own tests hold
// the disk to what this expects of it.
struct RecorderRig : Rig {
    // By default the voice is on and the disk is the one in memory, which failNext needs. The log
    // exists and is empty at the start, so a test of a missing log has to remove it.
    RecorderRig(int printer, int file, int voice = 1, test::Disk disk = test::Disk::memory)
        : Rig(Sequence::F, printer, file, {}, disk) {
        a.settings.voiceOn = static_cast<int16_t>(voice);
        // The legend that the expected lines above are built with; a test that changes it must
        // build its own.
        a.currentLegend = "Voice Option";
    }
    // Tones of the failure path in order: errorTune, then buzzCue.
    bool failureSounded() {
        // The comparison is exact: one extra tone, or a second failure in the same event, makes
        // this false. A test with two failures has to look for runs of tones instead.
        auto t = newTones();
        std::vector<int> want = errorTuneTones();
        auto b = tonesOf(buzzCue);
        want.insert(want.end(), b.begin(), b.end());
        return t == want;
    }
};

TEST(EventRecorder, LinesAreByteExactOnThePrinterAndInTheFile) {
    // Checks the expected texts themselves first. File: 22 to the status, 15 for "Status: *ALARM
    // ", 3 for "on ", 19 for the date, 4 for " at " and 8 for the time make 71. The printer's line
    // has 21 + 22 + 3 + 19 + 4 + 8 = 77.
    ASSERT_EQ(kFileAlarm.size(), 71u);
    ASSERT_EQ(kPrinterAlarm.size(), 77u);
    RecorderRig r(1, 1);
    recordAlarm(r.a, 1, r.a.currentLegend);
    recordAcknowledged(r.a, 1, r.a.currentLegend);
    recordReturn(r.a, 1, r.a.currentLegend);
    EXPECT_EQ(r.h.readFile("EVENT.DAT"), kFileAlarm + "\r\n" + kFileAck + "\r\n" + kFileReturn + "\r\n");
    EXPECT_EQ(r.h.printer().lines, (std::vector<Text>{kPrinterAlarm, kPrinterAck, kPrinterReturn}));
    // A record that succeeds on both devices makes no sound.
    EXPECT_TRUE(r.h.events().empty());
}

// Each record reads the clock when it is written: time passes between the three, past noon and
// past midnight, and each line (on both devices) carries its own date and time.
TEST(EventRecorder, EachRecordReadsTheClock) {
    RecorderRig r(1, 1);
    recordAlarm(r.a, 1, r.a.currentLegend);
    // The delay is in milliseconds: 210 minutes are 3 h 30 min, added to 9:05 am.
    r.a.clock.delay(210 * 60000);  // 12:35 pm
    recordAcknowledged(r.a, 1, r.a.currentLegend);
    // 686 minutes are 11 h 26 min, which takes 12:35 pm one minute past midnight, so weekday, day
    // and am/pm all have to change, and the hour has to print as 12, not 0.
    r.a.clock.delay(686 * 60000);  // 12:01 am the next day
    recordReturn(r.a, 1, r.a.currentLegend);
    EXPECT_EQ(r.fileLines(), (std::vector<std::string>{
        kFileAlarm,
        "Voice Option          Status: *ACK** on Tue., Mar.  5, 2024 at 12:35 pm",
        "Voice Option          Status: RETURN on Wed., Mar.  6, 2024 at 12:01 am",
    }));
    EXPECT_EQ(r.h.printer().lines, (std::vector<Text>{
        kPrinterAlarm,
        "Voice Option         Status: ACKNOWLEDGED  on Tue., Mar.  5, 2024 at 12:35 pm",
        "Voice Option         Status: RETURN NORMAL on Wed., Mar.  6, 2024 at 12:01 am",
    }));
}

// Covers both ends of the legend's length, 18 characters and none, and then each way of turning
// the switches off.
TEST(EventRecorder, LegendPaddingAndTheSwitches) {
    struct Case { const char* legend; int printer, file; } cases[] = {
        {"Eighteen chars....", 1, 1}, {"", 1, 1}, {"x", 0, 1}, {"x", 1, 0}, {"x", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.legend) + " " + std::to_string(c.printer) + std::to_string(c.file));
        RecorderRig r(c.printer, c.file);
        r.a.currentLegend = c.legend;
        recordAlarm(r.a, 1, r.a.currentLegend);
        // The legend of 18 characters gets 3 blanks and the empty one gets 21, so the status
        // column stays put. The file's line adds one more blank before "Status:", the printer's
        // does not.
        std::string pad(21 - std::string(c.legend).size(), ' ');
        std::string file = r.h.readFile("EVENT.DAT");
        EXPECT_EQ(file, c.file ? c.legend + pad + " Status: *ALARM on " + kDate + " at " + kTime + "\r\n" : "");
        ASSERT_EQ(r.h.printer().lines.size(), c.printer ? 1u : 0u);
        if (c.printer) {
            EXPECT_EQ(r.h.printer().lines[0], c.legend + pad + "Status: ALARM STATE   on " + kDate + " at " + kTime);
        }
        // A recording that is switched off is no failure, so nothing sounds for it.
        EXPECT_TRUE(r.h.events().empty());
    }
}

TEST(EventRecorder, TheNewLineGoesInPlaceOfAnEndOfFileMarkInTheLastBlock) {
    const std::string old = kFileReturn + "\r\n";
    // With two marks the line starts at the first and covers the second as well. In the third case
    // 200 bytes follow the mark, which puts it outside the 128 that are searched.
    struct Case { std::string before, after; } cases[] = {
        {old + "\x1A", old + kFileAlarm + "\r\n"},
        {old + "\x1A\x1A", old + kFileAlarm + "\r\n"},  // the first mark
        // A mark further back than the last 128 bytes stays; the line goes at the end.
        {"\x1A" + std::string(200, 'x'), "\x1A" + std::string(200, 'x') + kFileAlarm + "\r\n"},
        {old, old + kFileAlarm + "\r\n"},
    };
    for (const auto& c : cases) {
        RecorderRig r(0, 1);
        r.h.writeFile("EVENT.DAT", c.before);
        recordAlarm(r.a, 1, r.a.currentLegend);
        EXPECT_EQ(r.h.readFile("EVENT.DAT"), c.after);
        // The switch is still on, so none of these endings was taken for a failed write.
        EXPECT_EQ(r.a.settings.fileRecording, 1);
    }
}

TEST(EventRecorder, AMissingEventFileIsADiskErrorAndCreatesNoFile) {
    for (int voice : {1, 0}) {
        SCOPED_TRACE(voice);
        RecorderRig r(0, 1, voice);
        r.h.removeFile("EVENT.DAT");
        // The note field is written twice during a failure, so the first text has to be caught
        // while the cue sounds; afterwards only the final note can be read from the screen.
        auto* atBuzz = r.watchNote(50);
        recordAlarm(r.a, 1, r.a.currentLegend);
        EXPECT_FALSE(r.h.hasFile("EVENT.DAT"));
        EXPECT_TRUE(r.failureSounded());
        // Stops the test if the cue never came, because front() on an empty container is
        // undefined.
        ASSERT_FALSE(atBuzz->empty());
        EXPECT_EQ(atBuzz->front(), " FILE NOT FOUND ");  // the code's message during the cue
        EXPECT_EQ(r.note(), "  DISK ERROR    ");
        // 0x80 is the blink bit, 0x40 the red background and 0x0F bright white.
        EXPECT_EQ(r.h.attr(63, 23), 0xCF);  // blinking white on red
        EXPECT_EQ(r.h.text(51, 1, 1), "F");
        EXPECT_EQ(r.h.attr(51, 1), 0xCE);  // blinking yellow on red
        // The failure clears the switch, and as the printer is off too, the mode drops to 0.
        EXPECT_EQ(r.a.settings.fileRecording, 0);
        EXPECT_EQ(r.a.recorderMode, 0);
        // The spoken text is "disk" followed by "error". With the voice off only the speech is
        // left out; the tones checked above sound either way.
        auto said = Rig::phonemesOf("D-IH-S-K");
        for (auto& p : Rig::phonemesOf("EH-R-oh-R")) said.push_back(p);
        EXPECT_EQ(r.newPhonemes(), voice ? said : std::vector<std::string>{});
        // Recording is off now: the next event writes nothing and sounds nothing.
        r.mark();
        recordAcknowledged(r.a, 1, r.a.currentLegend);
        EXPECT_TRUE(r.newTones().empty());
        EXPECT_FALSE(r.h.hasFile("EVENT.DAT"));
    }
}

// Codes 5, 150 and 152 show a text of their own, while 3 shows the general error text. The final
// note is the same for all four.
TEST(EventRecorder, OpenFailuresShowTheirCodesMessage) {
    struct Case { int code; const char* message; } cases[] = {
        {5, " ACCESS DENIED! "}, {150, " WRITE PROTECTED"}, {152, "DEVICE NOT READY"}, {3, " < ** ERROR ** >"},
    };
    for (const auto& c : cases) {
        RecorderRig r(1, 1, 0);
        // Fails the open itself, before a byte is written, so the log has to stay empty.
        r.h.memory->failNext(FileStep::append, "EVENT.DAT", c.code);
        auto* atBuzz = r.watchNote(50);
        recordReturn(r.a, 1, r.a.currentLegend);
        ASSERT_FALSE(atBuzz->empty());
        EXPECT_EQ(atBuzz->front(), c.message);
        EXPECT_EQ(r.note(), "  DISK ERROR    ");
        EXPECT_EQ(r.h.readFile("EVENT.DAT"), "");
        // The printer is served before the file, so its line is out by the time the open fails.
        EXPECT_EQ(r.h.printer().lines, (std::vector<Text>{kPrinterReturn}));
        EXPECT_EQ(r.a.recorderMode, 3);  // printer only from now on
    }
}

// Here the open succeeds and the write fails, so the recorder has to leave the log as it was
// before the record: the earlier line whole and nothing after it.
TEST(EventRecorder, AFailedWriteAfterASuccessfulOpenIsReportedAndLeavesNoHalfLine) {
    RecorderRig r(0, 1);
    r.h.writeFile("EVENT.DAT", kFileAlarm + "\r\n");
    r.h.memory->failNext(FileStep::writeData, "EVENT.DAT", 101);
    auto* atBuzz = r.watchNote(50);
    recordAcknowledged(r.a, 1, r.a.currentLegend);
    EXPECT_TRUE(r.failureSounded());
    ASSERT_FALSE(atBuzz->empty());
    EXPECT_EQ(atBuzz->front(), "DISK WRITE ERROR");
    EXPECT_EQ(r.note(), "  DISK ERROR    ");
    EXPECT_EQ(r.a.settings.fileRecording, 0);
    EXPECT_EQ(r.h.readFile("EVENT.DAT"), kFileAlarm + "\r\n");
}

TEST(EventRecorder, AFullDeviceIsADiskWriteError) {
    // On Linux this device can be opened for writing but reports a full disk on each write.
    // Systems that lack it skip the test.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    RecorderRig r(1, 1, 0, test::Disk::real);  // a device under the log's name: only a real disk has one
    ::unlink(r.h.folder.file("EVENT.DAT").c_str());
    // symlink fails if the name exists, so the rig's own log is removed first.
    ASSERT_EQ(::symlink("/dev/full", r.h.folder.file("EVENT.DAT").c_str()), 0);
    auto* atBuzz = r.watchNote(50);
    recordAlarm(r.a, 1, r.a.currentLegend);
    ASSERT_FALSE(atBuzz->empty());
    EXPECT_EQ(atBuzz->front(), "DISK WRITE ERROR");
    EXPECT_EQ(r.note(), "  DISK ERROR    ");
    EXPECT_EQ(r.a.settings.fileRecording, 0);
    EXPECT_EQ(r.h.printer().lines, (std::vector<Text>{kPrinterAlarm}));
}

// The mirror of the file failure: the mode goes from 1 to 2, and the same event must still reach
// the log after the printer's failure has been shown and sounded.
TEST(EventRecorder, APrinterFailureSwitchesThePrinterOffAndTheFileStillGetsTheEvent) {
    for (int voice : {1, 0}) {
        SCOPED_TRACE(voice);
        RecorderRig r(1, 1, voice);
        // One entry is used up by one attempt to print; after that the printer works again. The
        // later silence of the printer therefore comes from the switch, not from a second failure.
        r.h.printer().results = {159};
        auto* atBuzz = r.watchNote(50);
        recordAlarm(r.a, 1, r.a.currentLegend);
        EXPECT_TRUE(r.failureSounded());
        ASSERT_FALSE(atBuzz->empty());
        EXPECT_EQ(atBuzz->front(), " PRINTER ERROR! ");  // the code's message is overwritten at once
        EXPECT_EQ(r.note(), " PRINTER ERROR! ");
        EXPECT_EQ(r.h.attr(63, 23), 0xCF);
        EXPECT_EQ(r.h.text(34, 1, 1), "P");
        EXPECT_EQ(r.h.attr(34, 1), 0xCE);
        EXPECT_EQ(r.a.settings.printerRecording, 0);
        EXPECT_EQ(r.a.recorderMode, 2);
        EXPECT_TRUE(r.h.printer().lines.empty());
        EXPECT_EQ(r.h.readFile("EVENT.DAT"), kFileAlarm + "\r\n");
        auto said = Rig::phonemesOf("P-R-IH-N-T-R");
        for (auto& p : Rig::phonemesOf("EH-R-oh-R")) said.push_back(p);
        EXPECT_EQ(r.newPhonemes(), voice ? said : std::vector<std::string>{});
        // The next event goes to the file only.
        r.mark();
        recordAcknowledged(r.a, 1, r.a.currentLegend);
        EXPECT_TRUE(r.h.printer().lines.empty());
        EXPECT_EQ(r.h.readFile("EVENT.DAT"), kFileAlarm + "\r\n" + kFileAck + "\r\n");
        EXPECT_TRUE(r.newTones().empty());
    }
}

// The printer fails first and the file second, so the file's note is the one left on the screen,
// while both indicators at the top keep their failure colours.
TEST(EventRecorder, BothFailingInOneEventAndThenNoRecordAtAll) {
    RecorderRig r(1, 1, 0);
    r.h.printer().results = {160};
    r.h.memory->failNext(FileStep::append, "EVENT.DAT", 152);
    recordAlarm(r.a, 1, r.a.currentLegend);
    auto t = r.newTones();
    const auto& tune = errorTuneTones();
    size_t second = 0;
    ASSERT_TRUE(test::containsRun(t, tune, 0));
    // The search starts 18 tones in, past a tune that began at the first tone, so that one tune
    // cannot satisfy both checks.
    EXPECT_TRUE(test::containsRun(t, tune, tune.size(), &second));  // a tune for each failure
    EXPECT_EQ(r.a.recorderMode, 0);
    EXPECT_EQ(r.note(), "  DISK ERROR    ");
    EXPECT_EQ(r.h.attr(34, 1), 0xCE);
    EXPECT_EQ(r.h.attr(51, 1), 0xCE);
    // With RecorderMode 0 the state machine no longer calls the recorder.
    r.mark();
    r.a.point(2).inputActive = true;
    evaluatePoint(r.a, 2);
    EXPECT_EQ(r.h.readFile("EVENT.DAT"), "");
    EXPECT_TRUE(r.h.printer().lines.empty());
}

// Guards the other tests: if the captured tune were empty, failureSounded would be checking for
// the buzz alone.
TEST(EventRecorder, TheErrorTuneHasEighteenNotes) {
    EXPECT_EQ(errorTuneTones().size(), 18u);
}

TEST(EventRecorder, PAndFSwitchAFailedRecordingBackOn) {
    RecorderRig r(1, 1, 0);
    r.h.printer().results = {159};
    r.h.removeFile("EVENT.DAT");
    recordAlarm(r.a, 1, r.a.currentLegend);
    ASSERT_EQ(r.a.recorderMode, 0);
    // The log has to exist again, otherwise the acknowledgement below would fail and switch file
    // recording off once more.
    r.h.writeFile("EVENT.DAT", "");
    r.key('P');
    drainKeys(r.a);
    r.key('F');
    drainKeys(r.a);
    EXPECT_EQ(r.a.recorderMode, 1);
    // The failure colour 0xCE without its blink bit 0x80 is 0x4E, steady yellow on red.
    EXPECT_EQ(r.h.attr(34, 1), 0x4E);
    EXPECT_EQ(r.h.attr(51, 1), 0x4E);
    recordAcknowledged(r.a, 1, r.a.currentLegend);
    // The alarm that failed is not made up for: switching back on records only what comes
    // afterwards.
    EXPECT_EQ(r.h.printer().lines, (std::vector<Text>{kPrinterAck}));
    EXPECT_EQ(r.h.readFile("EVENT.DAT"), kFileAck + "\r\n");
}

TEST(EventRecorder, TheHeaderIsElevenLines) {
    RecorderRig r(1, 0);
    r.a.printerReady = 1;
    printHeader(r.a);
    const auto& lines = r.h.printer().lines;
    ASSERT_EQ(lines.size(), 11u);
    for (int i : {0, 1, 3, 4, 5, 7, 8, 10}) EXPECT_EQ(lines[static_cast<size_t>(i)], "") << i;
    EXPECT_EQ(lines[2].size(), 76u);
    EXPECT_NE(lines[2].find("V.E.X."), std::string::npos);
    // 29 stars, 16 characters of title and 31 stars make 76, the width of the other two printed
    // lines.
    EXPECT_EQ(lines[6], std::string(29, '*') + " EVENT RECORDER " + std::string(31, '*'));
    EXPECT_EQ(lines[9], std::string(76, '-'));
    EXPECT_EQ(r.a.printerReady, 1);
    EXPECT_EQ(r.a.settings.printerRecording, 1);
    EXPECT_TRUE(r.h.events().empty());
}

// Had the header carried on after the failure, its later lines would have printed, because the
// single planted result is used up by the first one.
TEST(EventRecorder, AHeaderFailingOnItsFirstLinePrintsNothingFurther) {
    for (int voice : {1, 0}) {
        SCOPED_TRACE(voice);
        RecorderRig r(1, 1, voice);
        r.a.printerReady = 1;
        r.h.printer().results = {159};
        auto* atBuzz = r.watchNote(50);
        printHeader(r.a);
        EXPECT_TRUE(r.failureSounded());
        ASSERT_FALSE(atBuzz->empty());
        // Differs from a failed record, where " PRINTER ERROR! " replaces the code's own message
        // before the cue.
        EXPECT_EQ(atBuzz->front(), "PRINTER NO PAPER");  // stays for the cue and the speech
        EXPECT_EQ(r.note(), " PRINTER ERROR! ");
        EXPECT_EQ(r.h.attr(63, 23), 0xCF);
        // The failed header takes back printerReady as well as the switch. File recording is
        // untouched, which gives mode 2.
        EXPECT_EQ(r.a.printerReady, 0);
        EXPECT_EQ(r.a.settings.printerRecording, 0);
        EXPECT_EQ(r.a.recorderMode, 2);
        EXPECT_TRUE(r.h.printer().lines.empty());
        // Six phonemes for "printer" and four for "error".
        EXPECT_EQ(r.newPhonemes().size(), voice ? 10u : 0u);
    }
}

}  // namespace
}  // namespace vex

namespace vex {
namespace {

// The records a stop signal would lose: every point that owes one gets it, in point order, on each
// recording that is on, and moves on as its painting would have moved it; a failure is only told.
TEST(EventRecorder, OwedRecordsAreWrittenWhenTheRunIsStopped) {
    // The points left out of the records are as important as the owed ones: 7 and 8 are already
    // recorded and must be neither written nor changed.
    struct Case {
        const char* what;
        int printer, file;
        bool fileFails = false;
        size_t fileLines, printerLines, failures;
    } cases[] = {
        {.what = "file", .printer = 0, .file = 1, .fileLines = 3, .printerLines = 0, .failures = 0},
        {.what = "printer and file", .printer = 1, .file = 1, .fileLines = 3, .printerLines = 3, .failures = 0},
        {.what = "recording off", .printer = 0, .file = 0, .fileLines = 0, .printerLines = 0, .failures = 0},
        {.what = "file fails", .printer = 0, .file = 1, .fileFails = true, .fileLines = 0, .printerLines = 0, .failures = 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecorderRig r(c.printer, c.file, 0);
        r.a.point(2).legend = "Two";
        r.a.point(2).recordState = recordAlarmDue;
        r.a.point(4).legend = "Four";
        r.a.point(4).recordState = recordAckDue;
        r.a.point(6).legend = "Six";
        r.a.point(6).recordState = recordReturnDue;
        r.a.point(7).recordState = recordAlarmed;  // recorded already
        r.a.point(8).recordState = recordAcked;
        if (c.fileFails) r.h.removeFile("EVENT.DAT");
        // The reader is opened before the records are written, so that it is there to receive
        // them.
        auto site = r.a.hub.openReader(16);
        const auto failures = writeOwedRecords(r.a);
        // The site links follow the board, whatever the recording switches say.
        std::vector<int> sitePoints;
        // With a wait of 0, next returns false as soon as no record is waiting, which ends the
        // loop.
        for (SiteRecord got; site->next(got, 0);) sitePoints.push_back(got.point);
        EXPECT_EQ(sitePoints, (std::vector<int>{2, 4, 6}));
        // Three failures for three points: unlike recordAlarm, which gives up the file after its
        // first failure, this path tries and reports each owed record.
        EXPECT_EQ(failures.size(), c.failures);
        if (c.fileFails) {
            EXPECT_EQ(failures[0], "the ALARM record of point 2 could not be written to EVENT.DAT");
            EXPECT_FALSE(r.h.hasFile("EVENT.DAT"));
        }
        const std::string want = "Two                   Status: *ALARM on " + kDate + " at " + kTime + "\r\n" +
                                 "Four                  Status: *ACK** on " + kDate + " at " + kTime + "\r\n" +
                                 "Six                   Status: RETURN on " + kDate + " at " + kTime + "\r\n";
        if (!c.fileFails) {
            EXPECT_EQ(r.h.readFile("EVENT.DAT"), c.fileLines ? want : "");
        }
        ASSERT_EQ(r.h.printer().lines.size(), c.printerLines);
        if (c.printerLines) {
            EXPECT_EQ(r.h.printer().lines[1], "Four                 Status: ACKNOWLEDGED  on " + kDate + " at " + kTime);
        }
        // The states move on in every case, even with recording off or the file failing. That is
        // what keeps a second call from writing the records again.
        EXPECT_EQ(r.a.point(2).recordState, recordAlarmed);
        EXPECT_EQ(r.a.point(4).recordState, recordAcked);
        EXPECT_EQ(r.a.point(6).recordState, recordNone);
        EXPECT_EQ(r.a.point(7).recordState, recordAlarmed);
        EXPECT_EQ(r.a.point(8).recordState, recordAcked);
        EXPECT_TRUE(r.h.events().empty());  // nothing sounded, even for a failure
        // Called again (a second stop), nothing is doubled.
        writeOwedRecords(r.a);
        if (!c.fileFails) {
            EXPECT_EQ(r.h.readFile("EVENT.DAT"), c.fileLines ? want : "");
        }
    }
}

// A stop signal that lands in a failure's sounds ends the run inside the record: the stop path then
// writes the record only where it has not gone yet, so no destination gets it twice or not at all.
TEST(EventRecorder, AStopInsideAFailuresSoundsLeavesEachDestinationOneRecord) {
    struct Case {
        const char* what;
        bool printerFails = false, fileFails = false;
        size_t printed, fileLines;
    } cases[] = {
        {.what = "the file fails after the printer took the line", .fileFails = true, .printed = 1, .fileLines = 0},
        {.what = "the printer fails before the file had the line", .printerFails = true, .printed = 0, .fileLines = 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecorderRig r(1, 1);
        if (c.printerFails) r.h.printer().results = {159};
        if (c.fileFails) r.h.removeFile("EVENT.DAT");
        r.a.point(2).legend = "Two";
        r.a.point(2).recordState = recordAlarmDue;
        r.a.currentPoint = r.a.point(2).position;
        r.a.currentLegend = "Two";
        auto site = r.a.hub.openReader(16);
        bool stopped = false;
        // The first sound of the failure throws, as a stop would at that moment. The flag lets
        // later sounds pass, so only the record itself is cut short.
        r.h.pf.speaker->addSink(std::make_unique<test::SoundSpy>([&](const SpeakerEvent&) {
            if (!stopped) {
                stopped = true;
                throw ProgramEnd{143, ""};
            }
        }));
        // The exception has to leave recordAlarm; if the recorder swallowed it, the stop would be
        // lost.
        EXPECT_THROW(recordAlarm(r.a, 2, r.a.currentLegend), ProgramEnd);
        ASSERT_TRUE(stopped);
        writeOwedRecords(r.a);
        // In the second case the planted printer result is already used up, so another attempt
        // would print. A count of 0 shows that the stop path does not go back to a destination
        // that has been tried.
        EXPECT_EQ(r.h.printer().lines.size(), c.printed);
        EXPECT_EQ(r.fileLines().size(), c.fileLines);
        int published = 0;
        for (SiteRecord got; site->next(got, 0);) ++published;
        // The site gets the record once, although two calls worked on it.
        EXPECT_EQ(published, 1);
        EXPECT_EQ(r.a.point(2).recordState, recordAlarmed);
        // The point's next record goes everywhere again.
        r.h.printer().results.clear();
        // Starts the log again from empty, so the count below covers the next record alone.
        r.h.writeFile("EVENT.DAT", "");
        r.a.point(2).recordState = recordAckDue;
        writeOwedRecords(r.a);
        // The expected counts follow the mode as the failure left it: the printer is on in modes 1
        // and 3, the file in 1 and 2. Printed lines add to the earlier count.
        EXPECT_EQ(r.h.printer().lines.size(), c.printed + (r.a.recorderMode == 1 || r.a.recorderMode == 3 ? 1 : 0));
        EXPECT_EQ(r.fileLines().size(), r.a.recorderMode == 1 || r.a.recorderMode == 2 ? 1u : 0u);
    }
}

// Recording switches that match no row of the recorder-mode table (a SETUP.DAT value other than 0
// or 1) leave the recorder mode at 0: nothing is printed or written, and the site still hears of it.
TEST(EventRecorder, SwitchesThatMatchNoRowRecordNowhereButOnTheSite) {
    // In {2, 1} and {1, 2} one switch has the valid value 1, yet that device records nothing
    // either, since the mode is chosen from the pair.
    for (auto [printer, file] : {std::pair{2, 1}, {1, 2}, {2, 2}, {0, 2}, {2, 0}}) {
        SCOPED_TRACE(std::to_string(printer) + " " + std::to_string(file));
        RecorderRig r(printer, file);
        ASSERT_EQ(r.a.recorderMode, 0);
        auto site = r.a.hub.openReader(16);
        recordAlarm(r.a, 1, r.a.currentLegend);
        recordLineFault(r.a, 'A', false);
        EXPECT_TRUE(r.h.printer().lines.empty());
        EXPECT_EQ(r.h.readFile("EVENT.DAT"), "");
        int published = 0;
        for (SiteRecord got; site->next(got, 0);) ++published;
        // One for the alarm and one for the line fault.
        EXPECT_EQ(published, 2);
    }
}

}  // namespace
}  // namespace vex
