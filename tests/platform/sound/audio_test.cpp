// The speaker timeline rendered to audio: the renderer, the WAV file and ALSA playback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/sound/audio.hpp"
#include "platform/sound/audio_render.hpp"
#include "platform/clock.hpp"
#include "support/harness.hpp"

namespace vex {
namespace {

constexpr double kPerMs = kAudioRate / 1000.0;
constexpr double kPi = 3.14159265358979323846;
using Samples = std::vector<int16_t>;
using Script = std::function<void(Speaker&, Clock&)>;

size_t at(double ms) { return static_cast<size_t>(std::lround(ms * kPerMs)); }

uint32_t le32(const std::string& b, size_t p) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[p])) | static_cast<uint32_t>(static_cast<uint8_t>(b[p + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[p + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[p + 3])) << 24;
}
uint16_t le16(const std::string& b, size_t p) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[p]) | static_cast<uint8_t>(b[p + 1]) << 8);
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Samples toSamples(const std::string& bytes, size_t from) {
    Samples s((bytes.size() - from) / 2);
    for (size_t k = 0; k < s.size(); ++k) s[k] = static_cast<int16_t>(le16(bytes, from + 2 * k));
    return s;
}

// The samples of a canonical 48 kHz 16-bit mono WAV file; a malformed one fails the test.
Samples readWav(const std::string& path) {
    std::string b = readBytes(path);
    EXPECT_GE(b.size(), 44u) << path;
    if (b.size() < 44) return {};
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(le16(b, 20), 1);  // PCM
    EXPECT_EQ(le16(b, 22), 1);  // mono
    EXPECT_EQ(le32(b, 24), 48000u);
    EXPECT_EQ(le32(b, 28), 96000u);
    EXPECT_EQ(le16(b, 32), 2);
    EXPECT_EQ(le16(b, 34), 16);
    EXPECT_EQ(b.substr(36, 4), "data");
    EXPECT_EQ(le32(b, 40), b.size() - 44) << "data size in the header";
    EXPECT_EQ(le32(b, 4), b.size() - 8) << "RIFF size in the header";
    return toSamples(b, 44);
}

// Plays `script` on a virtual clock into a WAV file and reads the file back.
Samples playToWav(const Script& script, double endMs) {
    test::TempFolder dir;
    auto clock = makeVirtualClock(0);
    {
        Speaker speaker(*clock);
        auto sink = makeWavSink(dir.file("out.wav"));
        EXPECT_TRUE(sink) << sink.error();
        if (!sink) return {};
        speaker.addSink(*std::move(sink));
        script(speaker, *clock);
        clock->spend(endMs - clock->nowMs());
        speaker.finish();
    }
    return readWav(dir.file("out.wav"));
}

// The same straight from the renderer, for exactly `endMs` of audio.
Samples renderEvents(const std::vector<SpeakerEvent>& events, double endMs) {
    SpeakerRenderer r;
    for (const auto& e : events) r.add(e);
    Samples out(at(endMs));
    r.render(out.data(), out.size());
    return out;
}

SpeakerEvent tone(double ms, int hz) {
    SpeakerEvent e;
    e.kind = SpeakerEvent::Kind::tone;
    e.ms = ms;
    e.hz = hz;
    return e;
}
SpeakerEvent off(double ms) {
    SpeakerEvent e;
    e.ms = ms;
    return e;
}
SpeakerEvent samples(double ms, std::vector<uint8_t> bits, double periodMs) {
    SpeakerEvent e;
    e.kind = SpeakerEvent::Kind::samples;
    e.ms = ms;
    e.bits = std::make_shared<const std::vector<uint8_t>>(std::move(bits));
    e.periodMs = periodMs;
    return e;
}
std::vector<uint8_t> repeatPattern(const std::string& pattern, size_t n) {
    std::vector<uint8_t> bits(n);
    for (size_t k = 0; k < n; ++k) bits[k] = pattern[k % pattern.size()] == '1';
    return bits;
}

