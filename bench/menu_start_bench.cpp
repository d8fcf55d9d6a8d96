// MENU mode on the real clock: the time from the start of the MENU flow to the set-up menu waiting
// for its first key, against the sum of the sounds, speech and waits it is made of (the same flow on
// the virtual clock, where only those take time). Goal: no more than 5% over that sum.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "control/menu_flow.hpp"
#include "platform/files/disk_files.hpp"
#include "platform/program_end.hpp"
#include "sound/speech.hpp"
#include "state/annunciator.hpp"

namespace {

class ToneCounter final : public vex::SoundSink {
public:
    explicit ToneCounter(std::shared_ptr<long> count) : count_(std::move(count)) {}
    // Tones, and one more once the speaker is off after the 144th: the third pass is over.
    void onEvent(const vex::SpeakerEvent& e) override {
        if (e.kind == vex::SpeakerEvent::Kind::tone || (e.kind == vex::SpeakerEvent::Kind::off && *count_ == 144))
            ++*count_;
    }

private:
    std::shared_ptr<long> count_;
};

// Presses Enter at the first look after the title's three tune passes (144 notes; a key seen by the
// tune's own look after its last note would be lost), as a quick person would, and ends the run
// when the menu asks for its next key.
class QuickOperator final : public vex::Keyboard {
public:
    explicit QuickOperator(std::shared_ptr<long> tones) : tones_(std::move(tones)) {}

protected:
    void pump(bool asking, double) override {
        if (!asking) return;
        if (pressed_) throw vex::ProgramEnd{0, ""};
        if (*tones_ > 144) {
            push(vex::Keystroke{13, 28});
            pressed_ = true;
        }
    }

private:
    std::shared_ptr<long> tones_;
    bool pressed_ = false;
};

struct Run {
    double platformMs = 0;  // by the platform's clock
    double wallMs = 0;      // by the steady clock
    bool reachedMenu = false;
};

Run menuStart(bool real, const vex::SpeechTiming& timing) {
    auto tones = std::make_shared<long>(0);
    vex::Platform p;
    p.clock = real ? vex::makeRealClock(vex::systemLocalEpoch()) : vex::makeVirtualClock(vex::systemLocalEpoch());
    p.screen = std::make_unique<vex::Screen>();
    p.windows = std::make_unique<vex::WindowKit>(*p.screen, *p.clock);
    p.speaker = std::make_unique<vex::Speaker>(*p.clock);
    p.speaker->addSink(std::make_unique<ToneCounter>(tones));
    p.keyboard = std::make_unique<QuickOperator>(tones);
    p.printer = std::make_unique<vex::MemoryPrinter>();
    p.files = std::make_unique<vex::DiskFiles>(".");
    vex::Annunciator a(p);
    a.sound.speech = timing;
    Run r;
    auto w0 = std::chrono::steady_clock::now();
    double t0 = p.clock->nowMs();
    try {
        vex::runMenuFlow(a);
    } catch (const vex::ProgramEnd&) {
    }
    r.platformMs = p.clock->nowMs() - t0;
    r.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count();
    r.reachedMenu = p.windows->slotSaved(2);
    return r;
}

// The speech timing a real start-up would calibrate, shared by both runs so they speak alike.
const vex::SpeechTiming& calibrated() {
    static const vex::SpeechTiming timing = [] {
        vex::Platform p;
        p.clock = vex::makeRealClock(vex::systemLocalEpoch());
        p.screen = std::make_unique<vex::Screen>();
        p.windows = std::make_unique<vex::WindowKit>(*p.screen, *p.clock);
        p.speaker = std::make_unique<vex::Speaker>(*p.clock);
        p.keyboard = std::make_unique<QuickOperator>(std::make_shared<long>(0));
        p.printer = std::make_unique<vex::MemoryPrinter>();
        p.files = std::make_unique<vex::DiskFiles>(".");
        vex::Annunciator a(p);
        vex::calibrateSpeech(a.sound);
        return a.sound.speech;
    }();
    return timing;
}

void BM_MenuStartRealTime(benchmark::State& state) {
    const Run specified = menuStart(false, calibrated());
    double worst = 0;
    bool reached = specified.reachedMenu;
    for (auto _ : state) {
        Run real = menuStart(true, calibrated());
        reached = reached && real.reachedMenu;
        worst = std::max(worst, real.wallMs);
        state.SetIterationTime(real.wallMs / 1000.0);
    }
    if (!reached) state.SkipWithError("the set-up menu was not reached");
    state.counters["specified_ms"] = specified.platformMs;
    state.counters["worst_ms"] = worst;
    state.counters["worst_over_pct"] = 100.0 * (worst - specified.platformMs) / specified.platformMs;
}
BENCHMARK(BM_MenuStartRealTime)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
