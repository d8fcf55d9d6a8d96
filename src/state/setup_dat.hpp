#pragma once
// SETUP.DAT: the seven options, one decimal number a line in a fixed order, read leniently and
// replaced whole; a save also starts an empty EVENT.DAT.
#include <cstdint>

#include "platform/cp437.hpp"

namespace vex {

struct Annunciator;
class Files;
struct Settings;

// Reads the seven fields from SETUP.DAT: a missing or invalid number reads as 0, anything after a
// number on its line is ignored. Returns 0, or the DOS result of an open that failed (the settings
// then as they were).
int readSetupDat(Files& files, Settings& settings);

// Writes SETUP.DAT and starts an empty EVENT.DAT, the old log kept in EVENT.BAK first. SETUP.DAT is
// replaced whole or not at all. An old log that cannot be kept in EVENT.BAK is left whole and
// unemptied, and the settings are saved all the same: a backup is never a reason to lose them.
enum class SaveResult { saved, notSaved, savedLogKept };
SaveResult saveSettings(Annunciator& a);

// The file's text for a settings record: seven decimal lines, CR LF.
Text settingsFileText(const Settings& s);
// The option field at SETUP.DAT line i (0 to 6).
int16_t* settingsField(Settings& s, int i);

}  // namespace vex
