#pragma once
// The eight point legends and LEGEND.DAT.
#include <array>

#include "platform/cp437.hpp"

namespace vex {

struct Annunciator;

const std::array<Text, 9>& defaultLegends();  // 1 to 8
// Fills the legends from LEGEND.DAT (or the defaults, after a notice) and writes them on the board.
void loadLegends(Annunciator& a);

}  // namespace vex