// Power at `hz` over [from, to) samples, Hann-windowed so a strong tone does not leak into a far bin.
double powerAt(const Samples& s, size_t from, size_t to, double hz) {
    std::complex<double> acc = 0;
    double n = static_cast<double>(to - from);
    for (size_t k = from; k < to; ++k) {
        double x = static_cast<double>(k - from);
        double w = 0.5 - 0.5 * std::cos(2 * kPi * x / n);
        acc += w * s[k] * std::polar(1.0, -2 * kPi * hz * x / kAudioRate);
    }
    return std::norm(acc) / (n * n);
}
double decibels(double ratio) { return 10 * std::log10(ratio); }

int peak(const Samples& s, size_t from, size_t to) {
    int p = 0;
    for (size_t k = from; k < std::min(to, s.size()); ++k) p = std::max(p, std::abs(static_cast<int>(s[k])));
    return p;
}
int largestStep(const Samples& s, size_t from, size_t to) {
    int p = 0;
    for (size_t k = std::max<size_t>(from, 1); k < std::min(to, s.size()); ++k)
        p = std::max(p, std::abs(s[k] - s[k - 1]));
    return p;
}

// Times (in samples, interpolated) where the signal crosses zero going up, within [from, to).
std::vector<double> risingCrossings(const Samples& s, size_t from, size_t to) {
    std::vector<double> out;
    for (size_t k = std::max<size_t>(from, 1); k < std::min(to, s.size()); ++k)
        if (s[k - 1] < 0 && s[k] >= 0) out.push_back(static_cast<double>(k - 1) + s[k - 1] / double(s[k - 1] - s[k]));
    return out;
}
std::vector<double> allCrossings(const Samples& s, size_t from, size_t to) {
    std::vector<double> out;
    for (size_t k = std::max<size_t>(from, 1); k < std::min(to, s.size()); ++k)
        if ((s[k - 1] < 0) != (s[k] < 0)) out.push_back(static_cast<double>(k - 1) + s[k - 1] / double(s[k - 1] - s[k]));
    return out;
}

// First and last millisecond whose peak reaches a quarter of the loudest millisecond's.
std::pair<double, double> soundingSpan(const Samples& s) {
    std::vector<int> ms;
    for (size_t k = 0; k + at(1) <= s.size(); k += at(1)) ms.push_back(peak(s, k, k + at(1)));
    int loud = *std::max_element(ms.begin(), ms.end());
    double first = -1, last = -1;
    for (size_t k = 0; k < ms.size(); ++k)
        if (ms[k] * 4 >= loud) {
            if (first < 0) first = static_cast<double>(k);
            last = static_cast<double>(k + 1);
        }
    return {first, last};
}

// --- the WAV file -----------------------------------------------------------------------------

TEST(AudioWav, ToneHasItsFrequencyAndLength) {
    for (int hz : {220, 1000, 3100}) {
        SCOPED_TRACE(hz);
        Samples s = playToWav(
            [&](Speaker& sp, Clock& c) {
                c.spend(100);
                sp.tone(hz);
                c.spend(500);
                sp.off();
            },
            800);
        ASSERT_GE(s.size(), at(800));
        EXPECT_LE(s.size(), at(1000)) << "only a short tail past the end";
        auto rising = risingCrossings(s, at(150), at(550));
        ASSERT_GE(rising.size(), 2u);
        double measured = (rising.size() - 1) * kAudioRate / (rising.back() - rising.front());
        EXPECT_NEAR(measured, hz, hz * 0.001);
        auto [first, last] = soundingSpan(s);
        EXPECT_NEAR(first, 100, 1);
        EXPECT_NEAR(last, 600, 5);
        EXPECT_EQ(peak(s, at(700), s.size()), 0) << "silent well after the tone";
    }
}

