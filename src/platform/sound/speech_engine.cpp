#include "platform/sound/speech_engine.hpp"
#include "platform/sound/kaiser.hpp"

#include <espeak-ng/espeak_ng.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <cmath>
#include <cstring>

#include "platform/sound/audio.hpp"

namespace vex {
namespace {

std::vector<int16_t>* collecting = nullptr;  // the synthesis under way; guarded by the engine's mutex

int collect(short* wav, int count, espeak_EVENT*) {
    if (wav && count > 0 && collecting) collecting->insert(collecting->end(), wav, wav + count);
    return 0;
}

std::string statusText(espeak_ng_STATUS status) {
    char buf[512] = {};
    espeak_ng_GetStatusCodeMessage(status, buf, sizeof buf);
    return buf;
}

constexpr double kPi = 3.14159265358979323846;
constexpr double kPeak = 0.6 * 32767;  // every word at the same peak, near the one-bit voice's loudness
constexpr int kQuiet = 200;            // below this a sample is the engine's silence

}  // namespace

std::vector<int16_t> resampled(const std::vector<int16_t>& in, int fromRate, int toRate) {
    if (in.empty() || fromRate == toRate || fromRate <= 0 || toRate <= 0) return in;
    constexpr int kHalf = 16;  // taps either side
    constexpr double kBeta = 8.0;
    // Output sample j lies at input time j * up / down: its phase repeats every `down` outputs, so
    // the kernel is worked out once per phase.
    const int g = std::gcd(fromRate, toRate);
    const int64_t up = fromRate / g, down = toRate / g;
    const double ratio = static_cast<double>(toRate) / fromRate;
    const double cutoff = 0.95 * std::min(1.0, ratio);  // of the lower Nyquist frequency, in input samples
    const double i0b = besselI0(kBeta);
    std::vector<std::array<double, 2 * kHalf>> kernel(static_cast<size_t>(down));
    for (int64_t p = 0; p < down; ++p) {
        double frac = static_cast<double>(p) / static_cast<double>(down);
        double weight = 0;
        auto& row = kernel[static_cast<size_t>(p)];
        for (int k = 0; k < 2 * kHalf; ++k) {
            double x = frac - (k - kHalf + 1);  // distance from tap to the output's time
            double r = x / kHalf;
            double w = std::abs(r) >= 1 ? 0.0 : besselI0(kBeta * std::sqrt(1 - r * r)) / i0b;
            double arg = cutoff * x;
            row[static_cast<size_t>(k)] = (std::abs(arg) < 1e-12 ? 1.0 : std::sin(kPi * arg) / (kPi * arg)) * w;
            weight += row[static_cast<size_t>(k)];
        }
        for (auto& v : row) v /= weight;
    }
    const auto n = static_cast<size_t>(static_cast<int64_t>(in.size()) * down / up);
    std::vector<int16_t> out(n);
    for (size_t j = 0; j < n; ++j) {
        const int64_t pos = static_cast<int64_t>(j) * up;
        const int64_t centre = pos / down;
        const auto& row = kernel[static_cast<size_t>(pos % down)];
        double sum = 0;
        for (int k = 0; k < 2 * kHalf; ++k) {
            int64_t i = centre + k - kHalf + 1;
            if (i >= 0 && i < static_cast<int64_t>(in.size())) sum += row[static_cast<size_t>(k)] * in[static_cast<size_t>(i)];
        }
        out[j] = static_cast<int16_t>(std::clamp(std::nearbyint(sum), -32768.0, 32767.0));
    }
    return out;
}

Expected<SpeechEngine*> SpeechEngine::start() {
    static std::once_flag once;
    static SpeechEngine* engine = nullptr;
    static std::string failure;
    std::call_once(once, [] {
        espeak_ng_InitializePath(nullptr);
        espeak_ng_ERROR_CONTEXT context = nullptr;
        espeak_ng_STATUS status = espeak_ng_Initialize(&context);
        if (status != ENS_OK) {
            failure = "libespeak-ng cannot start: " + statusText(status);
            espeak_ng_ClearErrorContext(&context);
            return;
        }
        status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
        if (status == ENS_OK) status = espeak_ng_SetVoiceByName(kVoice);
        if (status != ENS_OK) {
            failure = std::string("libespeak-ng has no voice ") + kVoice + ": " + statusText(status);
            return;
        }
        espeak_SetSynthCallback(collect);
        espeak_ng_SetParameter(espeakRATE, kRate, 0);
        auto* e = new SpeechEngine();  // lives as long as the library's own state
        e->rate_ = espeak_ng_GetSampleRate();
        engine = e;
    });
    if (!engine) return unexpected(failure);
    return engine;
}

std::vector<int16_t> SpeechEngine::say(const std::string& utf8) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A text says the same in every run of a process (vexsay's, the tests' many systems).
    if (auto it = said_.find(utf8); it != said_.end()) return it->second;
    std::vector<int16_t> raw;
    {
        collecting = &raw;
        // espeakCHARS_UTF8 alone: no espeakSSML (markup is read as words), no espeakPHONEMES ([[ ]]
        // is read as brackets), no end pause.
        espeak_ng_Synthesize(utf8.c_str(), utf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
        espeak_ng_Synchronize();
        collecting = nullptr;
    }
    auto loud = [](int16_t v) { return std::abs(static_cast<int>(v)) > kQuiet; };
    auto first = std::find_if(raw.begin(), raw.end(), loud);
    auto last = std::find_if(raw.rbegin(), raw.rend(), loud).base();
    if (first >= last) return said_[utf8] = {};
    std::vector<int16_t> words(first, last);
    std::vector<int16_t> out = resampled(words, rate_, kAudioRate);
    int peak = 1;
    for (int16_t v : out) peak = std::max(peak, std::abs(static_cast<int>(v)));
    const double gain = kPeak / peak;
    // A few milliseconds of fade at either end, so the cut silence leaves no click.
    const size_t fade = std::min(out.size() / 2, static_cast<size_t>(kAudioRate / 1000 * 3));
    for (size_t i = 0; i < out.size(); ++i) {
        double g = gain;
        if (i < fade) g *= static_cast<double>(i) / fade;
        if (out.size() - 1 - i < fade) g *= static_cast<double>(out.size() - 1 - i) / fade;
        out[i] = static_cast<int16_t>(std::nearbyint(out[i] * g));
    }
    said_.emplace(utf8, out);
    return out;
}

}  // namespace vex
