/*
 * Provides sound sink factories that return null: WAV sets an error each time, ALSA only when
 * required, otherwise leaving it unchanged.
 */
#include "platform/audio.hpp"

namespace vex {

std::unique_ptr<SoundSink> makeWavSink(const std::string& path, std::string& error) {
    error = "WAV output is not available yet (" + path + ")";
    return nullptr;
}

std::unique_ptr<SoundSink> makeAlsaSink(const std::string&, Clock&, bool required, std::string& error) {
    if (required) error = "ALSA output is not available";
    return nullptr;
}

}  // namespace vex
