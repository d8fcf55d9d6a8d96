#pragma once
// MENU mode: the title, the set-up menu and the prompts that may go on into DEMO or ALARM.

namespace vex {

struct Annunciator;

// Leaves `runMode` at "DEMO" or "ALARM" when the prompts chose one, else at "MENU".
void runMenuFlow(Annunciator& a);

}  // namespace vex
