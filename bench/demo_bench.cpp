// Passes per second of the DEMO loop on the headless platform under the virtual clock: an idle
// pass, a pass that repaints eight acknowledged points, and a pass with an alarm sounding and spoken.
#include "board_fixture.hpp"
#include "monitor/demo_loop.hpp"

namespace {

using vex::bench::report;

struct Demo : vex::bench::Board {
    explicit Demo(vex::Settings s) : Board(s, true) {}
};

void BM_DemoPassIdle(benchmark::State& state) {
    Demo d(vex::Settings{1, 2, 0, 0, 1, 0, 0});
    double t0 = d.a->clock.nowMs();
    for (auto _ : state) vex::demoPass(*d.a);
    report(state, *d.a, t0);
}
BENCHMARK(BM_DemoPassIdle);

void BM_DemoPassEightAcknowledged(benchmark::State& state) {
    Demo d(vex::Settings{1, 2, 1, 1, 1, 0, 0});
    for (int i = 1; i <= 8; ++i) {
        d.a->point(i).simulatedInput = 1;
        d.a->point(i).lightState = vex::lightAcknowledged;
        d.a->point(i).recordState = vex::recordAcked;
    }
    double t0 = d.a->clock.nowMs();
    for (auto _ : state) vex::demoPass(*d.a);
    report(state, *d.a, t0);
}
BENCHMARK(BM_DemoPassEightAcknowledged);

void BM_DemoPassOneAlarmSoundingAndSpoken(benchmark::State& state) {
    Demo d(vex::Settings{1, 2, 1, 1, 1, 0, 0});
    d.a->point(3).simulatedInput = 1;
    double t0 = d.a->clock.nowMs();
    for (auto _ : state) {
        vex::demoPass(*d.a);
        d.hp.events->clear();
    }
    report(state, *d.a, t0);
}
BENCHMARK(BM_DemoPassOneAlarmSoundingAndSpoken);

// A new alarm, its acknowledgement and its return on every pass: three records to printer and file.
void BM_DemoPassRecordingCycle(benchmark::State& state) {
    Demo d(vex::Settings{0, 0, 1, 1, 0, 1, 1});  // sequence S, silent
    double t0 = d.a->clock.nowMs();
    int n = 0;
    for (auto _ : state) {
        d.a->point(3).simulatedInput = (n++ % 2) == 0;
        vex::demoPass(*d.a);
        static_cast<vex::MemoryPrinter*>(d.hp.printer)->lines.clear();
    }
    report(state, *d.a, t0);
}
BENCHMARK(BM_DemoPassRecordingCycle);

}  // namespace

BENCHMARK_MAIN();
