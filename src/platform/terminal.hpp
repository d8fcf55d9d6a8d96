#pragma once
// The terminal backend: renders the Screen model with ncursesw (CP437 glyphs, 16 colours, blink drawn
// by the renderer, only changed cells sent) and decodes terminal input into PC keystrokes.
#include <memory>
#include <string>

#include "platform/platform.hpp"

namespace vex {

// Checks the terminal (present, at least 80x25), starts the renderer and the keyboard. On failure
// returns null with one line in `error` and leaves the terminal untouched.
std::unique_ptr<Console> startTerminal(Screen& screen, Clock& clock, std::unique_ptr<Keyboard>& keyboard,
                                       std::string& error);

}  // namespace vex
