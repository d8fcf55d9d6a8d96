/*
 * Puts the shared Screen on a real terminal and keeps it there until the run ends. startTerminal
 * checks both ends and the size, then the console takes over the stop signals, opens curses and
 * starts a thread that copies the Screen under its lock and draws the copy without it. The
 * program's thread meets that thread only at the screen's lock and at a quit flag with its own
 * mutex. Ending goes in reverse: the thread is joined, curses closes on a last fresh frame, and
 * the old signal actions come back.
 */
#include "platform/terminal.hpp"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <mutex>
#include <thread>

#include "platform/terminal_keys.hpp"
#include "platform/terminal_render.hpp"

namespace vex {
namespace {

class TerminalConsole;
// The console the exit and terminate hooks act on; null when there is nothing to undo.
std::atomic<TerminalConsole*> gActive{nullptr};
std::terminate_handler gPreviousTerminate = nullptr;

extern "C" void onStopSignal(int sig) { requestStop(sig); }

// The position here is also the index into savedActions_, so both loops must walk the same array.
constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The renderer's thread and everything that must be undone when the run ends.
class TerminalConsole final : public Console {
public:
    explicit TerminalConsole(Screen& screen) : screen_(screen) {}
    ~TerminalConsole() override { stop(); }

    // On failure started_ stays false, so the destructor's stop() does nothing and the signals
    // have to be put back here.
    bool start(std::string& error) {
        ::tcgetattr(STDIN_FILENO, &savedTermios_);
        // Before curses starts, so it leaves these signals to us.
        struct sigaction sa{};
        sa.sa_handler = onStopSignal;
        sigemptyset(&sa.sa_mask);
        for (size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &sa, &savedActions_[i]);
        if (!renderer_.open(stdout, stdin, nullptr, error)) {
            restoreSignals();
            return false;
        }
        started_ = true;
        gActive.store(this);
        // Registered once per process, however many consoles are started; the hooks therefore look
        // up gActive when they run and capture no console.
        static std::once_flag hooks;
        std::call_once(hooks, [] {
            std::atexit([] {
                if (TerminalConsole* c = gActive.load()) c->stop();
            });
            gPreviousTerminate = std::set_terminate([] {
                // Taking the pointer out lets only one caller restore, even if terminate is
                // entered again.
                if (TerminalConsole* c = gActive.exchange(nullptr)) c->emergencyRestore();
                if (gPreviousTerminate) gPreviousTerminate();
                std::abort();
            });
        });
        // Last, because run() draws at once and needs the renderer open.
        thread_ = std::thread([this] { run(); });
        return true;
    }

    // Reached from the destructor, the exit hook or the program. The mutex makes a second caller
    // wait for the first to finish, and stopped_ then sends it back.
    void stop() override {
        std::lock_guard guard(stopMutex_);
        if (!started_ || stopped_) return;
        stopped_ = true;
        {
            // The waiting thread reads quit_ under this mutex; setting it elsewhere could fall
            // between its test and its sleep, and the notification would be missed.
            std::lock_guard lock(wakeMutex_);
            quit_ = true;
        }
        wake_.notify_all();
        // The thread must be out of draw() before close() uses the same renderer.
        if (thread_.joinable()) thread_.join();
        Screen::Snapshot frame;
        // Copied again because the screen may have changed since the thread's last look.
        copyFrame(frame);
        renderer_.close(frame);
        restoreSignals();
        // A failed exchange overwrites its first argument, hence the local copy; a pointer to
        // another console is left alone.
        TerminalConsole* self = this;
        gActive.compare_exchange_strong(self, nullptr);
    }

    // For a crash: the renderer may be anywhere, the screen lock may be held, so only the line settings
    // and the attributes are put back.
    void emergencyRestore() {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios_);
        // Attributes off, cursor shown, new line. The write leaves out the string's closing zero
        // byte.
        static const char reset[] = "\033[0m\033[?25h\r\n";
        [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, reset, sizeof reset - 1);
    }

private:
    // Comparing and copying under one lock keeps the number and the frame together. When nothing
    // changed, f still holds the previous frame, which a blink edge draws again.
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
        // Read directly since the lock is already held; snapshot() would lock the same mutex
        // again.
        f.cells = screen_.cellsUnlocked();
        f.cursorX = screen_.whereX();
        f.cursorY = screen_.whereY();
        f.shape = screen_.cursorShape();
    }

