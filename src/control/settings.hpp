#pragma once
// Reading SETUP.DAT at the start of a monitoring run.

namespace vex {

struct Annunciator;

// Reads SETUP.DAT; when it cannot be opened, shows the notice window and takes the defaults.
void loadSettings(Annunciator& a);

}  // namespace vex
