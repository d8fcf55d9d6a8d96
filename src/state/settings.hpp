#pragma once
// The seven options and SETUP.DAT, and the switches derived from them for a run.
#include <cstdint>

#include "platform/cp437.hpp"

namespace vex {

struct Annunciator;
struct Settings;

void applyDefaultSettings(Annunciator& a);
// Writes SETUP.DAT and starts an empty EVENT.DAT, the old log kept in EVENT.BAK first. SETUP.DAT is
// replaced whole or not at all. An old log that cannot be kept in EVENT.BAK is left whole and
// unemptied, and the settings are saved all the same: a backup is never a reason to lose them.
enum class SaveResult { saved, notSaved, savedLogKept };
SaveResult saveSettings(Annunciator& a);
void deriveRunSwitches(Annunciator& a);
void recomputeRecorderMode(Annunciator& a);
void applyDemoOverrides(Annunciator& a);

// The file's text for a settings record: seven decimal lines, CR LF.
Text settingsFileText(const Settings& s);
// The option field at SETUP.DAT line i (0 to 6).
int16_t* settingsField(Settings& s, int i);

}  // namespace vex
