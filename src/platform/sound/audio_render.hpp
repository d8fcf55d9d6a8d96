#pragma once
// Turns the speaker timeline into 48 kHz mono PCM.
//
// The speaker has two levels, +1 and -1, and rests at 0 between them. A tone is a square wave
// between the two levels whose phase runs on across frequency changes; a samples run follows its
// bits (1 is +1, 0 is -1). Every level change is placed at its exact time as a band-limited step
// (a windowed-sinc step table indexed by the sub-sample phase). When sound stops the level fades to
// rest instead of jumping: a tone that goes off keeps its edges for a few milliseconds with a falling
// amplitude, and a held level (the end of a samples run, a tone too high to render) ramps to rest.
// A one-pole low-pass and a DC-blocking high-pass stand for the small speaker cone. A pcm run (a
// word of the clear voice) is already sound at the output rate: it is added to the output as it is,
// past the cone's filters, while the speaker itself rests as it does under the one-bit player.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/sound/audio.hpp"
#include "platform/sound/speaker.hpp"

namespace vex {

class SpeakerRenderer {
public:
    static constexpr int kTaps = 32;          // length of the band-limited step, in output samples
    static constexpr int kHalfTaps = kTaps / 2;
    static constexpr int kPhases = 256;       // sub-sample resolution of an edge's time
    static constexpr double kFadeMs = 4.0;    // from sounding to rest
    static constexpr double kLowPassHz = 10000.0;
    static constexpr double kHighPassHz = 20.0;
    static constexpr double kGain = 0.3;      // full level in full scale, leaving room for the filters

    SpeakerRenderer();

    // Events in time order. One stamped before the part already rendered takes effect at once.
    void add(const SpeakerEvent& e);
    // Renders the next `n` samples. Every event up to lookaheadMs() past their end must have been added.
    void render(int16_t* out, size_t n);
    // Jumps the output to sample `pos` (a real-time output that fell far behind), applying the events
    // before it without rendering them.
    void skipTo(int64_t pos);

    int64_t position() const { return out_; }  // samples rendered; sample k is platform time k / 48 ms
    static constexpr double lookaheadMs() { return (kHalfTaps + 1) * 1000.0 / kAudioRate; }
    // At rest, faded out and settled: what follows is silence until the next event.
    bool quiet() const;
    // At rest with every step landed; the filters may still be settling.
    bool idle() const { return mode_ == Mode::rest && touched_ < out_ && clips_.empty(); }

private:
    enum class Mode : uint8_t { rest, tone, release, samples, hold };

    void synthesizeTo(double t);    // places every level change before time t (in samples)
    void advance(double t);         // the current mode's changes up to t
    void apply(const SpeakerEvent& e, double t);
    void advanceTone(double t);
    void advanceRelease(double t);
    void advanceSamples(double t);
    void advanceHold(double t);
    void startHold();
    void jump(double t);            // the state at t, nothing rendered
    double eventTime(const SpeakerEvent& e) const;
    void step(double t, double delta);       // band-limited step at time t
    void nudge(int64_t index, double delta); // a small change at a sample, for slow ramps
    double squareLevel() const { return phase_ < 0.5 ? 1.0 : -1.0; }
    void mixClips(int16_t* out, size_t n);  // the pcm runs over the next n output samples

    struct Clip {
        std::shared_ptr<const std::vector<int16_t>> pcm;
        int64_t start = 0;  // output sample of its first
    };
    std::deque<Clip> clips_;

    std::deque<SpeakerEvent> queue_;
    std::vector<double> diff_;  // ring of pending level differences, integrated on output
    size_t mask_ = 0;
    int64_t out_ = 0;           // next output sample
    int64_t touched_ = -1;      // last ring index that holds a pending difference
    double acc_ = 0, lp_ = 0, lpPrev_ = 0, hp_ = 0;
    double lpA_ = 0, hpR_ = 0;

    Mode mode_ = Mode::rest;
    double t_ = 0;        // synthesis time in samples: every change before it is placed
    double level_ = 0;    // the speaker's level at t_
    double phase_ = 0;    // tone phase in cycles, [0, 1)
    double inc_ = 0;      // tone cycles per sample
    double env_ = 1;      // tone amplitude while it fades
    double fadeStep_ = 0; // amplitude lost per sample while fading
    int64_t nextRamp_ = 0; // next sample at which a fading level moves
    bool placing_ = true;  // false while skipping: the state moves, nothing is rendered
    std::shared_ptr<const std::vector<uint8_t>> bits_;
    double bitStart_ = 0, bitPeriod_ = 0;
    size_t bitIndex_ = 0;
};

}  // namespace vex
