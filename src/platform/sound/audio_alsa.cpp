// Real-time playback of the speaker timeline through ALSA. libasound is loaded when the sink is
// made, so the program needs neither its headers to build nor the library to run.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sound/audio.hpp"
#include "platform/sound/audio_render.hpp"
#include "platform/clock.hpp"
#include "platform/cp437.hpp"

namespace vex {
namespace {

// The few parts of the ALSA PCM interface used here, as its documentation gives them.
struct snd_pcm_t;
using snd_pcm_sframes_t = long;
using snd_pcm_uframes_t = unsigned long;
using ErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
constexpr int kStreamPlayback = 0;       // SND_PCM_STREAM_PLAYBACK
constexpr int kFormatS16LE = 2;          // SND_PCM_FORMAT_S16_LE
constexpr int kAccessRwInterleaved = 3;  // SND_PCM_ACCESS_RW_INTERLEAVED
constexpr int kOpenNonblock = 1;         // SND_PCM_NONBLOCK

struct AlsaLib {
    int (*open)(snd_pcm_t**, const char*, int, int) = nullptr;
    int (*setParams)(snd_pcm_t*, int, int, unsigned, unsigned, int, unsigned) = nullptr;
    int (*getParams)(snd_pcm_t*, snd_pcm_uframes_t*, snd_pcm_uframes_t*) = nullptr;
    snd_pcm_sframes_t (*writei)(snd_pcm_t*, const void*, snd_pcm_uframes_t) = nullptr;
    int (*recover)(snd_pcm_t*, int, int) = nullptr;
    int (*delay)(snd_pcm_t*, snd_pcm_sframes_t*) = nullptr;
    int (*start)(snd_pcm_t*) = nullptr;
    int (*drain)(snd_pcm_t*) = nullptr;
    int (*close)(snd_pcm_t*) = nullptr;
    const char* (*strerror)(int) = nullptr;
    int (*setErrorHandler)(ErrorHandler) = nullptr;
};

// ALSA's own messages would land on the terminal the program draws; its results say enough.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

template <typename F>
Expected<void> bind(void* lib, const char* name, F& fn) {
    fn = reinterpret_cast<F>(::dlsym(lib, name));
    if (!fn) return unexpected(std::string("libasound.so.2 has no ") + name);
    return {};
}

// Loaded once and kept for the life of the process: the library holds global configuration. A
// failure says why it could not be loaded, on every call.
const Expected<AlsaLib>& alsaLib() {
    static const Expected<AlsaLib> lib = []() -> Expected<AlsaLib> {
        AlsaLib a;
        void* h = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            const char* why = ::dlerror();
            return unexpected(std::string("cannot load libasound.so.2 (") + (why ? why : "not found") + ")");
        }
        Expected<void> bound;
        auto also = [&](const char* name, auto& fn) {
            if (bound) bound = bind(h, name, fn);
        };
        also("snd_pcm_open", a.open);
        also("snd_pcm_set_params", a.setParams);
        also("snd_pcm_get_params", a.getParams);
        also("snd_pcm_writei", a.writei);
        also("snd_pcm_recover", a.recover);
        also("snd_pcm_delay", a.delay);
        also("snd_pcm_start", a.start);
        also("snd_pcm_drain", a.drain);
        also("snd_pcm_close", a.close);
        also("snd_strerror", a.strerror);
        also("snd_lib_error_set_handler", a.setErrorHandler);
        if (!bound) return unexpected(bound.error());
        a.setErrorHandler(quietAlsa);
        return a;
    }();
    return lib;
}

constexpr double kFramesPerMs = kAudioRate / 1000.0;
constexpr unsigned kBufferUs = 50000;  // the device's buffer: the most that can ever be queued
constexpr unsigned kBufferMs = kBufferUs / 1000;
constexpr double kRenderDelayMs = 5;   // events are always in before the audio that plays them
constexpr double kQueueMs = 25;        // how much we keep queued on the device
constexpr double kSlackMs = 10;        // the queue may wander this far before it is set right
constexpr auto kTick = std::chrono::milliseconds(5);
constexpr double kMaxBehindMs = 100;   // further behind than this (a stalled thread) jumps ahead
constexpr double kMaxTailMs = 200;
constexpr double kMaxDrainMs = 150;

class AlsaSink final : public SoundSink {
public:
    AlsaSink(const AlsaLib& lib, snd_pcm_t* pcm, Clock& clock, snd_pcm_uframes_t buffer, snd_pcm_uframes_t period)
        : lib_(lib), pcm_(pcm), clock_(clock) {
        auto frames = [](double ms) { return static_cast<long>(ms * kFramesPerMs); };
        long buf = static_cast<long>(buffer);
        long slack = std::max(frames(kSlackMs), static_cast<long>(period));
        queue_ = std::min(frames(kQueueMs), buf / 2);
        low_ = queue_ - slack;
        high_ = std::max(queue_, std::min(queue_ + slack, buf - frames(10)));
        renderer_.skipTo(static_cast<int64_t>(std::floor((clock_.nowMs() - kRenderDelayMs) * kFramesPerMs)));
        thread_ = std::thread([this] { run(); });
    }

