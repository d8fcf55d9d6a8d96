/*
 * Turns timed speaker events into 16-bit samples. Events wait in a queue; render takes them in
 * order up to just past each block, runs the current mode between them, and places the changes of
 * level in a ring of differences. Summing that ring gives the wave, which passes a low-pass and a
 * high-pass filter before recorded clips are added. Times inside are in samples: t_ is the point
 * synthesized so far, out_ the next sample to output. An event added after its time was
 * synthesized takes effect late.
 */
#include "platform/sound/audio_render.hpp"
#include "platform/sound/kaiser.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace vex {
namespace {

constexpr double kRate = kAudioRate;
constexpr double kSamplesPerMs = kRate / 1000.0;
constexpr size_t kBlock = 1024;  // samples rendered per pass; the ring holds a block and two kernels
// Must stay a power of two, because slots are found with a mask: sample 2050 uses slot 2. A slot
// is cleared once read, which frees it for reuse.
constexpr size_t kRing = 2048;
constexpr double kFadeSamples = SpeakerRenderer::kFadeMs * kSamplesPerMs;
constexpr double kSettled = 1e-7;  // filter state below this is silence (far under one LSB)
constexpr double kPi = 3.14159265358979323846;

static_assert(SpeakerEvent::kPcmPerMs * 1000 == kAudioRate, "pcm runs are at the output rate");
static_assert(kRing >= kBlock + 2 * SpeakerRenderer::kTaps + 2, "ring too small");

// Row p holds the band-limited impulse for an edge p / kPhases of a sample after an integer time,
// over the kTaps output samples starting kTaps/2 - 1 before it. Each row sums to exactly one, so the
// integrated steps land on the level they step to and no offset builds up over a long run.
struct StepTable {
    static constexpr int T = SpeakerRenderer::kTaps;
    static constexpr int P = SpeakerRenderer::kPhases;
    static constexpr int kLead = SpeakerRenderer::kHalfTaps - 1;  // samples before the edge
    std::array<std::array<double, T>, P> row{};

    StepTable() {
        constexpr double cutoff = 20000.0 / kRate;  // half-amplitude point, in cycles per sample
        constexpr double beta = 8.0;                 // Kaiser window: about 80 dB of stop band
        const double i0b = besselI0(beta);
        for (int p = 0; p < P; ++p) {
            double frac = static_cast<double>(p) / P;
            double sum = 0;
            for (int k = 0; k < T; ++k) {
                double x = k - kLead - frac;  // distance from the edge, in samples
                double arg = 2 * cutoff * x;
                double sinc = std::abs(arg) < 1e-12 ? 1.0 : std::sin(kPi * arg) / (kPi * arg);
                double r = x / (T / 2.0);
                double w = std::abs(r) >= 1 ? 0.0 : besselI0(beta * std::sqrt(1 - r * r)) / i0b;
                row[p][k] = 2 * cutoff * sinc * w;
                sum += row[p][k];
            }
            for (auto& v : row[p]) v /= sum;
        }
    }
};

const StepTable& stepTable() {
    static const StepTable table;
    return table;
}

}  // namespace

SpeakerRenderer::SpeakerRenderer() : diff_(kRing, 0.0), mask_(kRing - 1) {
    static_assert((kRing & (kRing - 1)) == 0, "ring size must be a power of two");
    lpA_ = 1 - std::exp(-2 * kPi * kLowPassHz / kRate);
    hpR_ = std::exp(-2 * kPi * kHighPassHz / kRate);
    fadeStep_ = 1.0 / kFadeSamples;
    stepTable();
}

void SpeakerRenderer::add(const SpeakerEvent& e) { queue_.push_back(e); }

// Events still in queue_ are not counted, so this can be true with sound yet to come.
bool SpeakerRenderer::quiet() const {
    return mode_ == Mode::rest && touched_ < out_ && std::abs(hp_) < kSettled && std::abs(lp_) < kSettled &&
           clips_.empty();
}

