#pragma once
// The waits for the operator that the set-up screens and the monitor share, and the keyboard flush.

namespace vex {

struct Annunciator;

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
