#pragma once
// The clear voice's engine: libespeak-ng, speaking plain text into PCM at the output rate.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/expected.hpp"

namespace vex {

class SpeechEngine {
public:
    static constexpr const char* kVoice = "en-us";
    static constexpr int kRate = 150;  // words a minute: a little slower than the engine's 175, for a room

    // The engine of the process (it lives as long as the library's own state), started on the first
    // call; a failure when its data is not installed (the same on every later call).
    static Expected<SpeechEngine*> start();

    // `utf8` spoken as plain words: no markup, no phoneme input. 48 kHz 16-bit mono, the silence the
    // engine leaves before and after the words cut off; empty when nothing in it is spoken.
    std::vector<int16_t> say(const std::string& utf8);

private:
    SpeechEngine() = default;
    std::mutex mutex_;  // the library keeps one synthesis state for the process
    std::map<std::string, std::vector<int16_t>> said_;
    int rate_ = 22050;
};

// Band-limited change of rate of 16-bit mono sound (windowed sinc), for the engine's 22.05 kHz.
std::vector<int16_t> resampled(const std::vector<int16_t>& in, int fromRate, int toRate);

}  // namespace vex
