#pragma once
// A panel without sound says so: the note in the ERR/OPTION field, one message to the system log, and
// one line on stderr (said at start by the platform; for a device lost during the run, here).

namespace vex {

struct Annunciator;

inline constexpr const char* kNoSoundNote = "NO SOUND DEVICE ";

// As monitoring starts: the note, when no sound device opened at start.
void noteSoundDevice(Annunciator& a);
// Every pass: a device lost during the run is noted once, as at start.
void watchSoundDevice(Annunciator& a);
// After the saved board is put back (X): the note again, once it has been shown.
void showSoundNote(Annunciator& a);

}  // namespace vex
