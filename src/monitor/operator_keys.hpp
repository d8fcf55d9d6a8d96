#pragma once
// The operator's single-key commands while the board is monitored, and the keyboard flush.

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
// Discards every keystroke waiting in the BIOS buffer.
void flushKeyboard(Annunciator& a);
// A wait for Enter: one line is read and discarded. Its echo stays inside the window that asks, from
// the cursor to the window's right edge; with the cursor elsewhere nothing is echoed.
void waitForEnter(Annunciator& a);
// A wait before monitoring begins (a notice, a printer window, the ready window): waitForEnter, or,
// with VEX_UNATTENDED, a key or the end of its seconds, whichever comes first, with the seconds left
// counting down in the bottom edge of the window that asks.
void waitToGoOn(Annunciator& a);

}  // namespace vex
