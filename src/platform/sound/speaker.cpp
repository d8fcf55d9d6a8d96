/*
 * Stamps each speaker action with the platform clock's time and passes it at once to each sink, in
 * the order the sinks were added. Sample and PCM runs share one path that sends the event, moves
 * the clock past the run and then restores a tone that was on. The text log is one such sink: it
 * formats each event as a line and keeps its first error until the end. Finishing the speaker
 * closes the sinks and gathers their failures, so it has to come after the last sound.
 */
#include "platform/sound/speaker.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/clock.hpp"
#include "platform/cp437.hpp"

namespace vex {

void Speaker::emit(const SpeakerEvent& e) {
    ++eventCount_;
    for (auto& s : sinks_) s->onEvent(e);
}

void Speaker::tone(int hz) {
    // The timer's divisor has 16 bits: 1193182 / 18 is about 66288, past 65535, while 19 Hz gives
    // about 62799. A refused tone sends no event and leaves an earlier one sounding.
    if (hz <= 18) return;
    on_ = true;
    hz_ = hz;
    SpeakerEvent e;
    e.kind = SpeakerEvent::Kind::tone;
    e.ms = clock_.nowMs();
    e.hz = hz;
    emit(e);
}

void Speaker::off() {
    // The frequency stays in hz_, so only on_ tells whether a tone is sounding.
    on_ = false;
    SpeakerEvent e;
    e.kind = SpeakerEvent::Kind::off;
    e.ms = clock_.nowMs();
    emit(e);
}

void Speaker::playSamples(std::vector<uint8_t> bits, double periodMs) {
    if (bits.empty()) return;
    SpeakerEvent e;
    e.kind = SpeakerEvent::Kind::samples;
    e.ms = clock_.nowMs();
    e.periodMs = periodMs;
    // Copies of the event share this one read-only buffer, so a sink can keep it after the call
    // returns.
    e.bits = std::make_shared<const std::vector<uint8_t>>(std::move(bits));
    playRun(e);
}

void Speaker::playPcm(std::shared_ptr<const std::vector<int16_t>> pcm) {
    if (!pcm || pcm->empty()) return;
    SpeakerEvent e;
    e.kind = SpeakerEvent::Kind::pcm;
    e.ms = clock_.nowMs();
    e.pcm = std::move(pcm);
    playRun(e);
}

void Speaker::playRun(const SpeakerEvent& e) {
    emit(e);
    // Time must move before the tone resumes, or its stamp would fall at the run's start: 480 PCM
    // samples put it 10 ms later.
    clock_.spend(e.durationMs());
    if (on_) {  // the remembered port value comes back: the tone resumes
        SpeakerEvent t;
        t.kind = SpeakerEvent::Kind::tone;
        t.ms = clock_.nowMs();
        t.hz = hz_;
        emit(t);
    }
}

std::string Speaker::deviceLost() const {
    for (const auto& s : sinks_) {
        std::string why = s->lost();
        if (!why.empty()) return why;
    }
    return {};
}

std::vector<std::string> Speaker::finish() {
    // Read once, so every sink ends at the same time.
    double end = clock_.nowMs();
    std::vector<std::string> failures;
    for (auto& s : sinks_) {
        s->finish(end);
        if (std::string why = s->failure(); !why.empty()) failures.push_back(why);
    }
    return failures;
}

std::string formatLogLine(const SpeakerEvent& e) {
    char buf[96];
    switch (e.kind) {
        case SpeakerEvent::Kind::tone: std::snprintf(buf, sizeof buf, "%.3f tone %d", e.ms, e.hz); break;
        case SpeakerEvent::Kind::off: std::snprintf(buf, sizeof buf, "%.3f off", e.ms); break;
        case SpeakerEvent::Kind::samples:
            std::snprintf(buf, sizeof buf, "%.3f samples %zu %.3f", e.ms, e.bits ? e.bits->size() : 0, e.durationMs());
            break;
        case SpeakerEvent::Kind::pcm:
            std::snprintf(buf, sizeof buf, "%.3f pcm %zu %.3f", e.ms, e.pcm ? e.pcm->size() : 0, e.durationMs());
            break;
    }
    // Whole milliseconds print without a fraction, so logs read as the system's own numbers.
    std::string s = buf;
    // Shortens only the first number with a dot: "12.500 tone 440" becomes "12.5 tone 440".
    // Without a dot the text returns untouched, which keeps the zeros of a whole number such as
    // 100.
    auto trim = [](std::string t) {
        auto dot = t.find('.');
        if (dot == std::string::npos) return t;
        auto end = t.find(' ', dot);
        std::string num = t.substr(0, end);
        while (!num.empty() && num.back() == '0') num.pop_back();
        if (!num.empty() && num.back() == '.') num.pop_back();
        return num + (end == std::string::npos ? "" : t.substr(end));
    };
    s = trim(s);
    // The duration is a second fraction, which the first pass leaves alone: "5 samples 80 10.000"
    // becomes "5 samples 80 10".
    if (e.kind == SpeakerEvent::Kind::samples || e.kind == SpeakerEvent::Kind::pcm) {
        auto last = s.rfind(' ');
        s = s.substr(0, last + 1) + trim(s.substr(last + 1));
    }
    return s;
}

namespace {

class LogSink final : public SoundSink {
public:
    LogSink(FILE* f, std::string path) : f_(f), path_(std::move(path)) {}
    ~LogSink() override { if (f_) std::fclose(f_); }
    void onEvent(const SpeakerEvent& e) override {
        // Stopping at the first error keeps its cause from being overwritten.
        if (!f_ || !error_.empty()) return;
        std::string line = formatLogLine(e);
        if (std::fprintf(f_, "%s\n", line.c_str()) < 0) error_ = std::strerror(errno);
    }
    void finish(double) override {
        if (!f_) return;
        // A full disk often shows only here, when the buffer goes out or the file is closed.
        if (std::fflush(f_) != 0 && error_.empty()) error_ = std::strerror(errno);
        if (std::ferror(f_) && error_.empty()) error_ = "write error";
        if (std::fclose(f_) != 0 && error_.empty()) error_ = std::strerror(errno);
        // Null marks the file closed, so neither the destructor nor a second finish closes it
        // again.
        f_ = nullptr;
    }
    std::string failure() const override {
        return error_.empty() ? std::string() : "cannot write the speaker log " + escapedForMessage(path_) + ": " + error_;
    }

private:
    FILE* f_;
    std::string path_;
    std::string error_;
};

}  // namespace

Expected<std::unique_ptr<SoundSink>> makeLogSink(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return unexpected("cannot write the speaker log " + escapedForMessage(path) + ": " + std::strerror(errno));
    return std::make_unique<LogSink>(f, path);
}

}  // namespace vex
