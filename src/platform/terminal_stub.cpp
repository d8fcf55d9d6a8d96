/*
 * Reports that no terminal can be started: sets the error, returns null.
 */
#include "platform/terminal.hpp"

namespace vex {

std::unique_ptr<Console> startTerminal(Screen&, Clock&, std::unique_ptr<Keyboard>&, std::string& error) {
    error = "the terminal backend is not available yet";
    return nullptr;
}

}  // namespace vex
