#include "state/annunciator.hpp"

#include "sound/music.hpp"

namespace vex {
namespace {

constexpr CellPosition kCellPositions[9] = {
    {}, {10, 8, 16}, {10, 10, 16}, {10, 12, 16}, {10, 14, 16}, {48, 8, 54}, {48, 10, 54}, {48, 12, 54}, {48, 14, 54},
};
const char* const kNumberWords[9] = {"", "Wh-UH-N", "T-OO", "Th-R-EE", "F-OH-R", "F-ah-EE-V", "S-IH-K-S", "S-EH-V-EH-N",
                                     "A-EE-T"};

}  // namespace

Annunciator::Annunciator(Platform& platform)
    : pf(platform),
      screen(*platform.screen),
      windows(*platform.windows),
      keyboard(*platform.keyboard),
      speaker(*platform.speaker),
      clock(*platform.clock) {
    for (int i = 1; i <= 8; ++i) {
        point(i).position = kCellPositions[i];
        point(i).numberWord = kNumberWords[i];
    }
    buildNoteTable(*this);
}

}  // namespace vex
