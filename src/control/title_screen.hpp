#pragma once
// The animated title screen that opens MENU mode.
#include <array>
#include <string_view>
#include <utility>

namespace vex {

struct Annunciator;

// Draws, speaks and plays the title, then rewrites the "Please Press Enter" prompt in random colours
// until a key is waiting. The key is left in the buffer for the caller.
void showTitleScreen(Annunciator& a);

// The art, for checks: the logo's eight lines (rows 3 to 10 from column 15, CP437 block 219 and
// spaces), the shading pairs as (column, row), and the three rows of the ANNUNCIATOR banner.
const std::array<std::string_view, 8>& titleLogo();
const std::array<std::pair<int, int>, 33>& titleShadingPairs();
const std::array<std::string_view, 3>& titleBanner();

}  // namespace vex
