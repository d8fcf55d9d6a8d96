// The time from unplugging an evdev game port (its event stream closed) to the line fault of both
// channels on the board, over many unplugs at random moments of a running ALARM loop. The loop runs
// on the headless platform's virtual clock, so two shares are measured apart: the real time the loop
// works (noticing the end of the stream, counting the dead timers, painting the line-input error)
// and the platform time the port reads cost, which the real clock sleeps (a timer that never drops
// is 65535 reads of 1 us in its settling and as many in its count). Their sum is the latency on the
// real clock, less the wake-up of the quiet idle wait on the closed stream.
#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "board_fixture.hpp"
#include "monitor/alarm_loop.hpp"
#include "platform/ports/game_port.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The line-input error's cue starts in the instant its letters are painted: its first tone after the
// unplug marks the fault on the board, on the platform clock and in real time. (Plugged in, the
// board is silent: every point normal.)
struct FirstTone : vex::SoundSink {
    std::atomic<bool> watching{false};
    double atMs = -1;
    Clock::time_point real;
    void onEvent(const vex::SpeakerEvent& e) override {
        if (watching && atMs < 0 && e.kind == vex::SpeakerEvent::Kind::tone) {
            atMs = e.ms;
            real = Clock::now();
        }
    }
};

void BM_UnplugToLineFault(benchmark::State& state) {
    vex::bench::Board b(vex::Settings{1, 2, 0, 0, 0, 0, 0}, false);
    vex::Annunciator& a = *b.a;
    a.ioReference = {0, 50, 100, 150, 50, 100, 150, 50, 100, 150, 50, 100, 150};
    auto sink = std::make_unique<FirstTone>();
    FirstTone& tone = *sink;
    a.speaker.addSink(std::move(sink));
    const std::array<vex::AxisRange, 4> axes{vex::AxisRange{ABS_X, 0, 255}, vex::AxisRange{ABS_Y, 0, 255},
                                             vex::AxisRange{ABS_RX, 0, 255}, vex::AxisRange{ABS_RY, 0, 255}};
    std::mt19937 rng(7);
    std::vector<double> work, port, total;
    for (auto _ : state) {
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        a.pf.gamePort = vex::makeEvdevStreamGamePort(a.clock, fds[0], axes);
        for (int i = 0; i < 3; ++i) vex::alarmPass(a);  // plugged in: decided, no fault, the cue armed
        std::atomic<double> passStart{a.clock.nowMs()};
        std::thread loop([&] {
            for (;;) {
                passStart = a.clock.nowMs();
                vex::alarmPass(a);
                if (tone.atMs >= 0 && a.lineFault[0] && a.lineFault[1]) return;
            }
        });
        std::this_thread::sleep_for(std::chrono::microseconds(500 + rng() % 2000));
        tone.watching = true;
        const auto closed = Clock::now();
        ::close(fds[1]);
        // The platform time of the unplug lies in the pass under way, a fraction of a millisecond
        // (a pass of live counts) after its start.
        const double fromMs = passStart;
        loop.join();
        work.push_back(std::chrono::duration<double, std::milli>(tone.real - closed).count());
        port.push_back(std::max(0.0, tone.atMs - fromMs));
        total.push_back(work.back() + port.back());
        tone.watching = false;
        tone.atMs = -1;
    }
    for (auto* v : {&work, &port, &total}) std::sort(v->begin(), v->end());
    state.counters["work median ms"] = work[work.size() / 2];
    state.counters["work max ms"] = work.back();
    state.counters["port median ms"] = port[port.size() / 2];
    state.counters["port max ms"] = port.back();
    state.counters["real clock median ms"] = total[total.size() / 2];
    state.counters["real clock max ms"] = total.back();
}
BENCHMARK(BM_UnplugToLineFault)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
