#include "platform/files/flusher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "monitor/monitor_rig.hpp"
#include "platform/files/disk_files.hpp"
#include "platform/files/io_codes.hpp"
#include "recorder/event_recorder.hpp"
#include "support/harness.hpp"

namespace vex {
namespace {

using test::TempFolder;

// Until the flusher is idle, for at most a minute.
bool settles(Flusher& f) {
    for (int i = 0; i < 6000 && f.pending(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !f.pending();
}

// A slow disk (each flush held 2 s) does not hold up the append: the line is in the file as soon as
// appendLine returns, while its flush still waits; a second writer of the same file is not kept
// waiting for that flush either (the writers' lock was let go). flushNow waits for the disk.
TEST(DeferredFlush, TheLineIsWrittenAtOnceAndFlushedByItsOwnThread) {
    TempFolder f;
    f.write("EVENT.DAT", "");
    DiskFiles files(f.path());
    files.deferFlushes();
    files.flusher()->injectDelay(2000);
    int open = 0;
    ASSERT_EQ(files.appendLine("EVENT.DAT", "first", open), io::ok);
    EXPECT_EQ(f.read("EVENT.DAT"), "first\r\n");
    EXPECT_TRUE(files.flusher()->pending());
    DiskFiles other(f.path());
    ASSERT_EQ(other.appendLine("EVENT.DAT", "second", open), io::ok);
    EXPECT_TRUE(files.flusher()->pending()) << "the second writer waited for the first one's flush";
    EXPECT_EQ(files.flushNow(), io::ok);
    EXPECT_FALSE(files.flusher()->pending());
    EXPECT_EQ(f.read("EVENT.DAT"), "first\r\nsecond\r\n");
}

// A flush that fails is told once, by the look that comes first, and only then.
TEST(DeferredFlush, AFailedFlushIsToldOnce) {
    TempFolder f;
    f.write("EVENT.DAT", "");
    DiskFiles files(f.path());
    files.deferFlushes();
    files.flusher()->injectFailure(io::diskWriteError);
    int open = 0;
    ASSERT_EQ(files.appendLine("EVENT.DAT", "line", open), io::ok);
    EXPECT_EQ(files.flushNow(), io::diskWriteError);
    EXPECT_EQ(files.takeFlushFailure(), 0);
    ASSERT_EQ(files.appendLine("EVENT.DAT", "next", open), io::ok);
    ASSERT_TRUE(settles(*files.flusher()));
    EXPECT_EQ(files.takeFlushFailure(), 0);
}

// On the board a failed flush is a failed write: DISK ERROR, F in its colour, file recording off
// until F, seen by the loop's next look without waiting for the disk.
TEST(DeferredFlush, AFailedFlushShowsOnTheBoardAsAFailedWrite) {
    test::Rig r(test::Sequence::F, 0, 1);
    r.a.settings.voiceOn = 0;
    r.a.currentLegend = "Voice Option";
    r.h.pf.files->deferFlushes();
    r.h.disk->flusher()->injectFailure(io::diskWriteError);
    recordAlarm(r.a, 1, r.a.currentLegend);
    EXPECT_EQ(r.fileLines().size(), 1u);  // written at once
    EXPECT_EQ(r.a.settings.fileRecording, 1);
    ASSERT_TRUE(settles(*r.h.disk->flusher()));
    noteRecordFlush(r.a);
    EXPECT_EQ(r.note(), "  DISK ERROR    ");
    EXPECT_EQ(r.h.text(51, 1, 1), "F");
    EXPECT_EQ(r.a.settings.fileRecording, 0);
    EXPECT_EQ(r.a.recorderMode, 0);
    // Told once: the next look changes nothing.
    r.h.screen().writeAt(63, 23, " File Reset     ", 0x4F);
    noteRecordFlush(r.a);
    EXPECT_EQ(r.note(), " File Reset     ");
}

}  // namespace
}  // namespace vex
