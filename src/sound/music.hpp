#pragma once
// The music string player: note letters, lengths, dots and the L, M, O, P, T commands.
#include "platform/cp437.hpp"

namespace vex {

struct Sound;

void buildNoteTable(Sound& sound);
void playTune(Sound& sound, const Text& music);
void errorTune(Sound& sound);

}  // namespace vex
