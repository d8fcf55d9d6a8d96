/*
 * Sets up a ready-to-run board on a headless platform and turns a finished loop into counters. A
 * benchmark builds the board, adjusts its points, reads the virtual clock, runs its passes and
 * hands that earlier reading to the reporting function. Board and platform share one folder, which
 * goes when the board does.
 */
#pragma once
// A monitor board on the headless platform for the loop benchmarks: its own temporary folder, the
// board drawn, legends set, EVENT.DAT empty, and the passes/s and virtual ms/pass counters.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "state/run_switches.hpp"
#include "state/status_board.hpp"
#include "platform/terminal/typist.hpp"
#include "state/annunciator.hpp"

namespace vex::bench {

struct Board {
    std::string folder;
    // Declared before the annunciator, which is built on this platform, so that it is destroyed
    // after it.
    HeadlessPlatform hp;
    std::unique_ptr<Annunciator> a;

    Board(Settings s, bool demo) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vexbench-XXXXXX").string();
        folder = ::mkdtemp(tmpl.data()) ? tmpl : "/tmp";
        hp = makeHeadlessPlatform(HeadlessOptions{"", folder, 0});
        static_cast<TypistKeyboard&>(*hp.platform->keyboard).setEndWhenDone(false);
        a = std::make_unique<Annunciator>(*hp.platform);
        a->settings = s;
        // The settings must be stored before this call and the drawing, as both work from the
        // annunciator alone.
        deriveRunSwitches(*a);
        drawBoard(*a);
        for (int i = 1; i <= 8; ++i) {
            a->point(i).legend = "Point " + std::to_string(i);
            a->point(i).simulatedInput = 0;
            a->point(i).demoLatch = true;
        }
        a->demoMode = demo ? 1 : 0;
        std::ofstream(folder + "/EVENT.DAT");
    }
    ~Board() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

inline void report(benchmark::State& state, Annunciator& a, double virtualMsBefore) {
    state.counters["passes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Take the earlier reading just before the loop, or set-up time counts as well. 3000 virtual
    // ms over 100 passes gives 30; the max avoids dividing by zero when no pass ran.
    state.counters["virtual ms/pass"] =
        (a.clock.nowMs() - virtualMsBefore) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

}  // namespace vex::bench
