#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/files/io_codes.hpp"
#include "platform/ports/printer.hpp"

namespace vex {
namespace {

// What the line sends: at least `want` bytes (waited for up to 10 s), then whatever else follows
// at once, so a byte too many shows.
std::string readLine(int fd, size_t want) {
    std::string out;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, out.size() < want ? 10000 : 20) <= 0) return out;
        char buf[256];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return out;
        out.append(buf, static_cast<size_t>(n));
    }
}

// A printer on a serial or USB line is a tty: its bytes go out unchanged while the run has it open,
// and the line's own settings come back when the run lets it go.
TEST(DevicePrinter, ATerminalDeviceIsRawWhileOpenAndRestoredAfter) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string path = ::ptsname(master);
    int watch = ::open(path.c_str(), O_RDWR | O_NOCTTY);  // keeps the line's settings alive between opens
    ASSERT_GE(watch, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(watch, &before), 0);
    ASSERT_TRUE(before.c_oflag & ONLCR);  // a fresh line adds CR before LF: what made "\r\r\n"
    {
        auto printer = makeDevicePrinter(path);
        EXPECT_EQ(printer->writeLine("Pump\tON"), 0);
        const std::string line = "Pump\tON\r\n";
        EXPECT_EQ(readLine(master, line.size()), line);
        termios during{};
        ASSERT_EQ(::tcgetattr(watch, &during), 0);
        EXPECT_FALSE(during.c_oflag & OPOST);
    }
    termios after{};
    ASSERT_EQ(::tcgetattr(watch, &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    ::close(watch);
    ::close(master);
}

TEST(DevicePrinter, AFileStandsInForAPrinterAndTakesLinesUnchanged) {
    char dir[] = "/tmp/vexlpt-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/lpt1.txt";
    {
        auto printer = makeDevicePrinter(path);
        EXPECT_EQ(printer->writeLine("one"), 0);
        EXPECT_EQ(printer->writeLine(""), 0);
    }
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char buf[64];
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(std::max<ssize_t>(n, 0))), "one\r\n\r\n");
    ::unlink(path.c_str());
    ::rmdir(dir);
}

// A printer that stops taking data (offline, out of paper: its writes would block; here a FIFO
// whose reader holds it open and reads nothing) fails its line after a bounded wait, as "not
// ready", so the board goes on with the printer failure instead of freezing. Once the reader takes
// the backlog, the next line goes out again.
TEST(DevicePrinter, APrinterThatStopsTakingDataFailsInsteadOfBlocking) {
    char dir[] = "/tmp/vexlpt-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/lp0";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    auto printer = makeDevicePrinter(path);
    const std::string line(77, 'x');
    int result = 0, written = 0;
    // The pipe holds 64 KiB, some 830 lines; well before 100,000 the printer must say it is stuck.
    while (result == 0 && written < 100000) {
        result = printer->writeLine(line);
        if (result == 0) ++written;
    }
    EXPECT_GT(written, 0);
    EXPECT_EQ(result, io::deviceNotReady);
    char buf[65536];
    while (::read(reader, buf, sizeof buf) > 0) {
    }
    EXPECT_EQ(printer->writeLine("again"), 0);
    ::close(reader);
    printer.reset();
    ::unlink(path.c_str());
    ::rmdir(dir);
}

}  // namespace
}  // namespace vex
