#pragma once
// The closing screen of every run the operator ends, and the prompts that end MENU mode.

namespace vex {

struct Annunciator;

void showExitScreen(Annunciator& a);
void askNextMode(Annunciator& a);

}  // namespace vex
