/*
 * Plays fixed sound patterns on the PC speaker by stepping through frequencies and holding each
 * for some milliseconds. playSoundStyle picks one of five effects by number, while the cues have
 * no style number. Each pattern runs to its end before the call returns, paced by the clock's
 * delay, and leaves the speaker off.
 */
#include "sound/effects.hpp"

#include <cmath>

#include "state/annunciator.hpp"

namespace vex {
namespace {

// Leaves the tone sounding on return, so successive tones join without a gap and the caller must
// switch the speaker off.
void toneFor(Annunciator& a, int hz, int ms) {
    a.speaker.tone(hz);
    a.clock.delay(ms);
}

}  // namespace

void playSoundStyle(Annunciator& a, int style) {
    switch (style) {
        case 1: drillEffect(a); break;
        case 2: conLowEffect(a); break;
        case 3: extraEffect(a); break;
        case 4: machEffect(a); break;
        case 5: havicEffect(a); break;
        default: break;
    }
}

void drillEffect(Annunciator& a) {
    for (int rep = 0; rep < 20; ++rep)
        for (int f = 5700; f < 16000; f += 1500) {
            toneFor(a, f, 5);
            a.speaker.off();
        }
    a.clock.delay(300);
}

void conLowEffect(Annunciator& a) {
    for (int f = 37; f <= 100; ++f) toneFor(a, f, 6);
    a.speaker.off();
}

void extraEffect(Annunciator& a) {
    for (int sweep = 0; sweep < 5; ++sweep)
        for (int f = 300; f < 1800; f += 150) toneFor(a, f, 8);
    a.speaker.off();
}

void machEffect(Annunciator& a) {
    for (int f = 400; f >= 110; f -= 10) {
        // Each step plays f and two lower tones in turn: at f = 400 they are 400, 237 and 170 Hz.
        toneFor(a, f, 3);
        toneFor(a, static_cast<int>(std::lround(f / 2.0 + 37)), 3);
        toneFor(a, static_cast<int>(std::lround(f / 3.0 + 37)), 3);
    }
    a.speaker.off();
}

void havicEffect(Annunciator& a) {
    for (int f = 12000; f >= 1500; f -= 100) toneFor(a, f, 6);
    a.speaker.off();
}

void buzzCue(Annunciator& a) {
    for (int i = 0; i < 2; ++i) {
        toneFor(a, 50, 100);
        a.speaker.off();
        a.clock.delay(50);
    }
}

void hiLoCue(Annunciator& a) {
    for (int i = 0; i < 2; ++i) {
        toneFor(a, 1000, 100);
        toneFor(a, 500, 50);
        a.speaker.off();
    }
}

void warbleCue(Annunciator& a) {
    for (int i = 0; i < 3; ++i) {
        toneFor(a, 700, 50);
        toneFor(a, 400, 50);
    }
    a.speaker.off();
}

void beepCue(Annunciator& a) {
    for (int i = 0; i < 4; ++i) toneFor(a, 900, 50);
    a.speaker.off();
}

}  // namespace vex