TEST(AudioWav, SamplesHaveEnergyAtTheirPatternRate) {
    const double period = 1.0 / 38.0;  // 38 kHz, as speech plays
    struct Case {
        const char* pattern;
        double hz;
    };
    for (Case c : {Case{"1100", 9500}, Case{"11110000", 4750}, Case{"1111111100000000", 2375}}) {
        SCOPED_TRACE(c.pattern);
        Samples s = playToWav(
            [&](Speaker& sp, Clock& clock) {
                clock.spend(50);
                sp.playSamples(repeatPattern(c.pattern, 3800), period);  // 100 ms
            },
            300);
        double p = powerAt(s, at(60), at(140), c.hz);
        for (double other : {c.hz * 0.5, c.hz * 0.8, c.hz * 1.25, c.hz * 2, 300.0})
            EXPECT_GT(decibels(p / powerAt(s, at(60), at(140), other)), 30) << other << " Hz";
        auto [first, last] = soundingSpan(s);
        EXPECT_NEAR(first, 50, 1);
        EXPECT_NEAR(last, 150, 3);
        EXPECT_LE(largestStep(s, at(150 + SpeakerRenderer::kFadeMs + 1), s.size()), 16);
    }
}

TEST(AudioWav, UnwritablePathIsAnError) {
    test::TempFolder dir;
    for (const std::string& path : {dir.path() + "/missing/out.wav", dir.path(), std::string("/dev/full")}) {
        SCOPED_TRACE(path);
        const auto sink = makeWavSink(path);
        EXPECT_FALSE(sink);
        EXPECT_NE(sink.error().find(path), std::string::npos) << sink.error();
    }
}

TEST(AudioWav, FileIsValidBeforeFinishAndWithoutIt) {
    test::TempFolder dir;
    std::string path = dir.file("run.wav");
    auto clock = makeVirtualClock(0);
    auto made = makeWavSink(path);
    ASSERT_TRUE(made) << made.error();
    std::unique_ptr<SoundSink>& sink = *made;
    sink->onEvent(tone(0, 500));
    sink->onEvent(tone(12000, 600));
    // Mid-run the header already covers most of what is in the file, so a run that dies hard leaves
    // a playable file.
    std::string mid = readBytes(path);
    ASSERT_GE(mid.size(), 44u);
    EXPECT_GE(le32(mid, 40), 10u * 96000);
    EXPECT_LE(le32(mid, 40), mid.size() - 44);
    sink->onEvent(off(12500));
    sink.reset();  // never finished: the destructor closes the file properly
    Samples s = readWav(path);
    EXPECT_GE(s.size(), at(12500) - at(1));
    EXPECT_EQ(s.back(), 0);
}

// --- the renderer ---------------------------------------------------------------------------

TEST(AudioRender, OffFadesOutWithoutAClick) {
    // Stopped at every eighth of a period, the tone dies away over a few milliseconds instead of
    // stopping dead, and leaves exact silence.
    for (int eighth = 0; eighth < 8; ++eighth) {
        SCOPED_TRACE(eighth);
        double offMs = 300 + eighth * 0.125;
        Samples s = renderEvents({tone(100, 1000), off(offMs)}, 500);
        int steady = peak(s, at(200), at(300));
        ASSERT_GT(steady, 5000);
        int before = steady;
        for (double ms = offMs; ms < offMs + 8; ms += 1) {
            int p = peak(s, at(ms), at(ms + 1));
            EXPECT_GE(p, before - steady * 4 / 10) << "amplitude falls gradually, at " << ms - offMs << " ms";
            before = p;
        }
        EXPECT_GT(peak(s, at(offMs + 1), at(offMs + 2)), steady / 2) << "still sounding 1 ms after off";
        EXPECT_LE(largestStep(s, at(offMs + SpeakerRenderer::kFadeMs + 1), s.size()), 16) << "no late thump";
        EXPECT_LE(peak(s, at(offMs + 30), s.size()), 2);
        EXPECT_EQ(peak(s, at(offMs + 150), s.size()), 0);
    }
}

TEST(AudioRender, HeldLevelAtTheEndOfSamplesFadesOut) {
    // A run that ends on a long stretch of ones leaves the cone pushed out: it must come back slowly.
    std::vector<uint8_t> bits = repeatPattern("10", 1900);
    bits.resize(3800, 1);
    Samples s = renderEvents({samples(20, bits, 1.0 / 38)}, 400);
    size_t end = at(120);
    EXPECT_LE(largestStep(s, end - at(30), s.size()), 60);
    EXPECT_EQ(peak(s, at(300), s.size()), 0);
}

