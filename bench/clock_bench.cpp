// The cost of the date and time that the monitoring loops ask for on every pass: the real clock
// reading the system's wall clock (one local-time conversion a second) against one that runs on
// from a given start.
#include <benchmark/benchmark.h>

#include "platform/clock.hpp"

namespace {

void BM_ClockNow(benchmark::State& state) {
    const bool wall = state.range(0) == 1;
    auto clock = vex::makeRealClock(vex::systemLocalEpoch(), wall ? vex::systemWallClock : nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(clock->now());
    state.SetLabel(wall ? "wall clock" : "from the start");
}
BENCHMARK(BM_ClockNow)->Arg(1)->Arg(0);

// A conversion every time, as without the once-a-second reuse.
void BM_LocalDateTime(benchmark::State& state) {
    int64_t t = vex::systemWallClock();
    for (auto _ : state) benchmark::DoNotOptimize(vex::localDateTime(t++));
}
BENCHMARK(BM_LocalDateTime);

}  // namespace

BENCHMARK_MAIN();
