#pragma once
// ALARM mode: the eight points read from the four one-shot timers of the game port.
#include <cstdint>

#include "platform/ports/ioset_dat.hpp"
#include "platform/ports/one_shots.hpp"

namespace vex {

struct Annunciator;

// The one-shots of the run's own game port.
uint16_t timeOneShot(Annunciator& a, uint8_t mask);
GamePortCounts readGamePort(Annunciator& a);
// The line-input error on the clock bar, for the channels in line fault: a sum above 400 or a timer
// that never dropped.
void showLineInputError(Annunciator& a, bool faultA, bool faultB);

// Channel 0 (A) or 1 (B): a line fault begins in the first pass that shows its letter and ends in the
// first pass that decides its points again; each beginning and end is recorded once.
void trackLineFault(Annunciator& a, int channel, bool letterShown, bool decided);

// Loads IOSET.DAT and polls until quitRequested is set; returns at once when the file is missing.
void monitorAlarmMode(Annunciator& a);
// The start of monitorAlarmMode: cue, IOSET.DAT, the armed flags. False when the file is missing.
bool startAlarmMode(Annunciator& a);
// One pass of the loop (for tests and benchmarks).
void alarmPass(Annunciator& a);

}  // namespace vex
