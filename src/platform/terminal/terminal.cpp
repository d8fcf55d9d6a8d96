#include "platform/terminal/terminal.hpp"

#include <sys/ioctl.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/unique_fd.hpp"
#include "platform/terminal/terminal_keys.hpp"
#include "platform/terminal/terminal_render.hpp"

namespace vex {
namespace {

class TerminalConsole;
std::atomic<TerminalConsole*> gActive{nullptr};
std::terminate_handler gPreviousTerminate = nullptr;

// The stop signals (kStopSignals) are only recorded, and the run ends at its next delay with 128 + N,
// through the full restore (last screen, cursor placed).
// Signals after which the program cannot go on: the handler itself puts the terminal back, with
// async-signal-safe calls only, and then the signal's default action ends the process.
constexpr int kFatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// What a handler needs to put the terminal back, prepared while the run starts.
termios gSavedTermios{};
char gRestoreBytes[256];
size_t gRestoreLength = 0;
std::atomic<bool> gRestoreArmed{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void restoreTerminalNow() {
    if (!gRestoreArmed.exchange(false)) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTermios);
    [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, gRestoreBytes, gRestoreLength);
}

void defaultActionOf(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);  // delivered as the handler returns (a fault also comes again and ends there)
}

extern "C" void onFatalSignal(int sig) {
    restoreTerminalNow();
    defaultActionOf(sig);
}

// The renderer's wake-up pipe, written by a change of the screen, the end of the run and a resize.
std::atomic<int> gWakeWrite{-1};

extern "C" void onWindowChange(int) {
    const int saved = errno;
    if (int fd = gWakeWrite.load(); fd >= 0) {
        [[maybe_unused]] ssize_t n = ::write(fd, "w", 1);
    }
    errno = saved;
}

extern "C" void onStopSignal(int sig) {
    // A second one while the first waits means the run no longer reaches its delays: end now.
    if (stopRequested() != 0) {
        onFatalSignal(sig);
        return;
    }
    requestStop(sig);
}

// The crash handlers run on their own stack, so a stack overflow is caught too.
void useSignalStack() {
    static std::vector<char> stack(std::max<size_t>(SIGSTKSZ, 64 * 1024));
    stack_t ss{};
    ss.ss_sp = stack.data();
    ss.ss_size = stack.size();
    ::sigaltstack(&ss, nullptr);
}

// The renderer's thread and everything that must be undone when the run ends.
class TerminalConsole final : public Console {
public:
    TerminalConsole(Screen& screen, bool quietIdle) : screen_(screen), quietIdle_(quietIdle) {}
    ~TerminalConsole() override { stop(); }

    Expected<void> start() {
        ::tcgetattr(STDIN_FILENO, &savedTermios_);
        gSavedTermios = savedTermios_;
        // Before curses starts, so it leaves these signals to us.
        struct sigaction sa{};
        sa.sa_handler = onStopSignal;
        sigemptyset(&sa.sa_mask);
        for (size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &sa, &savedActions_[i]);
        useSignalStack();
        struct sigaction fatal{};
        fatal.sa_handler = onFatalSignal;
        fatal.sa_flags = SA_ONSTACK;
        sigemptyset(&fatal.sa_mask);
        for (size_t i = 0; i < std::size(kFatalSignals); ++i)
            ::sigaction(kFatalSignals[i], &fatal, &savedFatalActions_[i]);
        // A resize wakes the renderer, which otherwise sleeps while nothing changes; set before
        // curses starts, so curses leaves SIGWINCH to us.
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
            const int err = errno;
            restoreSignals();
            return unexpected(std::string("cannot make the renderer's wake-up pipe: ") + std::strerror(err));
        }
        wakeRead_.reset(fds[0]);
        wakeWrite_.reset(fds[1]);
        gWakeWrite.store(wakeWrite_.get());
        struct sigaction winch{};
        winch.sa_handler = onWindowChange;
        winch.sa_flags = SA_RESTART;
        sigemptyset(&winch.sa_mask);
        ::sigaction(SIGWINCH, &winch, &savedWinch_);
        if (auto opened = renderer_.open(stdout, stdin, nullptr); !opened) {
            restoreSignals();
            return opened;
        }
        const std::string reset = renderer_.emergencyReset();
        gRestoreLength = std::min(reset.size(), sizeof gRestoreBytes);
        std::memcpy(gRestoreBytes, reset.data(), gRestoreLength);
        gRestoreArmed.store(true);
        started_ = true;
        gActive.store(this);
        static std::once_flag hooks;
        std::call_once(hooks, [] {
            std::atexit([] {
                if (TerminalConsole* c = gActive.load()) c->stop();
            });
            gPreviousTerminate = std::set_terminate([] {
                if (TerminalConsole* c = gActive.exchange(nullptr)) c->emergencyRestore();
                if (gPreviousTerminate) gPreviousTerminate();
                std::abort();
            });
        });
        {
            std::lock_guard lock(screen_.mutex());
            screen_.setChangeListener([this] { onScreenChange(); });
        }
        thread_ = std::thread([this] { run(); });
        return {};
    }

