/*
 * Plays fixed sweeps and short cues on the PC speaker, each a run of tones timed by the sound's
 * clock. The sweeps can be picked by number through playSoundStyle; the cues have no number there.
 * All of them are built on toneFor and end with the speaker off.
 */
#include "sound/effects.hpp"

#include <cmath>

#include "sound/sound.hpp"

namespace vex {
namespace {

// Leaves the speaker sounding, so consecutive calls join without a gap and the caller has to
// finish with off().
void toneFor(Sound& sound, int hz, int ms) {
    sound.speaker.tone(hz);
    sound.clock.delay(ms);
}

}  // namespace

void playSoundStyle(Sound& sound, int style) {
    switch (style) {
        case 1: drillEffect(sound); break;
        case 2: conLowEffect(sound); break;
        case 3: extraEffect(sound); break;
        case 4: machEffect(sound); break;
        case 5: havicEffect(sound); break;
        default: break;
    }
}

void drillEffect(Sound& sound) {
    // Seven pitches a round, 5700 to 14700 Hz at 5 ms each, so 20 rounds take 700 ms.
    for (int rep = 0; rep < 20; ++rep)
        for (int f = 5700; f < 16000; f += 1500) {
            toneFor(sound, f, 5);
            sound.speaker.off();
        }
    sound.clock.delay(300);
}

void conLowEffect(Sound& sound) {
    for (int f = 37; f <= 100; ++f) toneFor(sound, f, 6);
    sound.speaker.off();
}

void extraEffect(Sound& sound) {
    for (int sweep = 0; sweep < 5; ++sweep)
        for (int f = 300; f < 1800; f += 150) toneFor(sound, f, 8);
    sound.speaker.off();
}

void machEffect(Sound& sound) {
    // Three falling pitches take turns: 400, 237 and 170 Hz at the first step, 110, 92 and 74 at
    // the last.
    for (int f = 400; f >= 110; f -= 10) {
        toneFor(sound, f, 3);
        toneFor(sound, static_cast<int>(std::lround(f / 2.0 + 37)), 3);
        toneFor(sound, static_cast<int>(std::lround(f / 3.0 + 37)), 3);
    }
    sound.speaker.off();
}

void havicEffect(Sound& sound) {
    for (int f = 12000; f >= 1500; f -= 100) toneFor(sound, f, 6);
    sound.speaker.off();
}

void buzzCue(Sound& sound) {
    for (int i = 0; i < 2; ++i) {
        toneFor(sound, 50, 100);
        sound.speaker.off();
        sound.clock.delay(50);
    }
}

void hiLoCue(Sound& sound) {
    for (int i = 0; i < 2; ++i) {
        toneFor(sound, 1000, 100);
        toneFor(sound, 500, 50);
        sound.speaker.off();
    }
}

void warbleCue(Sound& sound) {
    for (int i = 0; i < 3; ++i) {
        toneFor(sound, 700, 50);
        toneFor(sound, 400, 50);
    }
    sound.speaker.off();
}

void beepCue(Sound& sound) {
    for (int i = 0; i < 4; ++i) toneFor(sound, 900, 50);
    sound.speaker.off();
}

}  // namespace vex