// A recorded word is the output itself, sample for sample, while the speaker rests under it; a
// tone it interrupted fades out first and starts again after it.
TEST(AudioRender, PcmRunsArePlayedSampleForSampleBetweenTones) {
    auto word = std::make_shared<std::vector<int16_t>>(4800);
    for (size_t k = 0; k < word->size(); ++k) (*word)[k] = static_cast<int16_t>(((k * 7919) % 20001) - 10000);
    SpeakerEvent e;
    e.kind = SpeakerEvent::Kind::pcm;
    e.ms = 500;
    e.pcm = word;
    ASSERT_DOUBLE_EQ(e.durationMs(), 100.0);
    Samples quiet = renderEvents({e}, 700);
    for (size_t k = 0; k < word->size(); ++k) ASSERT_EQ(quiet[at(500) + k], (*word)[k]) << k;
    EXPECT_EQ(peak(quiet, 0, at(500)), 0);
    EXPECT_EQ(peak(quiet, at(600), quiet.size()), 0);

    Samples s = renderEvents({tone(100, 1000), e, tone(600, 1000)}, 800);
    EXPECT_GT(peak(s, at(400), at(500)), 5000);
    // The tone's fade is over a few milliseconds in: from then on, until the next tone's first edge
    // rings in, only the word sounds.
    for (size_t k = at(500 + 2 * SpeakerRenderer::kFadeMs); k < at(600) - SpeakerRenderer::kTaps; ++k)
        ASSERT_NEAR(s[k], (*word)[k - at(500)], 40) << k;
    EXPECT_GT(peak(s, at(610), at(800)), 5000);
}

TEST(AudioRender, HighTonesDoNotAlias) {
    // A square wave's harmonics above 24 kHz fold back below it when sampled carelessly: for these
    // tones they would land at the listed frequencies.
    struct Case {
        int hz;
        std::vector<double> folded;
    };
    for (const Case& c : {Case{14700, {3900, 6900, 22500}}, Case{11900, {12300, 11500, 1300}},
                          Case{7100, {20700, 1700, 10300}}}) {
        SCOPED_TRACE(c.hz);
        Samples s = renderEvents({tone(0, c.hz)}, 300);
        double p = powerAt(s, at(50), at(250), c.hz);
        for (double f : c.folded) EXPECT_LT(decibels(powerAt(s, at(50), at(250), f) / p), -60) << f << " Hz";
    }
}

TEST(AudioRender, TonesBeyondHalfTheRateAreASteadyLevel) {
    Samples quiet = renderEvents({tone(10, 30000), tone(50, 24100)}, 200);
    EXPECT_EQ(peak(quiet, 0, quiet.size()), 0);
    // From an audible tone the level fades to rest as after an off.
    Samples s = renderEvents({tone(10, 1000), tone(100, 40000)}, 300);
    EXPECT_GT(peak(s, at(50), at(100)), 5000);
    EXPECT_LE(largestStep(s, at(100 + SpeakerRenderer::kFadeMs + 1), s.size()), 16);
    EXPECT_EQ(peak(s, at(250), s.size()), 0);
}

TEST(AudioRender, ToneChangesKeepThePhase) {
    // Setting the same frequency again mid-cycle changes nothing at all.
    Samples once = renderEvents({tone(5, 1000)}, 60);
    for (double again : {20.0, 20.1, 20.37, 20.5, 20.93}) {
        SCOPED_TRACE(again);
        EXPECT_EQ(renderEvents({tone(5, 1000), tone(again, 1000)}, 60), once);
    }
    // A new frequency takes over from where the wave is: the half cycle that spans the change lasts
    // between the old and the new half period, never a fragment.
    for (double change : {30.0, 30.05, 30.2, 30.26, 30.41, 30.5, 30.77}) {
        SCOPED_TRACE(change);
        Samples s = renderEvents({tone(5, 1000), tone(change, 1500)}, 60);
        auto x = allCrossings(s, at(change - 5), at(change + 5));
        ASSERT_GT(x.size(), 8u);
        for (size_t k = 1; k < x.size(); ++k) {
            EXPECT_GT(x[k] - x[k - 1], 16 - 0.5) << "at " << x[k] / kPerMs << " ms";
            EXPECT_LT(x[k] - x[k - 1], 24 + 0.5) << "at " << x[k] / kPerMs << " ms";
        }
        // An off and a new tone at the same moment (as the drill does) are a plain change.
        EXPECT_EQ(renderEvents({tone(5, 1000), off(change), tone(change, 1500)}, 60), s);
    }
}

