#pragma once
// The one-key set-up menu of MENU mode, its How-To page and the save that ends it.

namespace vex {

struct Annunciator;

// Draws the menu, keeps it in screen slot 2, and handles keys until the settings have been saved.
void runSetupMenu(Annunciator& a);
void drawSetupMenu(Annunciator& a);
void showHowTo(Annunciator& a);

}  // namespace vex