    void stop() override {
        std::lock_guard guard(stopMutex_);
        if (!started_ || stopped_) return;
        stopped_ = true;
        quit_.store(true);
        wake();
        if (thread_.joinable()) thread_.join();
        {
            std::lock_guard lock(screen_.mutex());
            screen_.setChangeListener(nullptr);
        }
        Screen::Snapshot frame;
        copyFrame(frame);
        gRestoreArmed.store(false);  // the full restore below takes over
        renderer_.close(frame, freshLine_ || stopRequested() != 0);
        restoreSignals();
        TerminalConsole* self = this;
        gActive.compare_exchange_strong(self, nullptr);
    }

    void leaveOnFreshLine() override { freshLine_ = true; }

    // For a crash: the renderer may be anywhere, the screen lock may be held, so only the line settings,
    // the attributes and the cursor are put back.
    void emergencyRestore() { restoreTerminalNow(); }

private:
    bool copyFrameIfChanged(Screen::Snapshot& f, uint64_t& generation) {
        std::lock_guard lock(screen_.mutex());
        if (screen_.generation() == generation) return false;
        generation = screen_.generation();
        f.cells = screen_.cellsUnlocked();
        f.cursorX = screen_.whereX();
        f.cursorY = screen_.whereY();
        f.shape = screen_.cursorShape();
        return true;
    }
    void copyFrame(Screen::Snapshot& f) {
        std::lock_guard lock(screen_.mutex());
        f.cells = screen_.cellsUnlocked();
        f.cursorX = screen_.whereX();
        f.cursorY = screen_.whereY();
        f.shape = screen_.cursorShape();
    }

    void run() {
        using namespace std::chrono;
        const auto origin = steady_clock::now();
        Screen::Snapshot frame;
        uint64_t shownGeneration = ~uint64_t{0};  // nothing shown yet
        bool anyBlinking = false;
        while (!quit_.load()) {
            screen_.takeChange();  // before the copy, so a change made after it wakes us again
            // The blink runs on the renderer's own time, so it goes on through sounds and delays.
            auto ms = duration_cast<milliseconds>(steady_clock::now() - origin).count();
            const bool blink = ms % kBlinkPeriodMs < kBlinkPeriodMs / 2;
            const bool copied = copyFrameIfChanged(frame, shownGeneration);
            if (copied) anyBlinking = hasBlinkingCell(frame);
            // Drawing also looks at the terminal's size, so a wake-up by SIGWINCH follows a resize.
            renderer_.draw(frame, blink);
            // Asleep until the screen changes, the next blink edge, a resize or the end: a board
            // with nothing blinking sleeps until something happens.
            ms = duration_cast<milliseconds>(steady_clock::now() - origin).count();
            const long long half = kBlinkPeriodMs / 2;
            int sleepMs = anyBlinking ? static_cast<int>(half - ms % half) : -1;
            if (!quietIdle_) sleepMs = 10;  // the benchmarks' baseline: a frame every 10 ms
            pollfd p{wakeRead_.get(), POLLIN, 0};
            if (::poll(&p, 1, sleepMs) > 0) {
                char bytes[64];
                while (::read(wakeRead_.get(), bytes, sizeof bytes) > 0) {
                }
            }
        }
    }