// Clips bypass the filters and are added to finished samples, clamped to 16 bits. With out_ at
// 1000 and n = 1024, a 1000-sample clip starting at 1500 fills samples 1500 to 2023 now and the
// other 476 later.
void SpeakerRenderer::mixClips(int16_t* out, size_t n) {
    const int64_t end = out_ + static_cast<int64_t>(n);
    for (const Clip& c : clips_) {
        const int64_t last = c.start + static_cast<int64_t>(c.pcm->size());
        for (int64_t i = std::max(c.start, out_); i < std::min(last, end); ++i) {
            int v = out[i - out_] + (*c.pcm)[static_cast<size_t>(i - c.start)];
            out[i - out_] = static_cast<int16_t>(std::clamp(v, -32768, 32767));
        }
    }
    while (!clips_.empty() && clips_.front().start + static_cast<int64_t>(clips_.front().pcm->size()) <= end)
        clips_.pop_front();
}

void SpeakerRenderer::step(double t, double delta) {
    if (!placing_ || delta == 0) return;
    const auto& table = stepTable();
    double whole = std::floor(t);
    auto p = static_cast<int>(std::lround((t - whole) * kPhases));
    auto i = static_cast<int64_t>(whole);
    // A time just under 101 rounds up to the full phase count, which is row 0 of sample 101.
    if (p == kPhases) {
        p = 0;
        ++i;
    }
    const auto& row = table.row[static_cast<size_t>(p)];
    int64_t base = i - (kTaps / 2 - 1);
    for (int k = 0; k < kTaps; ++k) {
        int64_t idx = base + k;
        if (idx < out_) acc_ += delta * row[static_cast<size_t>(k)];  // already past: lands at once
        else diff_[static_cast<size_t>(idx) & mask_] += delta * row[static_cast<size_t>(k)];
    }
    touched_ = std::max(touched_, base + kTaps - 1);
}

// Changes the level at one whole sample, without the kernel. The fades use it for changes of at
// most one fadeStep_.
void SpeakerRenderer::nudge(int64_t index, double delta) {
    if (!placing_ || delta == 0) return;
    if (index < out_) {
        acc_ += delta;
        return;
    }
    diff_[static_cast<size_t>(index) & mask_] += delta;
    touched_ = std::max(touched_, index);
}

// phase_ runs from 0 to 1 with edges at 0.5 and 1. At 1000 Hz inc_ is 1/48, so edges come 24
// samples apart. An edge exactly at t is left for the next call, so an event at t is applied
// first.
void SpeakerRenderer::advanceTone(double t) {
    for (;;) {
        double target = phase_ < 0.5 ? 0.5 : 1.0;
        double edge = t_ + (target - phase_) / inc_;
        if (edge >= t) {
            phase_ += (t - t_) * inc_;
            // Rounding must never carry the phase over an edge that was not placed.
            if (phase_ >= target) phase_ = std::nextafter(target, 0.0);
            t_ = t;
            return;
        }
        t_ = edge;
        phase_ = target >= 1.0 ? 0.0 : 0.5;
        double level = squareLevel();
        step(t_, level - level_);
        level_ = level;
    }
}

void SpeakerRenderer::advanceRelease(double t) {
    // The edges go on while their amplitude falls; between edges the level follows the amplitude
    // sample by sample.
    while (t_ < t) {
        double target = phase_ < 0.5 ? 0.5 : 1.0;
        double edge = t_ + (target - phase_) / inc_;
        double tick = static_cast<double>(nextRamp_);
        // Stops at whichever comes first. std::min returns one of the three unchanged, which is
        // why the == tests below are exact.
        double seg = std::min({t, edge, tick});
        double dt = seg - t_;
        env_ -= fadeStep_ * dt;
        t_ = seg;
        if (seg == edge) {
            phase_ = target >= 1.0 ? 0.0 : 0.5;
        } else {
            phase_ += dt * inc_;
            if (phase_ >= target) phase_ = std::nextafter(target, 0.0);
        }
        if (env_ <= 0) {
            env_ = 0;
            // The last remainder is removed on the next whole sample, leaving the summed level at
            // zero.
            nudge(static_cast<int64_t>(std::ceil(t_)), -level_);
            level_ = 0;
            mode_ = Mode::rest;
            return;
        }
        if (seg == edge) {
            double level = env_ * squareLevel();
            step(t_, level - level_);
            level_ = level;
        }
        if (seg == tick) {
            double level = env_ * squareLevel();
            nudge(nextRamp_, level - level_);
            level_ = level;
            ++nextRamp_;
        }
    }
}

