#pragma once
// The music string player: note letters, lengths, dots and the L, M, O, P, T commands.
#include "platform/cp437.hpp"

namespace vex {

struct Annunciator;

void buildNoteTable(Annunciator& a);
void playTune(Annunciator& a, const Text& music);
void errorTune(Annunciator& a);

}  // namespace vex