    void run() {
        using namespace std::chrono;
        const auto origin = steady_clock::now();
        Screen::Snapshot frame;
        // The screen counts from 0, so the first comparison differs and the first turn copies and
        // draws.
        uint64_t shownGeneration = ~uint64_t{0};  // nothing shown yet
        bool shownBlink = false;
        int idleFrames = 0;
        // Held while quit_ is tested and during the wait's checks, but released for drawing, so
        // stop() can set the flag in the middle of a frame.
        std::unique_lock lock(wakeMutex_);
        while (!quit_) {
            lock.unlock();
            // The blink runs on the renderer's own time, so it goes on through sounds and delays.
            auto ms = duration_cast<milliseconds>(steady_clock::now() - origin).count();
            const bool blink = ms % kBlinkPeriodMs < kBlinkPeriodMs / 2;
            const bool copied = copyFrameIfChanged(frame, shownGeneration);
            // An idle frame costs nothing but a look at the size now and then.
            if (copied || blink != shownBlink || ++idleFrames >= 10) {
                // With no change and no blink edge this is reached on every tenth turn, about each
                // 100 ms.
                renderer_.draw(frame, blink);
                shownBlink = blink;
                idleFrames = 0;
            }
            lock.lock();
            // The pause between looks at the screen; quit_ cuts it short, and a wake-up without it
            // goes back to waiting.
            wake_.wait_for(lock, milliseconds(10), [this] { return quit_; });
        }
    }

    void restoreSignals() {
        for (size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &savedActions_[i], nullptr);
    }

    Screen& screen_;
    CursesRenderer renderer_;
    std::thread thread_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    // Guarded by wakeMutex_.
    bool quit_ = false;
    std::mutex stopMutex_;
    bool started_ = false;
    bool stopped_ = false;
    termios savedTermios_{};
    struct sigaction savedActions_[std::size(kStopSignals)]{};
};

// The size the terminal reports, or LINES/COLUMNS where it reports none (some serial lines).
bool terminalSize(int& rows, int& cols) {
    winsize ws{};
    rows = cols = 0;
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0) {
        rows = ws.ws_row;
        cols = ws.ws_col;
    }
    // One missing dimension discards both. A report of 0x0 with LINES=30 and COLUMNS=100 gives 30
    // rows and 100 columns; an unset or non-numeric variable gives 0 and the function fails.
    if (rows <= 0 || cols <= 0) {
        const char* l = std::getenv("LINES");
        const char* c = std::getenv("COLUMNS");
        rows = l ? std::atoi(l) : 0;
        cols = c ? std::atoi(c) : 0;
    }
    return rows > 0 && cols > 0;
}

}  // namespace

std::unique_ptr<Console> startTerminal(Screen& screen, Clock& clock, std::unique_ptr<Keyboard>& keyboard,
                                       std::string& error) {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        error = "no terminal: start thevexv1 in a terminal, or set VEX_CONSOLE=headless";
        return nullptr;
    }
    int rows = 0, cols = 0;
    if (!terminalSize(rows, cols)) {
        error = "the terminal does not tell its size; The V.E.X. needs at least 80x25";
        return nullptr;
    }
    if (rows < CursesRenderer::kMinRows || cols < CursesRenderer::kMinCols) {
        error = "the terminal is " + std::to_string(cols) + "x" + std::to_string(rows) +
                "; The V.E.X. needs at least 80x25";
        return nullptr;
    }
    auto console = std::make_unique<TerminalConsole>(screen);
    if (!console->start(error)) return nullptr;
    // Set only once the console runs, so a failed start leaves the caller's keyboard as it was.
    keyboard = makeTerminalKeyboard(clock, STDIN_FILENO);
    return console;
}

}  // namespace vex
