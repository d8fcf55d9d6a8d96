#pragma once
// The operator's single-key commands while the board is monitored.

namespace vex {

struct Annunciator;

// Reads one waiting key into lastKey, carries out its command, then flushes the keyboard.
void handleOperatorKey(Annunciator& a);
// Carries out the command of lastKey.
void actOnOperatorKey(Annunciator& a);
// The keys a site link left (a remote acknowledge or reset), each carried out as the board's own key.
void takeSiteCommands(Annunciator& a);
// Whether a key is waiting, for the loops that take every key already typed. On the real clock the
// look waits for no more, so what the keys did is painted the moment they are taken; on virtual time
// it keeps its millisecond, which costs nothing and is where scripted keys land.
bool keyWaiting(Annunciator& a);

}  // namespace vex
