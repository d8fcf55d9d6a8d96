#pragma once
// The seven options and SETUP.DAT, and the switches derived from them for a run.
#include "platform/cp437.hpp"

namespace vex {

struct Annunciator;
struct Settings;

// Reads SETUP.DAT; when it cannot be opened, shows the notice window and takes the defaults.
void loadSettings(Annunciator& a);
void applyDefaultSettings(Annunciator& a);
// Writes SETUP.DAT and starts an empty EVENT.DAT; false when SETUP.DAT could not be written.
bool saveSettings(Annunciator& a);
void deriveRunSwitches(Annunciator& a);
void recomputeRecorderMode(Annunciator& a);
void applyDemoOverrides(Annunciator& a);

// The file's text for a settings record: seven decimal lines, CR LF.
Text settingsFileText(const Settings& s);

}  // namespace vex
