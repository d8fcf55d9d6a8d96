// Passes per second of the ALARM loop on the headless platform under the virtual clock, with the
// simulated game port: an idle board (the DEMO loop's idle pass beside it as the baseline), eight
// acknowledged points, a line error on channel A (silent once acknowledged), and GAMEPORT.SIM
// rewritten on every pass so each pass re-reads the file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "control/settings.hpp"
#include "monitor/alarm_loop.hpp"
#include "monitor/demo_loop.hpp"
#include "monitor/status_board.hpp"
#include "platform/typist.hpp"
#include "state/annunciator.hpp"

namespace {

struct Board {
    std::string folder;
    vex::HeadlessPlatform hp;
    std::unique_ptr<vex::Annunciator> a;

    explicit Board(vex::Settings s, bool demo = false) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vexbench-XXXXXX").string();
        folder = ::mkdtemp(tmpl.data()) ? tmpl : "/tmp";
        hp = vex::makeHeadlessPlatform(vex::HeadlessOptions{"", folder, 0});
        static_cast<vex::TypistKeyboard&>(*hp.platform->keyboard).setEndWhenDone(false);
        a = std::make_unique<vex::Annunciator>(*hp.platform);
        a->settings = s;
        vex::deriveRunSwitches(*a);
        vex::drawBoard(*a);
        for (int i = 1; i <= 8; ++i) a->point(i).legend = "Point " + std::to_string(i);
        a->demoMode = demo ? 1 : 0;
        a->ioReference = {0, 50, 100, 150, 50, 100, 150, 50, 100, 150, 50, 100, 150};
        a->lineErrorArmedA = a->lineErrorArmedB = 1;
        std::ofstream(folder + "/EVENT.DAT");
        sim("00000000\n");
    }
    ~Board() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    void sim(const char* text) { std::ofstream(folder + "/GAMEPORT.SIM", std::ios::trunc) << text; }
};

void report(benchmark::State& state, vex::Annunciator& a, double virtualMsBefore) {
    state.counters["passes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["virtual ms/pass"] =
        (a.clock.nowMs() - virtualMsBefore) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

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
