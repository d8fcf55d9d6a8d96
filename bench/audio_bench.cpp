// Synthesis speed of the speaker renderer, as a multiple of real time ("x_realtime").
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/sound/audio.hpp"
#include "platform/sound/audio_render.hpp"
#include "platform/clock.hpp"
#include "sound/speech.hpp"

namespace {

// endMs is read after a closing pause, so it lies past the last sound and the silence that follows
// it is rendered too.
struct Timeline {
    std::vector<vex::SpeakerEvent> events;
    double endMs = 0;
};

// The drill effect (the fastest tone changes the system makes), and ten phonemes of speech
// played at the calibrated rate.
Timeline makeTimeline(bool drill, bool speech) {
    // The virtual clock lets spend() move time on without waiting, so building the events costs
    // almost no real time.
    auto clock = vex::makeVirtualClock(0);
    auto events = std::make_shared<std::vector<vex::SpeakerEvent>>();
    vex::Speaker speaker(*clock);
    speaker.addSink(std::make_unique<vex::EventListSink>(events));
    if (drill) {
        // Each repetition steps through seven tones, 5700 to 14700 (16200 fails the test), with 5
        // ms spent on each: 140 tones in all.
        for (int rep = 0; rep < 20; ++rep)
            for (int f = 5700; f < 16000; f += 1500) {
                speaker.tone(f);
                clock->spend(5);
                speaker.off();
            }
        clock->spend(300);
    }
    if (speech) {
        // The sample period is one port write plus 17 delay-loop turns, summed in microseconds and
        // divided by 1000 for milliseconds.
        const double periodMs = (vex::Speaker::kPortWriteUs + 17 * vex::Speaker::kLoopTurnUs) / 1000.0;
        for (int k = 0; k < 10; ++k) {
            // Steps of seven slots vary the phonemes, and the modulo keeps the offset inside the
            // store.
            const uint8_t* slot = vex::sampleStore() + vex::kSlotBytes * static_cast<size_t>((k * 7) % vex::kPhonemeCount);
            speaker.playSamples(vex::slotSamples(slot, vex::kSlotBytes, 1), periodMs);
        }
        clock->spend(100);
    }
    return {*events, clock->nowMs()};
}

void renderTimeline(benchmark::State& state, const Timeline& t) {
    // One sample per tick of the audio rate, so 500 ms needs half of kAudioRate. Allocated before
    // the loop, which keeps the allocation out of the timing.
    std::vector<int16_t> out(static_cast<size_t>(t.endMs * vex::kAudioRate / 1000));
    for (auto _ : state) {
        // A new renderer for each iteration, since the whole event list is added again every time;
        // its construction and the adds are timed with the rendering.
        vex::SpeakerRenderer r;
        for (const auto& e : t.events) r.add(e);
        r.render(out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["audio_s"] = t.endMs / 1000;
    // The library multiplies this by the iterations and divides by the elapsed time: 2 s of audio
    // rendered in 10 ms shows as 200.
    state.counters["x_realtime"] = benchmark::Counter(t.endMs / 1000, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RenderDrillAndSpeech(benchmark::State& state) { renderTimeline(state, makeTimeline(true, true)); }
void BM_RenderDrill(benchmark::State& state) { renderTimeline(state, makeTimeline(true, false)); }
void BM_RenderSpeech(benchmark::State& state) { renderTimeline(state, makeTimeline(false, true)); }
BENCHMARK(BM_RenderDrillAndSpeech)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderDrill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderSpeech)->Unit(benchmark::kMillisecond);

// The whole WAV output, file writes included, fed event by event as a run feeds it.
void BM_WavSinkDrillAndSpeech(benchmark::State& state) {
    Timeline t = makeTimeline(true, true);
    for (auto _ : state) {
        // The sink is made anew inside the timed loop because finish() ends its output; /dev/null
        // keeps disk speed out of the figure.
        auto made = vex::makeWavSink("/dev/null");
        if (!made) {
            state.SkipWithError(made.error().c_str());
            return;
        }
        vex::SoundSink& sink = **made;
        for (const auto& e : t.events) sink.onEvent(e);
        sink.finish(t.endMs);
    }
    state.counters["x_realtime"] = benchmark::Counter(t.endMs / 1000, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WavSinkDrillAndSpeech)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
