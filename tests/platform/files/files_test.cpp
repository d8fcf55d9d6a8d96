/*
 * Checks DiskFiles against a real temporary folder, comparing result codes and the bytes left on
 * disk. A typical test plants bytes through TempFolder, makes one call through DiskFiles or its
 * TextReader, then reads the file back through TempFolder, so the code under test does not vouch
 * for itself. The tests of locks, kills and size limits fork a child to do the writing; where a
 * child reports back, it does so only by its exit status, 0 for good and 3 for bad, because a
 * failed expectation inside it would not reach the parent. Log tests share numberedLine and
 * wholeLines, which rest on one record size: 71 characters plus CR LF, 73 bytes.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <thread>

#include "platform/files/disk_files.hpp"
#include "platform/files/io_codes.hpp"
#include "support/harness.hpp"
#include "support/lock_wait.hpp"
#include "support/disk_faults.hpp"

#include <fcntl.h>

#include <filesystem>
#include <fstream>

namespace vex {
namespace {

using test::TempFolder;

TEST(IoCodes, ErrnoMapsToDosResults) {
    // EACCES and EPERM share code 5, so a code cannot be turned back into one errno.
    struct Case { int err, code; } cases[] = {
        {0, 0}, {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {EACCES, 5}, {EPERM, 5}, {EROFS, 150},
        {ENOSPC, 101}, {EIO, 162},
    };
    for (const auto& c : cases) EXPECT_EQ(io::fromErrno(c.err), c.code) << c.err;
}

TEST(Files, NamesMatchWithoutRegardToCase) {
    TempFolder f;
    f.write("setup.dat", "7\r\n");
    // The file on disk is lower case and the request upper case, so on a case-sensitive file
    // system the name must be looked up, not just opened.
    DiskFiles files(f.path());
    TextReader r = files.openRead("SETUP.DAT");
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.readInt(), 7);
    EXPECT_EQ(files.openRead("LEGEND.DAT").result, io::fileNotFound);
}

// The second readInt has to pass a blank line and a tab to reach -3, while skipLine drops "
// apples" after the 12. The bare CR after +4 ends that line, so 5 is the fourth number. The 99
// lies behind the end-of-file mark and must not turn up. In the literal the mark and the 99 are
// separate strings because a hex escape would swallow the digits.
TEST(Files, LenientNumberReading) {
    TempFolder f;
    // Blanks before numbers, blank lines between, trailing words, a CR-only and an LF-only line end.
    f.write("N.DAT", "  12 apples\r\n\r\n\t-3\n+4\r5\r\n\x1a" "99\r\n");
    DiskFiles files(f.path());
    TextReader r = files.openRead("N.DAT");
    int16_t got[6];
    for (auto& g : got) {
        g = r.readInt();
        r.skipLine();
    }
    EXPECT_EQ(got[0], 12);
    EXPECT_EQ(got[1], -3);
    EXPECT_EQ(got[2], 4);
    EXPECT_EQ(got[3], 5);
    EXPECT_EQ(got[4], 0);  // the end-of-file mark ends the reading
    EXPECT_EQ(got[5], 0);
}

TEST(Files, ANumberThatIsNotOneStopsTheReading) {
    TempFolder f;
    f.write("N.DAT", "1\r\nx2\r\n3\r\n");
    f.write("BIG.DAT", "40000\r\n3\r\n-32768\r\n");
    DiskFiles files(f.path());
    TextReader r = files.openRead("N.DAT");
    EXPECT_EQ(r.readInt(), 1);
    r.skipLine();
    EXPECT_EQ(r.readInt(), 0);
    r.skipLine();
    // The third line holds a valid 3, yet reads as 0: once a number has failed, the error stays
    // and later reads give nothing.
    EXPECT_EQ(r.readInt(), 0);
    EXPECT_TRUE(r.readError());
    TextReader big = files.openRead("BIG.DAT");
    // 40000 is above 32767, the largest 16-bit value, so it counts as a bad number and is not
    // wrapped to -25536.
    EXPECT_EQ(big.readInt(), 0);
    EXPECT_TRUE(big.readError());
}

TEST(Files, LinesAreReadUpToTheirLimitAndTheRestSkipped) {
    TempFolder f;
    f.write("L.DAT", "1234567890123456789012345\r\nshort\nlast");
    DiskFiles files(f.path());
    TextReader r = files.openRead("l.dat");
    EXPECT_EQ(r.readLine(18), "123456789012345678");
    // readLine stopped inside the first line after 18 of its 25 characters; skipLine drops the
    // other 7 with the line end. Without it the next read would start at "9012345".
    r.skipLine();
    EXPECT_EQ(r.readLine(18), "short");
    r.skipLine();
    EXPECT_EQ(r.readLine(18), "last");
    // "last" has no line end, so this skip meets the end of the file and must do no harm.
    r.skipLine();
    EXPECT_EQ(r.readLine(18), "");
    EXPECT_TRUE(r.eof());
}

TEST(Files, AppendNeedsAnExistingFileAndWritesOverTheEndMark) {
    TempFolder f;
    DiskFiles files(f.path());
    int open = 0;
    EXPECT_EQ(files.appendLine("EVENT.DAT", "x", open), io::fileNotFound);
    // The out parameter carries the result of opening alone. Here it equals the return value
    // because the open itself failed.
    EXPECT_EQ(open, io::fileNotFound);
    EXPECT_FALSE(f.exists("EVENT.DAT"));

    f.write("EVENT.DAT", "old\r\n\x1a");
    EXPECT_EQ(files.appendLine("EVENT.DAT", "new", open), 0);
    EXPECT_EQ(f.read("EVENT.DAT"), "old\r\nnew\r\n");
    // A mark farther back than the last 128 bytes is left alone.
    std::string head = "a\x1a" + std::string(200, 'b');
    // The file has 202 bytes, so its last 128 start at offset 74 and the mark at offset 1 is out
    // of reach. The text has no line end but is longer than a record, so it is not cut as a torn
    // line either, and "c" follows straight on.
    f.write("EVENT.DAT", head);
    EXPECT_EQ(files.appendLine("EVENT.DAT", "c", open), 0);
    EXPECT_EQ(f.read("EVENT.DAT"), head + "c\r\n");
}

TEST(Files, InjectedAndRealWriteFailuresAreReportedAndLeaveNoHalfLine) {
    TempFolder f;
    DiskFiles files(f.path());
    test::DiskFaultPlan faults;
    files.setFaults(&faults);
    f.write("EVENT.DAT", "");
    int open = 0;
    faults.failNext(FileStep::writeData, "EVENT.DAT", io::diskWriteError);
    EXPECT_EQ(files.appendLine("EVENT.DAT", "lost?", open), io::diskWriteError);
    // Zero here beside a failing return value tells a caller that the log opened and only the
    // write went wrong.
    EXPECT_EQ(open, 0);
    EXPECT_EQ(f.read("EVENT.DAT"), "");
    faults.failNext(FileStep::append, "EVENT.DAT", io::accessDenied);
    // The failure was planned for "EVENT.DAT" and is met under another letter case.
    EXPECT_EQ(files.appendLine("event.dat", "x", open), io::accessDenied);
    EXPECT_EQ(open, io::accessDenied);
    // On Linux each write to /dev/full fails for lack of space, which gives a real failure beside
    // the planned ones. Systems without the device skip this part.
    if (::access("/dev/full", W_OK) == 0) {
        DiskFiles dev("/dev");
        EXPECT_EQ(dev.appendLine("full", "x", open), io::diskWriteError);
        EXPECT_EQ(open, 0);
    }
}

// Each line: "<writer> <serial>" padded to a fixed width, so a torn or merged line shows.
std::string numberedLine(int writer, int serial) {
    std::string s = std::to_string(writer) + " " + std::to_string(serial);
    // Example: writer 1, serial 1 gives "1 1" and 68 dots. The prefix must not exceed 71
    // characters, or the unsigned subtraction wraps round to a huge count.
    return s + std::string(71 - s.size(), '.');
}

// Every line of `bytes` whole (71 characters and CR LF); returns how many, or -1.
long wholeLines(const std::string& bytes) {
    if (bytes.size() % 73 != 0) return -1;
    // The size check above keeps i + 71 and the two bytes after it in range. Searching for the
    // first CR from i also catches a line end that comes too early, as when a short piece is
    // followed by another line. Empty input gives 0 lines.
    for (size_t i = 0; i < bytes.size(); i += 73)
        if (bytes.compare(i + 71, 2, "\r\n") != 0 || bytes.find('\r', i) != i + 71) return -1;
    return static_cast<long>(bytes.size() / 73);
}

TEST(Files, TwoProcessesAppendingLoseAndTearNoLine) {
    TempFolder f;
    f.write("EVENT.DAT", "");
    constexpr int kLines = 400;
    pid_t kids[2];
    for (int w = 0; w < 2; ++w) {
        kids[w] = ::fork();
        ASSERT_GE(kids[w], 0);
        // The child has to leave by _exit on each path; otherwise it would run on into the
        // parent's half of the test.
        if (kids[w] == 0) {
            // Made after the fork, so the two writers share no object set up by the parent and
            // meet only at the file.
            DiskFiles files(f.path());
            int open = 0;
            for (int i = 0; i < kLines; ++i)
                if (files.appendLine("EVENT.DAT", numberedLine(w, i), open) != 0) ::_exit(3);
            ::_exit(0);
        }
    }
    for (pid_t k : kids) {
        int status = 0;
        ASSERT_EQ(::waitpid(k, &status, 0), k);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::string log = f.read("EVENT.DAT");
    // An assertion, not an expectation, because the loop below steps by 73 and takes each offset
    // for the start of a line.
    ASSERT_EQ(wholeLines(log), 2 * kLines);
    // Each writer's lines are all there, in its own order.
    int next[2] = {0, 0};
    for (size_t i = 0; i < log.size(); i += 73) {
        // The writer is read from one character, which works only while writer numbers have one
        // digit.
        int w = log[i] - '0';
        ASSERT_TRUE(w == 0 || w == 1);
        EXPECT_EQ(log.substr(i, 71), numberedLine(w, next[w]));
        ++next[w];
    }
    EXPECT_EQ(next[0], kLines);
    EXPECT_EQ(next[1], kLines);
}

TEST(Files, AnAppendWaitsForTheLockOfAnotherWriter) {
    TempFolder f;
    f.write("EVENT.DAT", "");
    // Opening for reading is enough: flock grants an exclusive lock whatever the open mode.
    int held = ::open(f.file("EVENT.DAT").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    pid_t kid = ::fork();
    ASSERT_GE(kid, 0);
    if (kid == 0) {
        ::close(held);  // the parent's lock stays: it is the open file's, and the parent keeps one
        DiskFiles files(f.path());
        int open = 0;
        ::_exit(files.appendLine("EVENT.DAT", numberedLine(1, 1), open) == 0 ? 0 : 3);
    }
    // Waiting until the child is seen blocked gives the next check its meaning; an empty file
    // could otherwise just mean that the child had not started.
    EXPECT_TRUE(test::waitUntilBlockedOnLock(kid)) << "the writer never waited for the lock";
    EXPECT_EQ(f.read("EVENT.DAT"), "");  // nothing written while another holds the lock
    ::flock(held, LOCK_UN);
    int status = 0;
    ASSERT_EQ(::waitpid(kid, &status, 0), kid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(f.read("EVENT.DAT"), numberedLine(1, 1) + "\r\n");
    ::close(held);
}

// A write is not atomic against SIGKILL (the kernel may stop between pages), so a kill can leave the
// start of the line being written; never more than that, and the next append cuts it off.
TEST(Files, AWriterKilledAtAnyMomentTearsAtMostTheLastLineAndTheNextAppendMendsIt) {
    TempFolder f;
    f.write("EVENT.DAT", "");
    // The fixed seed repeats the same delays in each run, though where a kill lands still depends
    // on scheduling.
    std::mt19937 rng(7);
    DiskFiles files(f.path());
    long whole = 0;  // lines of the rounds before, all of which must stay
    for (int round = 0; round < 12; ++round) {
        pid_t kid = ::fork();
        ASSERT_GE(kid, 0);
        if (kid == 0) {
            DiskFiles mine(f.path());
            int open = 0;
            // Endless on purpose: only the kill ends this child. The remainder keeps the writer to
            // one digit in rounds 10 and 11.
            for (int i = 0;; ++i) mine.appendLine("EVENT.DAT", numberedLine(round % 10, i), open);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200 + rng() % 20000));
        ::kill(kid, SIGKILL);
        ::waitpid(kid, nullptr, 0);
        const std::string killed = f.read("EVENT.DAT");
        // Example: 1000 bytes are 13 whole lines (949 bytes) and a torn tail of 51.
        const size_t wholeBytes = killed.size() - killed.size() % 73;
        const long now = wholeLines(killed.substr(0, wholeBytes));
        ASSERT_GE(now, whole) << "round " << round;  // every line but the last is whole
        // What follows is the start of the round's next line, or nothing.
        const std::string tail = killed.substr(wholeBytes);
        // Serials start at 0 in each round, so the number of lines this round added is also the
        // serial of the line that was cut short.
        const int next = static_cast<int>(now - whole);
        EXPECT_EQ(tail, (numberedLine(round % 10, next) + "\r\n").substr(0, tail.size())) << "round " << round;
        int open = 0;
        ASSERT_EQ(files.appendLine("EVENT.DAT", numberedLine(9, round), open), 0);
        const std::string mended = f.read("EVENT.DAT");
        // One line more than before the append: the tail, at most 72 bytes, was cut off and not
        // completed or counted.
        ASSERT_EQ(wholeLines(mended), now + 1) << "round " << round;
        EXPECT_EQ(mended.compare(0, wholeBytes, killed, 0, wholeBytes), 0) << "round " << round;
        // The mending line counts too, since the next round finds it in the file.
        whole = now + 1;
    }
}

TEST(Files, ALineThatFitsOnlyInPartIsNotWritten) {
    TempFolder f;
    // 100 bytes without a line end are longer than a record, so the append must keep them and not
    // cut them as a torn line.
    const std::string before(100, 'x');
    f.write("EVENT.DAT", before);
    pid_t kid = ::fork();
    ASSERT_GE(kid, 0);
    if (kid == 0) {
        // The file may grow by 30 bytes only: the 73-byte line would be cut.
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write beyond the limit returns an error and does not kill the
        // child. The kernel may first accept the 30 bytes that fit, and the parent's final
        // comparison shows that none of them stayed. The limit is set in the child so that the
        // parent is not bound by it.
        rlimit lim{130, 130};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        DiskFiles files(f.path());
        int open = 0;
        int result = files.appendLine("EVENT.DAT", numberedLine(0, 0), open);
        ::_exit(result == io::diskWriteError && open == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(kid, &status, 0), kid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(f.read("EVENT.DAT"), before);
}

TEST(Files, OnlyRegularFilesAreOpenedAndNoneBlocks) {
    TempFolder f;
    ASSERT_EQ(::mkfifo(f.file("SETUP.DAT").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("/dev/zero", f.file("LEGEND.DAT").c_str()), 0);
    ASSERT_EQ(::mkfifo(f.file("EVENT.DAT").c_str(), 0644), 0);
    ::mkdir(f.file("IOSET.DAT").c_str(), 0755);
    DiskFiles files(f.path());
    for (const char* name : {"SETUP.DAT", "LEGEND.DAT", "EVENT.DAT", "IOSET.DAT"}) {
        // A plain open of a FIFO for reading waits for a writer, and none exists here, so a
        // blocking open would hang the test. /dev/zero never ends, so the kind of file has to be
        // settled before reading.
        TextReader r = files.openRead(name);
        EXPECT_EQ(r.result, io::accessDenied) << name;
        EXPECT_TRUE(r.raw().empty()) << name;
        EXPECT_NE(files.writeWhole(name, "1\r\n"), 0) << name;
    }
    // The log may be a character device (here /dev/zero), never a FIFO or a folder.
    for (const char* name : {"SETUP.DAT", "EVENT.DAT", "IOSET.DAT"}) {
        int open = 0;
        EXPECT_EQ(files.appendLine(name, "x", open), io::accessDenied) << name;
        EXPECT_EQ(open, io::accessDenied) << name;
        EXPECT_NE(files.truncate(name), 0) << name;
    }
    int open = 0;
    EXPECT_EQ(files.appendLine("LEGEND.DAT", "x", open), 0);
    EXPECT_EQ(files.truncate("LEGEND.DAT"), 0);
    // Nothing was put in place of the FIFO or written through the link.
    struct stat st {};
    ASSERT_EQ(::lstat(f.file("SETUP.DAT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // stat follows the link, so a regular file put in its place would show here.
    ASSERT_EQ(::stat(f.file("LEGEND.DAT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(Files, AHugeFileIsReadOnlyAsFarAsAnyFormatNeeds) {
    TempFolder f;
    // Six bytes of text and three times the limit: the reader must cut this without reporting an
    // error.
    f.write("LEGEND.DAT", "Pump\r\n" + std::string(3 * kMaxDataFileBytes, 'y'));
    DiskFiles files(f.path());
    TextReader r = files.openRead("LEGEND.DAT");
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.raw().size(), kMaxDataFileBytes);
    EXPECT_EQ(r.readLine(18), "Pump");
}

TEST(Files, ReplacingKeepsASymbolicLinkAndThePermissions) {
    struct Case { const char* link; const char* target; mode_t mode; } cases[] = {
        {"SETUP.DAT", "conf/real-setup.dat", 0600},   // relative, into a sub-folder
        {"LEGEND.DAT", "ABSOLUTE", 0640},             // absolute
        {"setup.dat", "hop.dat", 0604},               // a link to a link to the file
    };
    // Each case gets its own folder, because the last check counts the entries in conf.
    for (const auto& c : cases) {
        TempFolder f;
        ::mkdir(f.file("conf").c_str(), 0755);
        // "ABSOLUTE" is only a marker, since the folder's path is not known when the table is
        // built. target ends up as the real file at the end of the links, even where the table
        // names the middle link.
        std::string target = std::string(c.target) == "ABSOLUTE" ? f.file("conf/abs.dat") : f.file(c.target);
        if (std::string(c.target) == "hop.dat") {
            target = f.file("conf/final.dat");
            ASSERT_EQ(::symlink("conf/final.dat", f.file("hop.dat").c_str()), 0);
            ASSERT_EQ(::symlink("hop.dat", f.file(c.link).c_str()), 0);
        } else {
            ASSERT_EQ(::symlink(std::string(c.target) == "ABSOLUTE" ? target.c_str() : c.target, f.file(c.link).c_str()), 0);
        }
        { std::ofstream(target) << "old"; }
        ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
        DiskFiles files(f.path());
        ASSERT_EQ(files.writeWhole(c.link, "1\r\n"), 0) << c.link;
        struct stat st {};
        // lstat looks at the link itself; the stat on target below looks at the file behind it.
        ASSERT_EQ(::lstat(f.file(c.link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.link << " is no longer a link";
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        // The mask drops the file type bits and leaves the permissions with the set-id and sticky
        // bits.
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.link;
        EXPECT_EQ(f.read(c.link), "1\r\n");
        // No temporary file is left anywhere.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.file("conf")), {}), 1);
    }
}

TEST(Files, ATemporaryFileLeftByADeadRunDoesNotStopASave) {
    TempFolder f;
    f.write("SETUP.DAT", "old");
    // The name ends in this process's own pid, as if an earlier run with the same pid had died
    // halfway through its save.
    const std::string stale = "SETUP.DAT.tmp" + std::to_string(::getpid());
    f.write(stale, "half a fil");
    DiskFiles files(f.path());
    EXPECT_EQ(files.writeWhole("SETUP.DAT", "1\r\n"), 0);
    EXPECT_EQ(f.read("SETUP.DAT"), "1\r\n");
    EXPECT_FALSE(f.exists(stale));
}

TEST(Files, WholeFileWritesReplaceAtomically) {
    TempFolder f;
    DiskFiles files(f.path());
    f.write("setup.dat", "old");
    EXPECT_EQ(files.writeWhole("SETUP.DAT", "1\r\n2\r\n"), 0);
    EXPECT_EQ(f.read("setup.dat"), "1\r\n2\r\n");  // the existing spelling is kept
    // Where the file system ignores letter case, both names find the one file, so existence alone
    // is no failure.
    EXPECT_FALSE(f.exists("SETUP.DAT") && f.read("SETUP.DAT") != f.read("setup.dat"));
    ::mkdir(f.file("DIR.DAT").c_str(), 0755);
    EXPECT_NE(files.writeWhole("DIR.DAT", "x"), 0);
    EXPECT_EQ(files.openRead("DIR.DAT").result, io::accessDenied);
}

}  // namespace
}  // namespace vex
