#pragma once
// The monitor screen's static parts: background, board box, initial cells, banner, command bar, key box.

namespace vex {

struct Annunciator;

void drawBoard(Annunciator& a);
void drawCommandBar(Annunciator& a);

}  // namespace vex
