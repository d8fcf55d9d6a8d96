// The wake-up share of an unplugged button box's latency, over N trials: the wall time from closing
// its event stream, at a random moment while the loop sleeps on the port's change descriptor as the
// quiet idle does, to the fire that sees four dead timers. (unplug_fault_bench measures the rest, from
// that fire to the line fault on the board.) Counters: median and max in ms.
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

#include <benchmark/benchmark.h>

#include "platform/clock.hpp"
#include "platform/ports/game_port.hpp"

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
            auto port = vex::makeButtonsStreamGamePort(*clock, fds[0], kCodes, vex::ContactSettings{});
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

}  // namespace

BENCHMARK_MAIN();
