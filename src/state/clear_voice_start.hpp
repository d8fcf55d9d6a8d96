#pragma once
// The run's clear voice: the sound subsystem's, started with the platform's engine and settings.

namespace vex {

struct Annunciator;

// VEX_VOICE=clear: the vocabulary synthesised with the platform's engine (none: the one-bit voice).
void startClearVoice(Annunciator& a);
// The eight legends now loaded, synthesised before an alarm's painting needs them.
void prepareLegendSpeech(Annunciator& a);

}  // namespace vex
