#pragma once
// The PC speaker as a timeline of level changes on the platform clock. The system sets tones through
// the interval timer and switches the data bit itself for speech; sinks render the timeline.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/expected.hpp"

namespace vex {

class Clock;

struct SpeakerEvent {
    enum class Kind : uint8_t { tone, off, samples, pcm };
    Kind kind = Kind::off;
    double ms = 0;         // platform time of the event
    int hz = 0;            // tone
    // samples: one byte per sample (0 or 1), each held for periodMs, starting at `ms`
    std::shared_ptr<const std::vector<uint8_t>> bits;
    double periodMs = 0;
    // pcm: a recorded word at the output rate (48 kHz, 16-bit), the tone gate and data bit held off
    std::shared_ptr<const std::vector<int16_t>> pcm;
    static constexpr double kPcmPerMs = 48.0;
    double durationMs() const {
        if (kind == Kind::samples && bits) return periodMs * bits->size();
        if (kind == Kind::pcm && pcm) return pcm->size() / kPcmPerMs;
        return 0;
    }
};

// A renderer of the speaker timeline: real-time audio, a WAV file, a text log, a list in memory.
class SoundSink {
public:
    virtual ~SoundSink() = default;
    virtual void onEvent(const SpeakerEvent& e) = 0;
    // Called at the end of the run with the platform time then: flush and close.
    virtual void finish(double endMs) { (void)endMs; }
    // After finish: why the output is incomplete (a write or close failed), empty when it is whole.
    virtual std::string failure() const { return {}; }
    // A real-time output whose device went away during the run (the run goes on silently): why.
    // Empty while it plays; may be asked from the program's thread while the sink's own runs.
    virtual std::string lost() const { return {}; }
};

class Speaker {
public:
    // The cost of one write of the system control port and of one busy-loop turn of the speech
    // player, in platform time; chosen so that calibration lands at bitStep 1 and ~121 ms a phoneme.
    static constexpr double kPortWriteUs = 1.0;
    static constexpr double kLoopTurnUs = 1.5;

    explicit Speaker(Clock& clock) : clock_(clock) {}

    void addSink(std::unique_ptr<SoundSink> sink) { sinks_.push_back(std::move(sink)); }
    // Tone at hz through the timer; 18 Hz or less changes nothing (the divisor would not fit).
    void tone(int hz);
    void off();
    // Switches the data bit per sample, each sample held `periodMs`, the tone gate held off; the
    // platform time moves on by the run's length and a tone that was on sounds again afterwards.
    void playSamples(std::vector<uint8_t> bits, double periodMs);
    // Plays a word recorded at the output rate the same way: to its end, the tone resumed after it.
    void playPcm(std::shared_ptr<const std::vector<int16_t>> pcm);

    bool sounding() const { return on_; }
    int frequency() const { return hz_; }
    // Events sent so far: a loop that sees it unchanged played nothing.
    uint64_t eventCount() const { return eventCount_; }
    // Why a real-time output stopped playing during the run; empty while every one plays.
    std::string deviceLost() const;
    // Finishes every output; returns one line for each that could not be written whole.
    std::vector<std::string> finish();

private:
    void emit(const SpeakerEvent& e);
    void playRun(const SpeakerEvent& e);
    Clock& clock_;
    std::vector<std::unique_ptr<SoundSink>> sinks_;
    bool on_ = false;
    int hz_ = 0;
    uint64_t eventCount_ = 0;
};

// Keeps every event in memory, for tests and checks.
class EventListSink final : public SoundSink {
public:
    explicit EventListSink(std::shared_ptr<std::vector<SpeakerEvent>> out) : out_(std::move(out)) {}
    void onEvent(const SpeakerEvent& e) override { out_->push_back(e); }

private:
    std::shared_ptr<std::vector<SpeakerEvent>> out_;
};

// One line per event: "MS tone HZ", "MS off", "MS samples N DURATION_MS", "MS pcm N DURATION_MS".
Expected<std::unique_ptr<SoundSink>> makeLogSink(const std::string& path);
std::string formatLogLine(const SpeakerEvent& e);

}  // namespace vex
