#pragma once
// The terminal backend: renders the Screen model with ncursesw (CP437 glyphs, 16 colours, blink drawn
// by the renderer, only changed cells sent) and decodes terminal input into PC keystrokes.
#include <memory>
#include <string>

#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/expected.hpp"
#include "platform/terminal/keyboard.hpp"
#include "platform/terminal/screen.hpp"

namespace vex {

// A terminal on `fd` smaller than the board is asked to grow to at least 80x25 (the window-size
// request xterm-compatible terminals honour) and looked at again for up to `waitMs`. A failure
// saying how to enlarge it when it stays too small.
Expected<void> makeRoomForBoard(int fd, int waitMs);

// Checks the terminal (present, at least 80x25), starts the renderer and the keyboard. On failure
// says why in one line and leaves the terminal as it was. From then on every signal that ends the
// program restores the terminal first.
// `quietIdle` off: the renderer draws a frame every 10 ms, the benchmarks' busy baseline.
Expected<std::unique_ptr<Console>> startTerminal(Screen& screen, Clock& clock, std::unique_ptr<Keyboard>& keyboard,
                                                 bool quietIdle);

}  // namespace vex
