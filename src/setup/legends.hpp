#pragma once
// The eight point legends: loaded for a run, typed in the set-up menu.
#include <array>

#include "platform/cp437.hpp"

namespace vex {

struct Annunciator;

const std::array<Text, 9>& defaultLegends();  // 1 to 8
// Fills the legends from LEGEND.DAT (or the defaults, after a notice) and writes them on the board.
void loadLegends(Annunciator& a);
// Asks for eight new legends and saves them in LEGEND.DAT; the legends in memory stay as they are.
// The old file is replaced only by a complete new one; when it cannot be written, the disk-error
// screen says so and nothing is lost.
void editLegends(Annunciator& a);
void legendPrompt(Annunciator& a);

}  // namespace vex
