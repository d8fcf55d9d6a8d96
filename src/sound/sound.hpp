#pragma once
// The sound subsystem's own state: the devices it plays on, the music player's settings, its note
// table, the speech timing and the clear voice.
#include <array>
#include <cstdint>
#include <memory>

#include "platform/clock.hpp"
#include "platform/sound/speaker.hpp"
#include "platform/terminal/keyboard.hpp"

namespace vex {

struct ClearVoice;

struct TuneState {
    int octave = 3;
    int defaultLength = 4;
    int tempo = 120;
    int articulation = 7;
};

struct SpeechTiming {
    uint16_t bitDelay = 1;
    uint16_t bitStep = 8;
};

struct Sound {
    // Builds the note table; the tune starts at its defaults.
    Sound(Speaker& speaker, Keyboard& keyboard, Clock& clock);

    Speaker& speaker;
    Keyboard& keyboard;  // a tune looks for Ctrl-C between its notes
    Clock& clock;

    TuneState tune;
    std::array<uint16_t, 121> noteTable{};  // entries 1 to 120
    SpeechTiming speech;
    std::shared_ptr<ClearVoice> clearVoice;  // VEX_VOICE=clear with its engine; null: the one-bit voice
};

}  // namespace vex
