/*
 * Checks Files and its TextReader on real files in a temporary folder, with results given as DOS
 * codes where 0 is success. Reading goes in pairs: readInt or readLine takes a value and skipLine
 * moves past the rest of its line. Appending and whole-file writing are checked by reading the
 * file back, and failures are forced by injected results, by folders in place of files and by
 * /dev/full.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

#include "platform/files.hpp"
#include "platform/io_codes.hpp"
#include "support/harness.hpp"

namespace vex {
namespace {

using test::TempFolder;

TEST(IoCodes, ErrnoMapsToDosResults) {
    struct Case { int err, code; } cases[] = {
        {0, 0}, {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {EACCES, 5}, {EPERM, 5}, {EROFS, 150},
        {ENOSPC, 101}, {EIO, 162},
    };
    for (const auto& c : cases) EXPECT_EQ(io::fromErrno(c.err), c.code) << c.err;
}

TEST(Files, NamesMatchWithoutRegardToCase) {
    TempFolder f;
    f.write("setup.dat", "7\r\n");
    Files files(f.path());
    TextReader r = files.openRead("SETUP.DAT");
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.readInt(), 7);
    EXPECT_EQ(files.openRead("LEGEND.DAT").result, io::fileNotFound);
}

TEST(Files, LenientNumberReading) {
    TempFolder f;
    // Blanks before numbers, blank lines between, trailing words, a CR-only and an LF-only line end.
    f.write("N.DAT", "  12 apples\r\n\r\n\t-3\n+4\r5\r\n\x1a" "99\r\n");
    Files files(f.path());
    TextReader r = files.openRead("N.DAT");
    int16_t got[6];
    // The first skipLine drops " apples", and the next readInt passes over the blank line to reach
    // -3. The lone CR after +4 ends that line, so 5 is read as the next one. Six reads for four
    // numbers show that reading past the end keeps giving 0.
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
    Files files(f.path());
    TextReader r = files.openRead("N.DAT");
    EXPECT_EQ(r.readInt(), 1);
    r.skipLine();
    // The bad text gives 0 and puts the reader in an error state that lasts, so the good 3 on the
    // next line also reads as 0. Only readError tells this from a real 0.
    EXPECT_EQ(r.readInt(), 0);
    r.skipLine();
    EXPECT_EQ(r.readInt(), 0);
    EXPECT_TRUE(r.readError());
    TextReader big = files.openRead("BIG.DAT");
    // 40000 does not fit a 16-bit integer, whose largest value is 32767. It counts as an error and
    // is not wrapped round to a negative number.
    EXPECT_EQ(big.readInt(), 0);
    EXPECT_TRUE(big.readError());
}

TEST(Files, LinesAreReadUpToTheirLimitAndTheRestSkipped) {
    TempFolder f;
    f.write("L.DAT", "1234567890123456789012345\r\nshort\nlast");
    Files files(f.path());
    TextReader r = files.openRead("l.dat");
    EXPECT_EQ(r.readLine(18), "123456789012345678");
    // The first line has 25 characters and 18 were taken, so this drops the remaining 7. Without
    // it the next readLine would return "9012345".
    r.skipLine();
    EXPECT_EQ(r.readLine(18), "short");
    r.skipLine();
    EXPECT_EQ(r.readLine(18), "last");
    r.skipLine();
    EXPECT_EQ(r.readLine(18), "");
    EXPECT_TRUE(r.eof());
}

TEST(Files, AppendNeedsAnExistingFileAndWritesOverTheEndMark) {
    TempFolder f;
    Files files(f.path());
    int open = 0;
    EXPECT_EQ(files.appendLine("EVENT.DAT", "x", open), io::fileNotFound);
    // The return value is the result of the whole append, while open receives that of the opening
    // alone. Here both are the same, because the opening is what failed.
    EXPECT_EQ(open, io::fileNotFound);
    EXPECT_FALSE(f.exists("EVENT.DAT"));

    f.write("EVENT.DAT", "old\r\n\x1a");
    EXPECT_EQ(files.appendLine("EVENT.DAT", "new", open), 0);
    EXPECT_EQ(f.read("EVENT.DAT"), "old\r\nnew\r\n");
    // A mark farther back than the last 128 bytes is left alone.
    std::string head = "a\x1a" + std::string(200, 'b');
    f.write("EVENT.DAT", head);
    EXPECT_EQ(files.appendLine("EVENT.DAT", "c", open), 0);
    EXPECT_EQ(f.read("EVENT.DAT"), head + "c\r\n");
}

TEST(Files, InjectedAndRealWriteFailuresAreReportedAndLeaveNoHalfLine) {
    TempFolder f;
    Files files(f.path());
    f.write("EVENT.DAT", "");
    int open = 0;
    files.injectWriteResult("EVENT.DAT", io::diskWriteError);
    EXPECT_EQ(files.appendLine("EVENT.DAT", "lost?", open), io::diskWriteError);
    // The file opened and only the write failed, so open is 0 although the append reports an
    // error.
    EXPECT_EQ(open, 0);
    EXPECT_EQ(f.read("EVENT.DAT"), "");
    files.injectOpenResult("append", "EVENT.DAT", io::accessDenied);
    // The result was injected under the upper-case name and is found under the lower-case one, as
    // a file would be.
    EXPECT_EQ(files.appendLine("event.dat", "x", open), io::accessDenied);
    EXPECT_EQ(open, io::accessDenied);
    // On Linux /dev/full can be opened, but each write to it fails for lack of space, which gives
    // a real write error without filling a disk.
    if (::access("/dev/full", W_OK) == 0) {
        Files dev("/dev");
        EXPECT_EQ(dev.appendLine("full", "x", open), io::diskWriteError);
        EXPECT_EQ(open, 0);
    }
}

TEST(Files, WholeFileWritesReplaceAtomically) {
    TempFolder f;
    Files files(f.path());
    f.write("setup.dat", "old");
    EXPECT_EQ(files.writeWhole("SETUP.DAT", "1\r\n2\r\n"), 0);
    EXPECT_EQ(f.read("setup.dat"), "1\r\n2\r\n");  // the existing spelling is kept
    // Where letter case matters, no second file may appear under the new spelling. Where it does
    // not, both names reach the same file and the contents agree.
    EXPECT_FALSE(f.exists("SETUP.DAT") && f.read("SETUP.DAT") != f.read("setup.dat"));
    ::mkdir(f.file("DIR.DAT").c_str(), 0755);
    EXPECT_NE(files.writeWhole("DIR.DAT", "x"), 0);
    EXPECT_EQ(files.openRead("DIR.DAT").result, io::accessDenied);
}

}  // namespace
}  // namespace vex
