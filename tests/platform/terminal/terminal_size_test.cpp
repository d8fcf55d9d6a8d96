#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <mutex>
#include <thread>

#include "platform/terminal/terminal.hpp"
#include "platform/terminal/terminal_render.hpp"

namespace vex {
namespace {

// A pseudo-terminal whose "window" has a size; `honour` makes it act on the grow request as xterm does.
class Pty {
public:
    // A failed step returns early and leaves slave_ at -1, so tests must check ok() before using
    // the object.
    Pty(int cols, int rows) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        resize(cols, rows);
    }
    // The reader thread uses master_, so it is stopped and joined before the descriptors are
    // closed.
    ~Pty() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    bool ok() const { return slave_ >= 0; }
    int slave() const { return slave_; }
    void resize(int cols, int rows) {
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(cols);
        ws.ws_row = static_cast<unsigned short>(rows);
        ::ioctl(master_, TIOCSWINSZ, &ws);
    }
    // Reads what the program sends; when `honour`, a complete "CSI 8 ; R ; C t" resizes to R x C.
    void listen(bool honour) {
        reader_ = std::thread([this, honour] {
            while (!stop_) {
                pollfd p{master_, POLLIN, 0};
                // The 10 ms limit lets the loop look at stop_ again even when nothing is sent; an
                // endless poll would hang the join in the destructor.
                if (::poll(&p, 1, 10) <= 0) continue;
                char buf[256];
                ssize_t n = ::read(master_, buf, sizeof buf);
                if (n <= 0) continue;
                std::string got(buf, static_cast<size_t>(n));
                {
                    // The lock ends with this block because seen() below takes the same mutex,
                    // which is not recursive.
                    std::lock_guard lock(mutex_);
                    seen_ += got;
                }
                int r = 0, c = 0;
                // The search covers all text so far, so a request split over two reads is still
                // found. It carries rows first, while resize() takes columns first.
                auto at = seen().find("\033[8;");
                if (honour && at != std::string::npos && std::sscanf(seen().c_str() + at, "\033[8;%d;%dt", &r, &c) == 2)
                    resize(c, r);
            }
        });
    }
    std::string seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    int master_ = -1, slave_ = -1;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string seen_;
};

TEST(TerminalSize, ASmallTerminalIsAskedToGrowAndTakenWhenItDoes) {
    struct Case { int cols, rows; const char* ask; } cases[] = {
        {80, 24, "\033[8;25;80t"},    // the common default: one row short
        {60, 20, "\033[8;25;80t"},
        {79, 40, "\033[8;40;80t"},    // rows it already has are kept
        {132, 24, "\033[8;25;132t"},  // and columns
    };
    for (const auto& c : cases) {
        Pty pty(c.cols, c.rows);
        ASSERT_TRUE(pty.ok());
        pty.listen(true);
        const auto room = makeRoomForBoard(pty.slave(), 2000);
        EXPECT_TRUE(room) << c.cols << "x" << c.rows << ": " << room.error();
        EXPECT_NE(pty.seen().find(c.ask), std::string::npos) << c.cols << "x" << c.rows;
    }
}

TEST(TerminalSize, ATerminalThatStaysSmallGetsOneLineSayingHowToEnlargeIt) {
    Pty pty(80, 24);
    ASSERT_TRUE(pty.ok());
    pty.listen(false);
    const auto room = makeRoomForBoard(pty.slave(), 100);
    EXPECT_FALSE(room);
    const std::string& error = room.error();
    EXPECT_NE(pty.seen().find("\033[8;25;80t"), std::string::npos);
    EXPECT_NE(error.find("80x24"), std::string::npos) << error;
    EXPECT_NE(error.find("80x25"), std::string::npos) << error;
    EXPECT_NE(error.find("larger"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

TEST(TerminalSize, ALargeEnoughTerminalIsSentNothing) {
    for (auto [cols, rows] : {std::pair{80, 25}, std::pair{200, 60}}) {
        Pty pty(cols, rows);
        ASSERT_TRUE(pty.ok());
        pty.listen(false);
        const auto room = makeRoomForBoard(pty.slave(), 100);
        EXPECT_TRUE(room) << room.error();
        // A mark written after the call: once it is read, anything the call sent is read before it.
        ASSERT_EQ(::write(pty.slave(), "#", 1), 1);
        for (int i = 0; i < 3000 && pty.seen().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(pty.seen(), "#");
    }
}

// TERM comes from outside like a setting: a type that is an escape sequence is named escaped.
TEST(TerminalSize, AnUnknownTerminalTypeIsNamedWithItsControlBytesEscaped) {
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    CursesRenderer r;
    const auto opened = r.open(out, stdin, "\x1b]0;owned\x07");
    EXPECT_FALSE(opened);
    const std::string& error = opened.error();
    EXPECT_NE(error.find("'\\x1b]0;owned\\x07'"), std::string::npos) << error;
    for (unsigned char b : error) EXPECT_TRUE(b >= 0x20 && b < 0x7f) << int(b);
    EXPECT_EQ(std::ftell(out), 0);  // nothing was written
    std::fclose(out);
}

}  // namespace
}  // namespace vex
