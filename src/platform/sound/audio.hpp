#pragma once
// Sound outputs that render the speaker timeline to audio.
#include <memory>
#include <string>

#include "platform/sound/speaker.hpp"

namespace vex {

class Clock;

constexpr int kAudioRate = 48000;

// A WAV file (48 kHz, 16-bit mono) of the whole run; null with `error` when the path cannot be written.
std::unique_ptr<SoundSink> makeWavSink(const std::string& path, std::string& error);
// Real-time playback through ALSA, loaded at run time. Null when libasound or the device is not
// there: with `required` false that is no error (auto), else `error` says why.
std::unique_ptr<SoundSink> makeAlsaSink(const std::string& device, Clock& clock, bool required, std::string& error);

}  // namespace vex
