// Cost of the screen renderer: one frame in which every cell changes (glyph and colours), and an idle
// frame in which nothing does (what the renderer's thread spends 100 times a second while the board
// stands still). Drawn through the renderer the terminal backend uses, into /dev/null and into a
// pseudo-terminal whose other end is read by a thread, as a terminal would.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/terminal/terminal_render.hpp"

namespace {

using vex::Cell;
using vex::CursesRenderer;
using vex::Screen;

// Two boards that differ in every cell: box and shade glyphs against letters, some blinking. The
// colour changes every `run` cells: 1 is the worst case, 10 is like a real board's fields.
void makeFrames(Screen::Snapshot& a, Screen::Snapshot& b, int run) {
    for (int y = 0; y < Screen::kHeight; ++y)
        for (int x = 0; x < Screen::kWidth; ++x) {
            const int field = x / run;
            a.cells[y][x] = Cell{static_cast<uint8_t>(176 + (x + y) % 43), static_cast<uint8_t>(0x10 * (y % 8) + field % 16)};
            b.cells[y][x] = Cell{static_cast<uint8_t>('A' + (x * 7 + y) % 26),
                                 static_cast<uint8_t>(0x80 | (0x10 * ((y + 3) % 8) + (field + 5) % 16))};
        }
    a.cursorX = b.cursorX = 1;
    a.cursorY = b.cursorY = 24;
    a.shape = b.shape = vex::CursorShape::hidden;
}

// The far end of a pseudo-terminal, drained as a terminal emulator would.
struct PseudoTerminal {
    int master = -1;
    FILE* slave = nullptr;
    std::atomic<bool> done{false};
    std::thread reader;

    bool open() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return false;
        winsize ws{};
        ws.ws_row = Screen::kHeight;
        ws.ws_col = Screen::kWidth;
        ::ioctl(master, TIOCSWINSZ, &ws);
        slave = std::fopen(::ptsname(master), "r+");
        if (!slave) return false;
        reader = std::thread([this] {
            char buf[65536];
            while (!done.load()) {
                pollfd p{master, POLLIN, 0};
                if (::poll(&p, 1, 20) > 0 && ::read(master, buf, sizeof buf) <= 0) break;
            }
        });
        return true;
    }
    ~PseudoTerminal() {
        done = true;
        if (reader.joinable()) reader.join();
        if (slave) std::fclose(slave);
        if (master >= 0) ::close(master);
    }
};

void run(benchmark::State& state, FILE* out, bool change, int colourRun) {
    Screen::Snapshot a{}, b{};
    makeFrames(a, b, colourRun);
    FILE* in = std::fopen("/dev/null", "r");
    CursesRenderer r;
    if (!in) {
        state.SkipWithError("no /dev/null");
        return;
    }
    if (auto opened = r.open(out, in, "xterm-256color"); !opened) {
        state.SkipWithError(opened.error().c_str());
        std::fclose(in);
        return;
    }
    r.draw(a, true);
    bool flip = false;
    for (auto _ : state) {
        flip = change ? !flip : flip;
        r.draw(flip ? b : a, true);
    }
    state.SetItemsProcessed(state.iterations() * (change ? Screen::kWidth * Screen::kHeight : 0));
    r.close(a);
    std::fclose(in);
}

// Argument: cells per colour run.
void BM_FullScreenChange_DevNull(benchmark::State& state) {
    FILE* out = std::fopen("/dev/null", "w");
    run(state, out, true, static_cast<int>(state.range(0)));
    if (out) std::fclose(out);
}

void BM_FullScreenChange_Pty(benchmark::State& state) {
    PseudoTerminal pty;
    if (!pty.open()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    run(state, pty.slave, true, static_cast<int>(state.range(0)));
}

void BM_IdleFrame_Pty(benchmark::State& state) {
    PseudoTerminal pty;
    if (!pty.open()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    run(state, pty.slave, false, 10);
}

BENCHMARK(BM_FullScreenChange_DevNull)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullScreenChange_Pty)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleFrame_Pty)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