// Each bit drives the level to 1 or -1 for one period. Bit times are multiplied out from
// bitStart_, not summed, so rounding does not pile up: at a period of 6 samples, bit 2 falls 12
// samples after the start.
void SpeakerRenderer::advanceSamples(double t) {
    const auto& bits = *bits_;
    while (bitIndex_ < bits.size()) {
        double at = bitStart_ + static_cast<double>(bitIndex_) * bitPeriod_;
        if (at >= t) {
            t_ = t;
            return;
        }
        double level = bits[bitIndex_] ? 1.0 : -1.0;
        step(std::max(at, t_), level - level_);
        level_ = level;
        ++bitIndex_;
    }
    double end = bitStart_ + static_cast<double>(bits.size()) * bitPeriod_;
    // The last bit holds for its full period. An event right at end is applied before any fade
    // begins, so runs can follow without a gap.
    if (end >= t) {
        t_ = t;
        return;
    }
    // The run is over and nothing followed at once: the last level fades to rest.
    t_ = std::max(end, t_);
    bits_.reset();
    startHold();
}

void SpeakerRenderer::startHold() {
    mode_ = Mode::hold;
    nextRamp_ = static_cast<int64_t>(std::ceil(t_));
}

void SpeakerRenderer::advanceHold(double t) {
    while (static_cast<double>(nextRamp_) < t) {
        double level = level_ > 0 ? std::max(0.0, level_ - fadeStep_) : std::min(0.0, level_ + fadeStep_);
        nudge(nextRamp_, level - level_);
        level_ = level;
        ++nextRamp_;
        if (level_ == 0) {
            t_ = static_cast<double>(nextRamp_ - 1);
            mode_ = Mode::rest;
            return;
        }
    }
    t_ = t;
}

void SpeakerRenderer::advance(double t) {
    // A mode may end before t, as samples turns to hold and hold to rest; the loop gives the
    // remaining time to the new mode.
    while (t_ < t) {
        switch (mode_) {
            case Mode::rest: t_ = t; break;
            case Mode::tone: advanceTone(t); break;
            case Mode::release: advanceRelease(t); break;
            case Mode::samples: advanceSamples(t); break;
            case Mode::hold: advanceHold(t); break;
        }
    }
}

void SpeakerRenderer::apply(const SpeakerEvent& e, double t) {
    switch (e.kind) {
        case SpeakerEvent::Kind::tone: {
            if (e.hz <= 0) {
                apply(SpeakerEvent{}, t);
                return;
            }
            if (2.0 * e.hz > kRate) {
                // Its period is shorter than two output samples: the cone cannot follow it and it is
                // heard as its mean, which is the rest level.
                if (mode_ == Mode::tone || mode_ == Mode::release || mode_ == Mode::samples) {
                    bits_.reset();
                    startHold();
                }
                return;
            }
            inc_ = e.hz / kRate;
            if (mode_ == Mode::rest) phase_ = 0;  // from silence a tone starts on a rising edge
            // Otherwise the phase runs on, so a change of frequency has no seam.
            mode_ = Mode::tone;
            // Cancels a release under way: the step below goes from the part-faded level back to
            // the full one.
            env_ = 1;
            bits_.reset();
            double level = squareLevel();
            step(t, level - level_);
            level_ = level;
            return;
        }
        // In rest, release and hold nothing changes, so a second off does not restart a fade.
        case SpeakerEvent::Kind::off:
            if (mode_ == Mode::tone) {
                mode_ = Mode::release;
                env_ = 1;
                nextRamp_ = static_cast<int64_t>(std::ceil(t));
            } else if (mode_ == Mode::samples) {
                bits_.reset();
                startHold();
            }
            return;
        case SpeakerEvent::Kind::pcm:
            if (!e.pcm || e.pcm->empty()) return;
            // The player holds the tone gate and the data bit off while the word plays.
            apply(SpeakerEvent{}, t);
            clips_.push_back({e.pcm, static_cast<int64_t>(std::llround(t))});
            return;
        case SpeakerEvent::Kind::samples:
            // The negated test also rejects NaN. A bad run is ignored and the current sound goes
            // on.
            if (!e.bits || e.bits->empty() || !(e.periodMs > 0) || !std::isfinite(e.periodMs)) return;
            mode_ = Mode::samples;
            bits_ = e.bits;
            bitStart_ = t;
            bitPeriod_ = e.periodMs * kSamplesPerMs;
            bitIndex_ = 0;
            return;
    }
}