    ~AlsaSink() override { finish(clock_.nowMs()); }

    std::string lost() const override {
        if (!dead_.load(std::memory_order_acquire)) return {};
        return "the ALSA device stopped playing: " + deadWhy_;
    }

    void onEvent(const SpeakerEvent& e) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!finishing_) inbox_.push_back(e);
    }

    void finish(double endMs) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (finishing_) return;
            finishing_ = true;
            endMs_ = endMs;
        }
        wake_.notify_one();
        thread_.join();
        lib_.close(pcm_);
        pcm_ = nullptr;
    }

private:
    void run() {
        std::vector<SpeakerEvent> events;
        auto next = std::chrono::steady_clock::now();
        double endMs = 0;
        fill();
        for (;;) {
            bool last;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait_until(lock, next, [this] { return finishing_; });
                events.swap(inbox_);
                last = finishing_;
                endMs = endMs_;
            }
            for (const auto& e : events) renderer_.add(e);
            events.clear();
            if (last) break;
            auto limit = static_cast<int64_t>(std::floor((clock_.nowMs() - kRenderDelayMs) * kFramesPerMs));
            if (limit - renderer_.position() > kMaxBehindMs * kFramesPerMs) renderer_.skipTo(limit);
            if (limit > renderer_.position()) play(static_cast<size_t>(limit - renderer_.position()), true);
            next += kTick;
            auto now = std::chrono::steady_clock::now();
            if (next < now) next = now + kTick;
        }
        // The rest of the run, and the fade of whatever still sounds, then a short drain.
        auto end = static_cast<int64_t>(std::ceil(endMs * kFramesPerMs));
        if (end > renderer_.position()) play(static_cast<size_t>(end - renderer_.position()), false);
        for (int i = 0; i < kMaxTailMs && !renderer_.quiet() && !dead_; ++i) play(static_cast<size_t>(kFramesPerMs), false);
        if (dead_) return;
        lib_.drain(pcm_);  // non-blocking: starts the drain
        for (double waited = 0; waited < kMaxDrainMs; waited += 5) {
            snd_pcm_sframes_t d = 0;
            if (lib_.delay(pcm_, &d) < 0 || d <= 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Renders n frames and queues them, keeping the device's queue near its target.
    void play(size_t n, bool steer) {
        buf_.resize(n);
        renderer_.render(buf_.data(), n);
        if (dead_) return;
        size_t from = 0;
        snd_pcm_sframes_t d = 0;
        // A device whose clock runs apart from the platform's shows it in its queue: drop or pad to
        // bring the queue back. One that reports an empty queue after a write keeps no time of its
        // own (a null or file device) and is paced by the platform clock alone.
        if (steer && lib_.delay(pcm_, &d) == 0 && d > 0) {
            if (d > high_) {
                from = std::min(n, static_cast<size_t>(d - queue_));
            } else if (d < low_) {
                int16_t hold = n ? buf_.front() : last_;
                buf_.insert(buf_.begin(), static_cast<size_t>(queue_ - d), hold);
            }
        }
        write(buf_.data() + from, buf_.size() - from);
        if (!buf_.empty()) last_ = buf_.back();
    }

    void write(const int16_t* data, size_t n) {
        int idle = 0;
        while (n > 0 && !dead_) {
            snd_pcm_sframes_t r = lib_.writei(pcm_, data, n);
            if (r > 0) {
                data += r;
                n -= static_cast<size_t>(r);
                continue;
            }
            if (r == 0 || r == -EAGAIN) {
                // The device's buffer is full: it plays slower than we write. What does not fit is let go.
                if (++idle > 2) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // An underrun (or a suspend): recover, and queue the target amount again before going on.
            if (int rc = lib_.recover(pcm_, static_cast<int>(r), 1); rc < 0) {
                die(rc);  // the device is gone; the run goes on silently
                return;
            }
            fill();
        }
    }

    // The reason is written before the flag is raised, so whoever sees the flag reads it whole.
    void die(int rc) {
        if (dead_.load(std::memory_order_relaxed)) return;
        deadWhy_ = lib_.strerror(rc);
        dead_.store(true, std::memory_order_release);
    }

    // Queues silence up to the target and starts the stream.
    void fill() {
        std::vector<int16_t> silence(static_cast<size_t>(queue_), last_);
        const int16_t* p = silence.data();
        size_t n = silence.size();
        for (int tries = 0; n > 0 && tries < 4; ++tries) {
            snd_pcm_sframes_t r = lib_.writei(pcm_, p, n);
            if (r < 0) {
                if (r == -EAGAIN) continue;
                if (int rc = lib_.recover(pcm_, static_cast<int>(r), 1); rc >= 0) continue;
                else die(rc);
                return;
            }
            p += r;
            n -= static_cast<size_t>(r);
        }
        lib_.start(pcm_);
    }

    const AlsaLib& lib_;
    snd_pcm_t* pcm_;
    Clock& clock_;
    SpeakerRenderer renderer_;  // the writer thread's alone
    std::vector<int16_t> buf_;
    long queue_ = 0, low_ = 0, high_ = 0;
    int16_t last_ = 0;
    std::atomic<bool> dead_{false};
    std::string deadWhy_;  // written once, before dead_

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<SpeakerEvent> inbox_;
    bool finishing_ = false;
    double endMs_ = 0;
    std::thread thread_;
};

}  // namespace

Expected<std::unique_ptr<SoundSink>> makeAlsaSink(const std::string& device, Clock& clock, bool required) {
    auto fail = [&](const std::string& why) -> Expected<std::unique_ptr<SoundSink>> {
        if (required) return unexpected(why);
        return std::unique_ptr<SoundSink>();
    };
    if (clock.isVirtual()) return fail("ALSA playback needs the real clock (VEX_CLOCK=real)");
    const Expected<AlsaLib>& loaded = alsaLib();
    if (!loaded) return fail(loaded.error());
    const AlsaLib& lib = *loaded;
    snd_pcm_t* pcm = nullptr;
    int rc = lib.open(&pcm, device.c_str(), kStreamPlayback, kOpenNonblock);
    if (rc < 0) return fail("cannot open ALSA device '" + escapedForMessage(device) + "': " + lib.strerror(rc));
    rc = lib.setParams(pcm, kFormatS16LE, kAccessRwInterleaved, 1, kAudioRate, 1, kBufferUs);
    snd_pcm_uframes_t buffer = 0, period = 0;
    if (rc >= 0) rc = lib.getParams(pcm, &buffer, &period);
    if (rc < 0) {
        lib.close(pcm);
        return fail("ALSA device '" + escapedForMessage(device) + "' does not take 48 kHz 16-bit mono: " + lib.strerror(rc));
    }
    if (buffer == 0) buffer = static_cast<snd_pcm_uframes_t>(kBufferMs * kFramesPerMs);
    return std::make_unique<AlsaSink>(lib, pcm, clock, buffer, period);
}

}  // namespace vex
