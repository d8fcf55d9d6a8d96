// How soon an unplugged button box (its event stream closed) shows, over N trials each:
// - ToDeadCounts: wall time from closing the stream, at a random moment while the loop sleeps on the
//   port's change descriptor as the quiet idle does, to the fire that sees four dead timers;
// - ToBoard: on the board, the platform time from closing the stream between two passes to the end
//   of the first pass after it (which counts four timers that never drop), and to the moment row 21
//   shows channel A's line fault letter. "letter shown" is 0 where a dead timer is not a line fault.
// Counters: median and max in ms; -1 where there was nothing to measure.
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "board_fixture.hpp"
#include "monitor/alarm_loop.hpp"
#include "platform/files/clock.hpp"
#include "platform/ports/game_port_buttons.hpp"

namespace {

constexpr std::array<int, 8> kCodes{BTN_0, BTN_1, BTN_2, BTN_3, BTN_4, BTN_5, BTN_6, BTN_7};
constexpr uint16_t D = vex::kDeadTimer;

void medianAndMax(benchmark::State& state, const std::string& name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    state.counters[name + " median ms"] = ms.empty() ? -1 : ms[ms.size() / 2];
    state.counters[name + " max ms"] = ms.empty() ? -1 : ms.back();
}

void BM_ButtonsUnplugToDeadCounts(benchmark::State& state) {
    const int trials = static_cast<int>(state.range(0));
    std::mt19937 random(7);
    std::vector<double> ms;
    for (auto _ : state) {
        for (int t = 0; t < trials; ++t) {
            int fds[2];
            if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
                state.SkipWithError("no pipe");
                return;
            }
            auto clock = vex::makeRealClock(0);
            auto port = vex::makeButtonsStreamGamePort(*clock, fds[0], kCodes, {});
            port->write(0);
            std::chrono::steady_clock::time_point closed;
            const int delayUs = std::uniform_int_distribution<int>(1000, 5000)(random);
            std::thread unplug([&] {
                std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
                closed = std::chrono::steady_clock::now();
                ::close(fds[1]);
            });
            for (int looks = 0; looks < 100; ++looks) {
                pollfd p{port->changeFd(), POLLIN, 0};
                if (p.fd >= 0) ::poll(&p, 1, 1000);
                port->write(0);  // the next fire
                if (port->counts() == std::array<uint16_t, 4>{D, D, D, D}) break;
            }
            const auto seen = std::chrono::steady_clock::now();
            unplug.join();
            ms.push_back(std::chrono::duration<double, std::milli>(seen - closed).count());
        }
    }
    medianAndMax(state, "dead counts", ms);
    state.counters["trials"] = static_cast<double>(ms.size());
}
BENCHMARK(BM_ButtonsUnplugToDeadCounts)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Called under the screen's lock, at every cell change.
bool letterShown(const vex::Screen& screen) {
    std::string text;
    for (const auto& c : screen.cellsUnlocked()[20]) text += static_cast<char>(c.ch);
    return text.find("CHANNEL A") != std::string::npos;
}

void BM_ButtonsUnplugToBoard(benchmark::State& state) {
    const int trials = static_cast<int>(state.range(0));
    std::vector<double> firstPass, toLetter;
    for (auto _ : state) {
        for (int t = 0; t < trials; ++t) {
            vex::bench::Board b(vex::Settings{1, 2, 0, 0, 1, 0, 0}, false);
            b.a->ioReference = {0, 57, 100, 150, 57, 100, 150, 57, 100, 150, 57, 100, 150};
            b.a->lineErrorArmedA = b.a->lineErrorArmedB = 1;
            int fds[2];
            if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
                state.SkipWithError("no pipe");
                return;
            }
            b.hp.platform->gamePort = vex::makeButtonsStreamGamePort(*b.hp.platform->clock, fds[0], kCodes, {});
            for (int i = 0; i < 3; ++i) vex::alarmPass(*b.a);
            ::close(fds[1]);
            const double start = b.a->clock.nowMs();
            double letterAt = -1;
            vex::Annunciator& a = *b.a;
            a.screen.takeChange();
            a.screen.setChangeListener([&] {
                a.screen.takeChange();
                if (letterAt < 0 && letterShown(a.screen)) letterAt = a.clock.nowMs();
            });
            for (int pass = 0; pass < 5 && letterAt < 0; ++pass) {
                vex::alarmPass(a);
                if (pass == 0) firstPass.push_back(a.clock.nowMs() - start);
            }
            a.screen.setChangeListener(nullptr);
            if (letterAt >= 0) toLetter.push_back(letterAt - start);
        }
    }
    // The pass that counts the dead timers, and (where it shows) the letter.
    medianAndMax(state, "first pass", firstPass);
    medianAndMax(state, "letter", toLetter);
    state.counters["letter shown"] = static_cast<double>(toLetter.size()) / std::max(1, trials);
}
BENCHMARK(BM_ButtonsUnplugToBoard)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