    static bool hasBlinkingCell(const Screen::Snapshot& f) {
        for (const auto& row : f.cells)
            for (const Cell& c : row)
                if (c.attr & 0x80) return true;
        return false;
    }
    // Woken by the screen's first change after each frame (the baseline keeps its fixed frames).
    void onScreenChange() {
        if (quietIdle_) wake();
    }
    void wake() {
        [[maybe_unused]] ssize_t n = ::write(wakeWrite_.get(), "c", 1);
    }

    void restoreSignals() {
        if (wakeWrite_.valid()) {
            ::sigaction(SIGWINCH, &savedWinch_, nullptr);
            gWakeWrite.store(-1);
            wakeWrite_.reset();
            wakeRead_.reset();
        }
        for (size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &savedActions_[i], nullptr);
        for (size_t i = 0; i < std::size(kFatalSignals); ++i)
            ::sigaction(kFatalSignals[i], &savedFatalActions_[i], nullptr);
    }

    Screen& screen_;
    CursesRenderer renderer_;
    std::thread thread_;
    std::atomic<bool> quit_{false};
    UniqueFd wakeRead_, wakeWrite_;
    struct sigaction savedWinch_{};
    const bool quietIdle_;
    std::mutex stopMutex_;
    bool started_ = false;
    bool stopped_ = false;
    bool freshLine_ = false;
    termios savedTermios_{};
    struct sigaction savedActions_[std::size(kStopSignals)]{};
    struct sigaction savedFatalActions_[std::size(kFatalSignals)]{};
};

// The size the terminal reports, or LINES/COLUMNS where it reports none (some serial lines).
bool terminalSize(int fd, int& rows, int& cols) {
    winsize ws{};
    rows = cols = 0;
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0) {
        rows = ws.ws_row;
        cols = ws.ws_col;
    }
    if (rows <= 0 || cols <= 0) {
        const char* l = std::getenv("LINES");
        const char* c = std::getenv("COLUMNS");
        rows = l ? std::atoi(l) : 0;
        cols = c ? std::atoi(c) : 0;
    }
    return rows > 0 && cols > 0;
}

}  // namespace

Expected<void> makeRoomForBoard(int fd, int waitMs) {
    int rows = 0, cols = 0;
    if (!terminalSize(fd, rows, cols)) return unexpected("the terminal does not tell its size; The V.E.X. needs at least 80x25");
    if (rows >= CursesRenderer::kMinRows && cols >= CursesRenderer::kMinCols) return {};
    // xterm and the terminals that follow it resize their window on this request (window
    // manipulation, CSI 8 ; rows ; columns t); the others ignore it.
    const std::string ask = "\033[8;" + std::to_string(std::max(rows, int{CursesRenderer::kMinRows})) + ";" +
                            std::to_string(std::max(cols, int{CursesRenderer::kMinCols})) + "t";
    if (::write(fd, ask.data(), ask.size()) == static_cast<ssize_t>(ask.size())) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (terminalSize(fd, rows, cols) && rows >= CursesRenderer::kMinRows && cols >= CursesRenderer::kMinCols)
                return {};
        }
    }
    return unexpected("the terminal is " + std::to_string(cols) + "x" + std::to_string(rows) +
                      "; The V.E.X. needs at least 80x25: make the window larger (drag its corner or maximise it; an "
                      "xterm can be started with -geometry 80x25) and start again");
}

Expected<std::unique_ptr<Console>> startTerminal(Screen& screen, Clock& clock, std::unique_ptr<Keyboard>& keyboard,
                                                 bool quietIdle) {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
        return unexpected("no terminal: start thevexv1 in a terminal, or set VEX_CONSOLE=headless");
    if (auto room = makeRoomForBoard(STDOUT_FILENO, 300); !room) return unexpected(room.error());
    auto console = std::make_unique<TerminalConsole>(screen, quietIdle);
    if (auto started = console->start(); !started) return unexpected(started.error());
    keyboard = makeTerminalKeyboard(clock, STDIN_FILENO);
    return console;
}

}  // namespace vex
