// Passes per second of the DEMO loop on the headless platform under the virtual clock: an idle
// pass, a pass that repaints eight acknowledged points, and a pass with an alarm sounding and spoken.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "state/annunciator.hpp"
#include "control/settings.hpp"
#include "monitor/demo_loop.hpp"
#include "monitor/status_board.hpp"
#include "platform/typist.hpp"

namespace {

struct Demo {
    std::string folder;
    vex::HeadlessPlatform hp;
    std::unique_ptr<vex::Annunciator> a;

    explicit Demo(vex::Settings s) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vexbench-XXXXXX").string();
        folder = ::mkdtemp(tmpl.data()) ? tmpl : "/tmp";
        hp = vex::makeHeadlessPlatform(vex::HeadlessOptions{"", folder, 0});
        static_cast<vex::TypistKeyboard&>(*hp.platform->keyboard).setEndWhenDone(false);
        a = std::make_unique<vex::Annunciator>(*hp.platform);
        a->settings = s;
        vex::deriveRunSwitches(*a);
        vex::drawBoard(*a);
        for (int i = 1; i <= 8; ++i) {
            a->point(i).legend = "Point " + std::to_string(i);
            a->point(i).simulatedInput = 0;
            a->point(i).demoLatch = true;
        }
        a->demoMode = 1;
        std::FILE* f = std::fopen((folder + "/EVENT.DAT").c_str(), "w");
        if (f) std::fclose(f);
    }
    ~Demo() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

void report(benchmark::State& state, vex::Annunciator& a, double virtualMsBefore) {
    state.counters["passes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["virtual ms/pass"] =
        (a.clock.nowMs() - virtualMsBefore) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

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
