#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/files/disk_files.hpp"
#include "platform/files/io_codes.hpp"
#include "support/harness.hpp"
#include "support/lock_wait.hpp"
#include "support/disk_faults.hpp"

namespace vex {
namespace {

using test::TempFolder;

// Runs `body` in a child process with a time limit; the child's exit status, or 128+N when a
// signal (as the alarm of a call that blocks) ended it.
int inChild(const std::function<int()>& body, unsigned seconds = 5) {
    pid_t kid = ::fork();
    if (kid == 0) {
        ::alarm(seconds);
        ::_exit(body());
    }
    int status = 0;
    if (kid < 0 || ::waitpid(kid, &status, 0) != kid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// As a user for whom a folder of mode 555 is read-only: root (who writes there anyway) becomes
// nobody. False when that cannot be done.
bool becomeAUserWhomModesBind() {
    if (::geteuid() != 0) return true;
    return ::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0;
}

ino_t inode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A folder of mode 555 holding a writable SETUP.DAT: it is saved in place, the check before the
// questions says so, and a file that is missing (it would have to be made) is refused by both.
TEST(FilesSave, AReadOnlyFolderWithAWritableFileIsWrittenInPlace) {
    TempFolder f;
    f.write("SETUP.DAT", "5\r\n5\r\n5\r\n5\r\n5\r\n5\r\n5\r\n-- a longer old file --\r\n");
    f.write("LEGEND.DAT", "Old\r\n");
    ::chmod(f.file("SETUP.DAT").c_str(), 0666);
    ::chmod(f.file("LEGEND.DAT").c_str(), 0444);  // a write-protected file is refused, not replaced
    ASSERT_EQ(::chmod(f.path().c_str(), 0555), 0);
    const ino_t before = inode(f.file("SETUP.DAT"));
    enum { checkRefused = 1, writeFailed = 2, missingTaken = 4, protectedTaken = 8, cantDrop = 16 };
    int got = inChild([&] {
        if (!becomeAUserWhomModesBind()) return int(cantDrop);
        DiskFiles files(f.path());
        int bits = 0;
        if (files.writeCheck("SETUP.DAT") != io::ok) bits |= checkRefused;
        if (files.writeWhole("SETUP.DAT", "1\r\n2\r\n0\r\n0\r\n1\r\n0\r\n0\r\n") != io::ok) bits |= writeFailed;
        if (files.writeCheck("IOSET.DAT") == io::ok || files.writeWhole("IOSET.DAT", "1\r\n") == io::ok) bits |= missingTaken;
        if (files.writeCheck("LEGEND.DAT") != io::accessDenied || files.writeWhole("LEGEND.DAT", "x\r\n") != io::accessDenied)
            bits |= protectedTaken;
        return bits;
    });
    ::chmod(f.path().c_str(), 0755);
    ASSERT_NE(got, int(cantDrop)) << "root could not become a user whom file modes bind";
    EXPECT_EQ(got, 0);
    EXPECT_EQ(f.read("SETUP.DAT"), "1\r\n2\r\n0\r\n0\r\n1\r\n0\r\n0\r\n");
    EXPECT_EQ(inode(f.file("SETUP.DAT")), before);
    EXPECT_EQ(f.read("LEGEND.DAT"), "Old\r\n");
    EXPECT_FALSE(f.exists("IOSET.DAT"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.path()), {}), 2);
}

// The same through the real disk's own refusal, for a machine where only root runs the tests.
TEST(FilesSave, AFolderThatTakesNoNewFileStillTakesWritesToItsFiles) {
    TempFolder f;
    f.write("LEGEND.DAT", std::string(300, 'o'));
    f.write("EVENT.DAT", "a record\r\n");
    f.write("EVENT.BAK", "older\r\n");
    DiskFiles files(f.path());
    files.refuseNewFiles(true);
    EXPECT_EQ(files.writeCheck("LEGEND.DAT"), io::ok);
    EXPECT_EQ(files.writeWhole("LEGEND.DAT", "Pump\r\n"), io::ok);
    EXPECT_EQ(f.read("LEGEND.DAT"), "Pump\r\n");
    EXPECT_EQ(files.writeCheck("SETUP.DAT"), io::accessDenied);
    EXPECT_EQ(files.writeWhole("SETUP.DAT", "1\r\n"), io::accessDenied);
    EXPECT_FALSE(f.exists("SETUP.DAT"));
    // The log goes into the backup that is there and is emptied in place.
    EXPECT_EQ(files.moveToBackup("EVENT.DAT", "EVENT.BAK"), io::ok);
    EXPECT_EQ(f.read("EVENT.BAK"), "older\r\na record\r\n");
    EXPECT_EQ(f.read("EVENT.DAT"), "");
    // With no backup to add to, a log with records is not emptied.
    ::unlink(f.file("EVENT.BAK").c_str());
    f.write("EVENT.DAT", "kept\r\n");
    EXPECT_EQ(files.moveToBackup("EVENT.DAT", "EVENT.BAK"), io::accessDenied);
    EXPECT_EQ(f.read("EVENT.DAT"), "kept\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.path()), {}), 2);
}

// A log that cannot be emptied after its copy went into the backup keeps its records, and the copy
// is taken back out of EVENT.BAK: the next save adds them once, never twice. Both ways of emptying:
// a new file under the name, and in place where the folder takes no new file.
TEST(FilesSave, ALogThatCannotBeEmptiedTakesItsCopyBackOutOfTheBackup) {
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "a new file");
        TempFolder f;
        f.write("EVENT.DAT", "a record\r\n");
        f.write("EVENT.BAK", "older\r\n");
        DiskFiles files(f.path());
        test::DiskFaultPlan faults;
        files.setFaults(&faults);
        files.refuseNewFiles(inPlace);
        faults.failNext(FileStep::empty, "EVENT.DAT", io::diskWriteError);
        EXPECT_EQ(files.moveToBackup("EVENT.DAT", "EVENT.BAK"), io::diskWriteError);
        EXPECT_EQ(f.read("EVENT.DAT"), "a record\r\n");
        EXPECT_EQ(f.read("EVENT.BAK"), "older\r\n");
        EXPECT_EQ(files.moveToBackup("EVENT.DAT", "EVENT.BAK"), io::ok);
        EXPECT_EQ(f.read("EVENT.BAK"), "older\r\na record\r\n");
        EXPECT_EQ(f.read("EVENT.DAT"), "");
    }
}

// A FIFO under a data file's name is refused at once, with or without a reader at its other end.
TEST(FilesSave, AFifoUnderADataFileNameIsRefusedWithoutWaiting) {
    for (bool reader : {false, true}) {
        TempFolder f;
        ASSERT_EQ(::mkfifo(f.file("LEGEND.DAT").c_str(), 0666), 0);
        ASSERT_EQ(::mkfifo(f.file("SETUP.DAT").c_str(), 0666), 0);
        int held = reader ? ::open(f.file("LEGEND.DAT").c_str(), O_RDONLY | O_NONBLOCK) : -1;
        int held2 = reader ? ::open(f.file("SETUP.DAT").c_str(), O_RDONLY | O_NONBLOCK) : -1;
        int got = inChild([&] {
            DiskFiles files(f.path());
            int bits = 0;
            if (files.writeCheck("LEGEND.DAT") != io::accessDenied) bits |= 1;
            if (files.writeCheck("setup.dat") != io::accessDenied) bits |= 2;
            if (files.writeWhole("SETUP.DAT", "1\r\n") != io::accessDenied) bits |= 4;
            return bits;
        });
        EXPECT_EQ(got, 0) << (reader ? "with a reader" : "without a reader") << " (142: it blocked)";
        if (held >= 0) ::close(held);
        if (held2 >= 0) ::close(held2);
        struct stat st {};
        ASSERT_EQ(::stat(f.file("SETUP.DAT").c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}

// A save removes the temporary files of runs that died, and leaves those of a run still going.
TEST(FilesSave, TemporaryFilesOfDeadRunsAreRemovedWhenTheNextSaveBegins) {
    TempFolder f;
    pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    pid_t alive = ::fork();
    if (alive == 0) {
        ::pause();
        ::_exit(0);
    }
    const std::string deadSetup = "SETUP.DAT.tmp" + std::to_string(dead);
    const std::string deadLegend = "LEGEND.DAT.tmp" + std::to_string(dead);
    const std::string liveSetup = "SETUP.DAT.tmp" + std::to_string(alive);
    for (const auto& name : {deadSetup, deadLegend, liveSetup}) f.write(name, "half a fil");
    f.write("SETUP.DAT.tmpNOTES", "not one of ours");
    DiskFiles files(f.path());
    EXPECT_EQ(files.writeWhole("SETUP.DAT", "1\r\n"), io::ok);
    EXPECT_FALSE(f.exists(deadSetup));
    EXPECT_TRUE(f.exists(liveSetup));
    EXPECT_TRUE(f.exists(deadLegend));  // another file's: removed when that file is saved
    EXPECT_TRUE(f.exists("SETUP.DAT.tmpNOTES"));
    EXPECT_EQ(files.writeWhole("LEGEND.DAT", "x\r\n"), io::ok);
    EXPECT_FALSE(f.exists(deadLegend));
    ::kill(alive, SIGKILL);
    ::waitpid(alive, nullptr, 0);
}

// A writer that waited for the lock while a save put an empty log in the old one's place writes into
// the new file, not into the old one that no name leads to any more.
TEST(FilesSave, AnAppendThatWaitedWhileTheLogWasReplacedGoesIntoTheNewLog) {
    TempFolder f;
    f.write("EVENT.DAT", "old\r\n");
    int held = ::open(f.file("EVENT.DAT").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    pid_t kid = ::fork();
    ASSERT_GE(kid, 0);
    if (kid == 0) {
        ::alarm(5);
        DiskFiles files(f.path());
        int open = 0;
        ::_exit(files.appendLine("EVENT.DAT", "new", open) == 0 ? 0 : 3);
    }
    EXPECT_TRUE(test::waitUntilBlockedOnLock(kid)) << "the writer never waited for the lock on the old file";
    f.write("EVENT.DAT.next", "");
    ASSERT_EQ(::rename(f.file("EVENT.DAT.next").c_str(), f.file("EVENT.DAT").c_str()), 0);
    ::flock(held, LOCK_UN);
    int status = 0;
    ASSERT_EQ(::waitpid(kid, &status, 0), kid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(f.read("EVENT.DAT"), "new\r\n");
    ::close(held);
}

std::string records(int from, int count) {
    std::string out;
    for (int i = from; i < from + count; ++i) {
        std::string s = "Point " + std::to_string(i);
        out += s + std::string(71 - s.size(), '.') + "\r\n";
    }
    return out;
}
std::string rec() { return records(0, 1); }

// The log is moved whole however large it is, after what the backup held, keeping the log's
// permissions; an empty log adds nothing, a missing one is made.
TEST(FilesSave, TheLogIsMovedWholeWhateverItsSize) {
    TempFolder f;
    const std::string log = records(0, 3000);  // 219,000 bytes: more than three reads of a data file
    f.write("EVENT.DAT", log);
    f.write("EVENT.BAK", "older\r\n");
    ::chmod(f.file("EVENT.DAT").c_str(), 0640);
    DiskFiles files(f.path());
    ASSERT_EQ(files.moveToBackup("EVENT.DAT", "EVENT.BAK"), io::ok);
    EXPECT_TRUE(f.read("EVENT.BAK") == "older\r\n" + log);
    EXPECT_EQ(f.read("EVENT.DAT"), "");
    struct stat st {};
    ASSERT_EQ(::stat(f.file("EVENT.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(files.moveToBackup("EVENT.DAT", "EVENT.BAK"), io::ok);
    EXPECT_EQ(f.read("EVENT.BAK").size(), 7 + log.size());
    ::unlink(f.file("EVENT.DAT").c_str());
    ASSERT_EQ(files.moveToBackup("EVENT.DAT", "EVENT.BAK"), io::ok);
    EXPECT_TRUE(f.exists("EVENT.DAT"));
    // A FIFO under the log's name has nothing to keep: the save goes on, and nothing waits on it.
    ::unlink(f.file("EVENT.DAT").c_str());
    ASSERT_EQ(::mkfifo(f.file("EVENT.DAT").c_str(), 0644), 0);
    EXPECT_EQ(files.moveToBackup("EVENT.DAT", "EVENT.BAK"), io::ok);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.path()), {}), 2);
}

// A failed copy puts the backup back as it was (removed when the move made it) and keeps the log.
TEST(FilesSave, AFailedCopyLeavesTheBackupAsItWasAndTheLogWhole) {
    for (bool hadBackup : {false, true}) {
        TempFolder f;
        f.write("EVENT.DAT", records(0, 5));
        if (hadBackup) f.write("EVENT.BAK", "older\r\n");
        DiskFiles files(f.path());
        test::DiskFaultPlan faults;
        files.setFaults(&faults);
        faults.failNext(FileStep::writeData, "EVENT.BAK", io::diskWriteError);
        EXPECT_EQ(files.moveToBackup("EVENT.DAT", "EVENT.BAK"), io::diskWriteError);
        EXPECT_EQ(f.read("EVENT.DAT"), records(0, 5));
        EXPECT_EQ(f.exists("EVENT.BAK"), hadBackup);
        if (hadBackup) {
            EXPECT_EQ(f.read("EVENT.BAK"), "older\r\n");
        }
    }
    // A real full device: the copy fails with a disk write error.
    if (::access("/dev/full", W_OK) == 0) {
        TempFolder f;
        f.write("EVENT.DAT", records(0, 5));
        ASSERT_EQ(::symlink("/dev/full", f.file("EVENT.BAK").c_str()), 0);
        DiskFiles files(f.path());
        EXPECT_NE(files.moveToBackup("EVENT.DAT", "EVENT.BAK"), io::ok);
        EXPECT_EQ(f.read("EVENT.DAT"), records(0, 5));
    }
}

// A writer killed while it appends can leave the start of a line; the next append cuts it off, and
// so does the start of a run. Only what a cut-short line can be is cut: a last line without its
// end that is longer than a record, or a file ending in an end-of-file mark, is the user's.
TEST(FilesSave, AnUnfinishedLastLineIsCutBeforeTheNextLine) {
    const std::string rec = records(0, 1), line = records(1, 1).substr(0, 71);
    struct Case { std::string before, after; } cases[] = {
        {rec + rec.substr(0, 30), rec + line + "\r\n"},
        {rec + rec.substr(0, 72), rec + line + "\r\n"},          // all but the LF
        {rec.substr(0, 1), line + "\r\n"},                      // nothing whole in the file
        {rec + "x\n", rec + "x\n" + line + "\r\n"},             // an LF line end is a line end
        {rec + std::string(73, 'u'), rec + std::string(73, 'u') + line + "\r\n"},
        {rec + "old\x1a", rec + "old" + line + "\r\n"},          // the mark is written over, as ever
    };
    for (const auto& c : cases) {
        TempFolder f;
        f.write("EVENT.DAT", c.before);
        DiskFiles files(f.path());
        int open = 0;
        EXPECT_EQ(files.appendLine("EVENT.DAT", line, open), io::ok);
        EXPECT_EQ(f.read("EVENT.DAT"), c.after) << c.before.size();

        f.write("EVENT.DAT", c.before);
        EXPECT_EQ(files.cutTornLine("EVENT.DAT", 73), io::ok);
        const bool torn = c.after.size() < c.before.size() + 73 && c.before.back() != '\x1a';
        EXPECT_EQ(f.read("EVENT.DAT"), torn ? c.after.substr(0, c.after.size() - 73) : c.before) << c.before.size();
    }
    TempFolder none;
    EXPECT_EQ(DiskFiles(none.path()).cutTornLine("EVENT.DAT", 73), io::ok);
    EXPECT_FALSE(none.exists("EVENT.DAT"));
}

// The end-of-file mark is written over when it lies within the last 128 bytes (the first one there
// when there are two), and kept one byte farther back.
TEST(FilesSave, TheEndOfFileMarkWindowIsTheLast128Bytes) {
    const std::string rest = std::string(125, 'r') + "\r\n";  // 127 bytes after a mark: 128 from the end
    struct Case { std::string before, after; } cases[] = {
        {rec() + "\x1a" + rest, rec() + "new\r\n"},
        {rec() + "\x1a" + "r" + rest, rec() + "\x1a" + "r" + rest + "new\r\n"},
        {rec() + "\x1a" + rest.substr(0, 60) + "\x1a" + rest.substr(61), rec() + "new\r\n"},
    };
    for (const auto& c : cases) {
        TempFolder f;
        f.write("EVENT.DAT", c.before);
        DiskFiles files(f.path());
        int open = 0;
        EXPECT_EQ(files.appendLine("EVENT.DAT", "new", open), io::ok);
        EXPECT_EQ(f.read("EVENT.DAT"), c.after) << c.before.size();
    }
}

}  // namespace
}  // namespace vex
