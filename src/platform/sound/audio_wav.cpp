// The speaker timeline rendered into a WAV file (48 kHz, 16-bit mono) as the run goes.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/sound/audio.hpp"
#include "platform/sound/audio_render.hpp"
#include "platform/cp437.hpp"

namespace vex {
namespace {

constexpr size_t kHeaderBytes = 44;
constexpr size_t kChunk = 4096;
// The format counts bytes in 32 bits: about 12 hours at this rate. Beyond that the file stops.
constexpr int64_t kMaxSamples = (0xFFFFFFFFll - 36) / 2;
// The header is brought up to date this often, so a run that dies hard still leaves a playable file.
constexpr int64_t kHeaderEvery = 10 * kAudioRate;
constexpr double kMaxTailMs = 200;

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// A chunk's name: its characters alone, without the string's terminating zero.
void putTag(uint8_t* p, std::string_view tag) { std::copy(tag.begin(), tag.end(), p); }

class WavSink final : public SoundSink {
public:
    WavSink(FILE* f, std::string path) : f_(f), path_(std::move(path)), buf_(kChunk) {}

    // A header for an empty file goes out at once, so the file is valid from the start.
    Expected<void> start() {
        writeHeader();
        if (failure_.empty()) return {};
        std::string error = "cannot write the WAV file " + escapedForMessage(path_) + ": " + failure_;
        std::fclose(f_);
        f_ = nullptr;
        finished_ = true;
        failure_.clear();
        return unexpected(std::move(error));
    }

    ~WavSink() override {
        if (!finished_) finish(lastMs_);
        // A failure is told by the platform's end (failure()); the format's limit is only noted.
        if (failure_.empty() && written_ >= kMaxSamples)
            std::fprintf(stderr, "thevexv1: WAV file %s reached the format's 4 GiB limit; the rest of the run is not in it\n",
                         path_.c_str());
    }

    void onEvent(const SpeakerEvent& e) override {
        if (finished_ || stopped()) return;
        renderer_.add(e);
        if (std::isfinite(e.ms)) lastMs_ = std::max(lastMs_, e.ms);
        // Everything up to shortly before this event is settled now.
        renderTo(static_cast<int64_t>(std::floor((e.ms - SpeakerRenderer::lookaheadMs()) * kAudioRate / 1000.0)));
    }

    void finish(double endMs) override {
        if (finished_) return;
        finished_ = true;
        if (!std::isfinite(endMs)) endMs = lastMs_;
        renderTo(static_cast<int64_t>(std::ceil(std::max(endMs, 0.0) * kAudioRate / 1000.0)));
        // A sound still fading at the end is let out to rest, so the file does not end on a click.
        constexpr int64_t ms = kAudioRate / 1000;
        for (int i = 0; i < kMaxTailMs && !stopped() && !renderer_.quiet(); ++i) {
            renderTo(renderer_.position() + ms);
            if (renderer_.idle() && lastChunkSilent_) break;
        }
        writeHeader();
        if (std::fclose(f_) != 0 && failure_.empty()) failure_ = std::strerror(errno);
        f_ = nullptr;
    }

    std::string failure() const override {
        return failure_.empty() ? std::string() : "cannot write the WAV file " + escapedForMessage(path_) + ": " + failure_;
    }

private:
    bool stopped() const { return !failure_.empty() || written_ >= kMaxSamples; }

    void renderTo(int64_t sample) {
        sample = std::min(sample, kMaxSamples);
        while (!stopped() && renderer_.position() < sample) {
            size_t n = static_cast<size_t>(std::min<int64_t>(sample - renderer_.position(), kChunk));
            renderer_.render(buf_.data(), n);
            lastChunkSilent_ = std::all_of(buf_.begin(), buf_.begin() + static_cast<ptrdiff_t>(n),
                                           [](int16_t v) { return v == 0; });
            if constexpr (std::endian::native == std::endian::big)
                for (size_t k = 0; k < n; ++k) {
                    auto v = static_cast<uint16_t>(buf_[k]);
                    buf_[k] = static_cast<int16_t>(static_cast<uint16_t>((v >> 8) | (v << 8)));
                }
            if (std::fwrite(buf_.data(), sizeof(int16_t), n, f_) != n) {
                failure_ = std::strerror(errno);
                return;
            }
            written_ += static_cast<int64_t>(n);
            if (written_ >= nextHeader_) {
                writeHeader();
                nextHeader_ = written_ + kHeaderEvery;
            }
        }
    }

    void writeHeader() {
        if (!f_) return;
        uint8_t h[kHeaderBytes];
        auto data = static_cast<uint32_t>(written_ * 2);
        putTag(h, "RIFF");
        put32(h + 4, 36 + data);
        putTag(h + 8, "WAVEfmt ");
        put32(h + 16, 16);
        put16(h + 20, 1);  // PCM
        put16(h + 22, 1);  // mono
        put32(h + 24, kAudioRate);
        put32(h + 28, kAudioRate * 2);
        put16(h + 32, 2);
        put16(h + 34, 16);
        putTag(h + 36, "data");
        put32(h + 40, data);
        long end = std::ftell(f_);
        bool ok = std::fseek(f_, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, f_) == sizeof h &&
                  (end <= 0 || std::fseek(f_, end, SEEK_SET) == 0) && std::fflush(f_) == 0;
        if (!ok && failure_.empty()) failure_ = std::strerror(errno);
    }

    FILE* f_;
    std::string path_;
    SpeakerRenderer renderer_;
    std::vector<int16_t> buf_;
    int64_t written_ = 0;
    int64_t nextHeader_ = kHeaderEvery;
    double lastMs_ = 0;
    bool finished_ = false;
    bool lastChunkSilent_ = false;
    std::string failure_;
};

}  // namespace

Expected<std::unique_ptr<SoundSink>> makeWavSink(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return unexpected("cannot write the WAV file " + escapedForMessage(path) + ": " + std::strerror(errno));
    auto sink = std::make_unique<WavSink>(f, path);
    if (auto started = sink->start(); !started) return unexpected(started.error());
    return sink;
}

}  // namespace vex
