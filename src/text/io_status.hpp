#pragma once
#include <cstdint>

#include "platform/cp437.hpp"

namespace vex {

class Screen;

// The 16-character message of a DOS I/O result code; empty when the code has none.
Text ioStatusMessage(int16_t code);
// Sets blinking white on red, moves to (63,23) and writes the code's message there, if it has one.
void showIoStatus(Screen& screen, int16_t code);

}  // namespace vex