TEST(AudioRender, EdgesKeepTheirSubSampleTime) {
    // A tone started a fraction of a sample later comes out that fraction later, not rounded to a
    // sample: the phase of its fundamental says by how much.
    constexpr double hz = 1200;
    auto phase = [&](double shift) {
        Samples s = renderEvents({tone(10 + shift / kPerMs, static_cast<int>(hz))}, 60);
        std::complex<double> acc = 0;
        for (size_t k = at(20); k < at(50); ++k) acc += double(s[k]) * std::polar(1.0, -2 * kPi * hz * k / kAudioRate);
        return std::arg(acc);
    };
    double base = phase(0);
    for (double shift : {0.1, 0.25, 0.5, 0.75, 1.3}) {
        SCOPED_TRACE(shift);
        double lag = std::remainder(base - phase(shift), 2 * kPi) / (2 * kPi * hz / kAudioRate);
        EXPECT_NEAR(lag, shift, 0.01);
    }
}

TEST(AudioRender, EffectsStayWithinFullScale) {
    auto sweep = [](int from, int to, int by, double each) {
        std::vector<SpeakerEvent> ev;
        double t = 10;
        for (int f = from; by > 0 ? f <= to : f >= to; f += by, t += each) ev.push_back(tone(t, f));
        ev.push_back(off(t));
        return ev;
    };
    std::vector<SpeakerEvent> drill;
    for (int rep = 0; rep < 5; ++rep)
        for (int f = 5700; f < 16000; f += 1500) {
            drill.push_back(tone(10 + drill.size() * 2.5, f));
            drill.push_back(off(10 + drill.size() * 2.5));
        }
    struct Case {
        const char* name;
        std::vector<SpeakerEvent> events;
    };
    for (const Case& c : {Case{"drill", drill}, Case{"havic", sweep(12000, 1500, -100, 6)},
                          Case{"low", sweep(37, 100, 1, 6)}, Case{"buzz", {tone(10, 50), off(110)}},
                          Case{"speech", {samples(10, repeatPattern("1110010000101111", 8000), 0.0265)}}}) {
        SCOPED_TRACE(c.name);
        Samples s = renderEvents(c.events, 800);
        int p = peak(s, 0, s.size());
        EXPECT_GT(p, 3000);
        EXPECT_LT(p, 32000) << "clipped";
    }
}

TEST(AudioRender, SkipAppliesTheEventsItPasses) {
    struct Case {
        std::vector<SpeakerEvent> events;
        bool soundsAfter;
    };
    for (const Case& c : {Case{{tone(0, 1000)}, true}, Case{{tone(0, 1000), off(5000)}, false},
                          Case{{tone(0, 1000), off(5000), tone(9000, 2000)}, true},
                          Case{{samples(9990, repeatPattern("1100", 38000), 1.0 / 38)}, true},
                          Case{{samples(0, repeatPattern("1100", 380), 1.0 / 38)}, false}}) {
        SpeakerRenderer r;
        for (const auto& e : c.events) r.add(e);
        r.skipTo(at(10000));
        EXPECT_EQ(r.position(), static_cast<int64_t>(at(10000)));
        Samples s(at(100));
        r.render(s.data(), s.size());
        EXPECT_EQ(peak(s, at(10), s.size()) > 5000, c.soundsAfter) << c.events.size() << " events";
    }
    SpeakerRenderer r;
    r.add(tone(0, 1000));
    r.add(tone(9000, 2000));
    r.skipTo(at(10000));
    Samples s(at(200));
    r.render(s.data(), s.size());
    auto rising = risingCrossings(s, at(20), at(180));
    EXPECT_NEAR((rising.size() - 1) * kAudioRate / (rising.back() - rising.front()), 2000, 2);
}

