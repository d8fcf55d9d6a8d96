#pragma once
// Sound outputs that render the speaker timeline to audio.
#include <memory>
#include <string>

#include "platform/expected.hpp"
#include "platform/sound/speaker.hpp"

namespace vex {

class Clock;

constexpr int kAudioRate = 48000;

// A WAV file (48 kHz, 16-bit mono) of the whole run; a failure when the path cannot be written.
Expected<std::unique_ptr<SoundSink>> makeWavSink(const std::string& path);
// Real-time playback through ALSA, loaded at run time. When libasound or the device is not there:
// with `required` false no sink and no error (auto), else a failure saying why.
Expected<std::unique_ptr<SoundSink>> makeAlsaSink(const std::string& device, Clock& clock, bool required);

}  // namespace vex