// Never earlier than t_: 10 ms is sample 480, but if 500 is already synthesized the event happens
// at 500.
double SpeakerRenderer::eventTime(const SpeakerEvent& e) const {
    double t = e.ms * kSamplesPerMs;
    return std::isfinite(t) ? std::max(t, t_) : t_;
}

void SpeakerRenderer::synthesizeTo(double t) {
    while (!queue_.empty()) {
        double te = eventTime(queue_.front());
        // The queue is not sorted, so an event not yet due holds back those behind it.
        if (te >= t) break;
        advance(te);
        apply(queue_.front(), te);
        queue_.pop_front();
    }
    advance(t);
}

void SpeakerRenderer::render(int16_t* out, size_t n) {
    constexpr double scale = kGain * 32767.0;
    while (n > 0) {
        size_t chunk = std::min(n, kBlock);
        // Goes kHalfTaps past the block because an edge's kernel begins before the edge and
        // reaches back into these samples.
        synthesizeTo(static_cast<double>(out_ + static_cast<int64_t>(chunk)) + kHalfTaps);
        if (mode_ == Mode::rest && touched_ < out_) {
            acc_ = 0;  // every step has landed and the level is at rest: drop rounding left over
            if (std::abs(lp_) < kSettled && std::abs(hp_) < kSettled) lp_ = lpPrev_ = hp_ = 0;
        }
        // The ring needs no clearing here, since everything written to it lies before out_ and was
        // cleared when read.
        if (mode_ == Mode::rest && touched_ < out_ && lp_ == 0 && hp_ == 0) {
            std::memset(out, 0, chunk * sizeof *out);
        } else {
            for (size_t k = 0; k < chunk; ++k) {
                size_t slot = static_cast<size_t>(out_ + static_cast<int64_t>(k)) & mask_;
                acc_ += diff_[slot];
                diff_[slot] = 0;
                lp_ += lpA_ * (acc_ - lp_);
                hp_ = hpR_ * (hp_ + lp_ - lpPrev_);
                lpPrev_ = lp_;
                double v = std::nearbyint(hp_ * scale);
                out[k] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
            }
        }
        // Must come before out_ moves on, because the clip offsets are counted from it.
        if (!clips_.empty()) mixClips(out, chunk);
        out_ += static_cast<int64_t>(chunk);
        out += chunk;
        n -= chunk;
    }
}

// Moves the state to t without placing edges. A tone keeps its phase: 0.25 after 100 samples at
// 1/48 a sample becomes 2.333, kept as 0.333. Fades are taken as finished.
void SpeakerRenderer::jump(double t) {
    switch (mode_) {
        case Mode::rest: break;
        case Mode::tone: phase_ = std::fmod(phase_ + (t - t_) * inc_, 1.0); break;
        case Mode::release:
        case Mode::hold: mode_ = Mode::rest; break;
        case Mode::samples: {
            double end = bitStart_ + static_cast<double>(bits_->size()) * bitPeriod_;
            if (t >= end) {
                mode_ = Mode::rest;
                bits_.reset();
            } else {
                // First bit at or after t: 13 samples in, with a period of 6, gives bit 3 at 18.
                double k = std::ceil((t - bitStart_) / bitPeriod_);
                bitIndex_ = std::min(bits_->size(), static_cast<size_t>(std::max(0.0, k)));
            }
            break;
        }
    }
    t_ = std::max(t_, t);
}

// Jumps output ahead without rendering; a position at or behind out_ does nothing. Queued events
// up to there still take effect, but with placing_ off they write nothing to the ring. clips_ is
// kept, so a word under way goes on from its proper sample.
void SpeakerRenderer::skipTo(int64_t pos) {
    if (pos <= out_) return;
    double t = static_cast<double>(pos) + kHalfTaps;
    placing_ = false;
    while (!queue_.empty()) {
        double te = eventTime(queue_.front());
        if (te >= t) break;
        jump(te);
        apply(queue_.front(), te);
        queue_.pop_front();
    }
    jump(t);
    placing_ = true;
    std::fill(diff_.begin(), diff_.end(), 0.0);
    acc_ = lp_ = lpPrev_ = hp_ = 0;
    touched_ = -1;
    out_ = pos;
    // acc_ was zeroed, so level_ must be too. A tone then steps from 0 to its level, after out_ is
    // set because step compares against it.
    level_ = 0;
    if (mode_ == Mode::tone) {
        level_ = squareLevel();
        step(t_, level_);
    }
}

}  // namespace vex
