// Speech timing on the real clock: how long the start-up calibration takes and how long one
// phoneme lasts afterwards.
#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/files/disk_files.hpp"
#include "state/annunciator.hpp"
#include "platform/terminal/typist.hpp"
#include "sound/speech.hpp"

namespace {

// Build order matters: the window kit, speaker and keyboard take the clock by reference, and the
// window kit takes the screen too, so both must exist first. The keyboard gets an empty script.
std::unique_ptr<vex::Platform> realClockPlatform() {
    auto p = std::make_unique<vex::Platform>();
    p->clock = vex::makeRealClock(vex::systemLocalEpoch());
    p->screen = std::make_unique<vex::Screen>();
    p->windows = std::make_unique<vex::WindowKit>(*p->screen, *p->clock);
    p->speaker = std::make_unique<vex::Speaker>(*p->clock);
    p->keyboard = std::make_unique<vex::TypistKeyboard>(*p->clock, std::vector<vex::TypistStep>{});
    p->printer = std::make_unique<vex::MemoryPrinter>();
    p->files = std::make_unique<vex::DiskFiles>(".");
    return p;
}

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_CalibrationRealTime(benchmark::State& state) {
    auto p = realClockPlatform();
    vex::Annunciator a(*p);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        vex::calibrateSpeech(a.sound);
        state.SetIterationTime(secondsSince(t0));
    }
    // Read after the loop, so the counters show the values left by the last of the three
    // calibrations.
    state.counters["bitStep"] = a.sound.speech.bitStep;
    state.counters["bitDelay"] = a.sound.speech.bitDelay;
}
BENCHMARK(BM_CalibrationRealTime)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_PhonemeLengthRealTime(benchmark::State& state) {
    auto p = realClockPlatform();
    vex::Annunciator a(*p);
    // Calibrated once, outside the timed loop, so the measured time holds speech alone.
    vex::calibrateSpeech(a.sound);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        vex::speak(a.sound, "Th-R-EE");
        // The string has three hyphen-separated phonemes, so the call's time is divided by 3: a
        // call of 240 ms would be reported as 80 ms. A string with another count needs another
        // divisor.
        state.SetIterationTime(secondsSince(t0) / 3);  // per phoneme
    }
}
BENCHMARK(BM_PhonemeLengthRealTime)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
