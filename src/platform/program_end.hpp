#pragma once
// Ends the run from deep inside it (a fatal message of the window kit, Ctrl-C in a tune, the typist's
// script used up). Caught in runProgram, which restores the terminal and returns `code` to main.
#include <string>

namespace vex {

struct ProgramEnd {
    int code = 0;
    std::string message;  // printed on stderr after the terminal is restored; empty for none
    // Broken off where it stood (Ctrl-C in a tune), not ended by the program: as after a signal, the
    // shell's prompt goes on a fresh line below the last screen.
    bool broken = false;
};

}  // namespace vex
