// Passes per second of the ALARM loop on the headless platform under the virtual clock, with the
// simulated game port: an idle board (the DEMO loop's idle pass beside it as the baseline), eight
// acknowledged points, a line error on channel A (silent once acknowledged), and GAMEPORT.SIM
// rewritten on every pass so each pass re-reads the file.
#include <fstream>

#include "board_fixture.hpp"
#include "monitor/alarm_loop.hpp"
#include "monitor/demo_loop.hpp"

namespace {

using vex::bench::report;

struct Board : vex::bench::Board {
    explicit Board(vex::Settings s, bool demo = false) : vex::bench::Board(s, demo) {
        a->ioReference = {0, 50, 100, 150, 50, 100, 150, 50, 100, 150, 50, 100, 150};
        a->lineErrorArmedA = a->lineErrorArmedB = 1;
        sim("00000000\n");
    }
    void sim(const char* text) { std::ofstream(folder + "/GAMEPORT.SIM", std::ios::trunc) << text; }
};

void BM_DemoPassIdleBaseline(benchmark::State& state) {
    Board b(vex::Settings{1, 2, 0, 0, 1, 0, 0}, true);
    double t0 = b.a->clock.nowMs();
    for (auto _ : state) vex::demoPass(*b.a);
    report(state, *b.a, t0);
}
BENCHMARK(BM_DemoPassIdleBaseline);

void BM_AlarmPassIdle(benchmark::State& state) {
    Board b(vex::Settings{1, 2, 0, 0, 1, 0, 0});
    double t0 = b.a->clock.nowMs();
    for (auto _ : state) vex::alarmPass(*b.a);
    report(state, *b.a, t0);
}
BENCHMARK(BM_AlarmPassIdle);

void BM_AlarmPassEightAcknowledged(benchmark::State& state) {
    Board b(vex::Settings{1, 2, 1, 1, 1, 0, 0});
    b.sim("11111111\n");
    for (int i = 1; i <= 8; ++i) {
        b.a->point(i).lightState = vex::lightAcknowledged;
        b.a->point(i).recordState = vex::recordAcked;
    }
    double t0 = b.a->clock.nowMs();
    for (auto _ : state) vex::alarmPass(*b.a);
    report(state, *b.a, t0);
}
BENCHMARK(BM_AlarmPassEightAcknowledged);

void BM_AlarmPassLineErrorAcknowledged(benchmark::State& state) {
    Board b(vex::Settings{1, 2, 0, 0, 1, 0, 0});
    b.sim("300 200 40 40\n");
    b.a->lineErrorArmedA = b.a->lineErrorArmedB = 0;
    double t0 = b.a->clock.nowMs();
    for (auto _ : state) {
        b.a->lineErrorArmedA = 0;  // as after the operator's A: the message stays, the pass is silent
        vex::alarmPass(*b.a);
    }
    report(state, *b.a, t0);
}
BENCHMARK(BM_AlarmPassLineErrorAcknowledged);

void BM_AlarmPassFileChangedEveryPass(benchmark::State& state) {
    Board b(vex::Settings{0, 0, 0, 0, 0, 1, 1});  // sequence S, silent
    double t0 = b.a->clock.nowMs();
    int n = 0;
    for (auto _ : state) {
        b.sim(n++ % 2 ? "00000000\n" : "00100000\n");
        vex::alarmPass(*b.a);
    }
    report(state, *b.a, t0);
}
BENCHMARK(BM_AlarmPassFileChangedEveryPass);

}  // namespace

BENCHMARK_MAIN();