TEST(AudioRender, LateAndOddEventsAreHarmless) {
    // An event for a moment already rendered sounds from where the output stands.
    SpeakerRenderer r;
    Samples s(at(100));
    r.render(s.data(), s.size());
    r.add(tone(20, 1000));
    r.render(s.data(), s.size());
    EXPECT_GT(peak(s, 0, at(10)), 5000);
    // Nonsense changes nothing and breaks nothing.
    auto empty = samples(10, {}, 0.02);
    empty.bits.reset();
    for (const auto& odd : {samples(10, {1, 0, 1}, 0), samples(10, {1, 0, 1}, std::nan("")), samples(10, {}, 0.02),
                            empty, tone(10, -5), tone(std::nan(""), 1000), off(-40)}) {
        Samples q = renderEvents({odd}, 100);
        EXPECT_LE(peak(q, 0, q.size()), odd.kind == SpeakerEvent::Kind::tone && odd.hz > 0 ? 32767 : 0);
    }
}

// --- ALSA -------------------------------------------------------------------------------------

TEST(AudioAlsa, PlaysThroughTheFileDevice) {
    // ALSA's own file plugin over its null device: real playback code, no sound card needed.
    test::TempFolder dir;
    std::string raw = dir.file("out.raw");
    auto clock = makeRealClock(0);
    auto sink = makeAlsaSink("file:'" + raw + "',raw", *clock, true);
    ASSERT_TRUE(sink) << "ALSA playback could not start (libasound2 must be installed): " << sink.error();
    ASSERT_NE(*sink, nullptr);
    auto events = std::make_shared<std::vector<SpeakerEvent>>();
    Speaker speaker(*clock);
    speaker.addSink(*std::move(sink));
    speaker.addSink(std::make_unique<EventListSink>(events));
    clock->spend(30);
    speaker.tone(1000);
    clock->spend(250);
    speaker.off();
    clock->spend(60);
    double endMs = clock->nowMs();
    speaker.finish();

    ASSERT_EQ(events->size(), 2u);
    double toneMs = (*events)[1].ms - (*events)[0].ms;  // as stamped on the real clock
    Samples s = toSamples(readBytes(raw), 0);
    ASSERT_GT(s.size(), at(200)) << "the device got the audio";
    EXPECT_LT(s.size(), at(endMs + 100)) << "paced by the clock, not by the null device";
    size_t sounding = 0;
    for (size_t k = 0; k + at(1) <= s.size(); k += at(1)) sounding += peak(s, k, k + at(1)) > 2000;
    EXPECT_NEAR(static_cast<double>(sounding), toneMs, 6);
    auto rising = risingCrossings(s, 0, s.size());
    ASSERT_GT(rising.size(), 100u);
    // Middle of the tone: whole cycles, so the period is exact.
    size_t mid = rising.size() / 2;
    EXPECT_NEAR(100 * kAudioRate / (rising[mid + 50] - rising[mid - 50]), 1000, 2);
}

TEST(AudioAlsa, MissingOutputIsAnErrorOnlyWhenAskedFor) {
    auto real = makeRealClock(0);
    auto virt = makeVirtualClock(0);
    struct Case {
        std::string device;
        Clock* clock;
        std::string says;
    };
    for (const Case& c : {Case{"vex_no_such_device", real.get(), "vex_no_such_device"},
                          Case{"default", virt.get(), "real clock"}}) {
        SCOPED_TRACE(c.device);
        const auto optional = makeAlsaSink(c.device, *c.clock, false);
        ASSERT_TRUE(optional) << optional.error();  // no output, and no error
        EXPECT_EQ(*optional, nullptr);
        const auto required = makeAlsaSink(c.device, *c.clock, true);
        EXPECT_FALSE(required);
        EXPECT_NE(required.error().find(c.says), std::string::npos) << required.error();
    }
}

}  // namespace
}  // namespace vex
