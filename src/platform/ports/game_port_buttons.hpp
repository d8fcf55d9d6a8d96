#pragma once
// The game port on the buttons of a Linux input device (a USB arcade encoder, a USB I/O board that
// presents as HID): eight buttons are the eight contacts, wired through the simulator's resistor model
// so the counts, IOSET.DAT and every decision are those of GAMEPORT.SIM's contacts form.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/ports/game_port.hpp"

namespace vex {

// Which buttons are the contacts of points 1 to 8, and how each is wired.
struct ContactWiring {
    std::vector<int> codes;  // eight key codes; empty: the device's first eight buttons in code order
    // A normally closed contact (the fail-safe loop): its button released, a cut wire, is the alarm.
    std::array<bool, 8> normallyClosed{};
};

// VEX_CONTACTS: eight decimal key codes, comma-separated, each once. False with one line in `error`.
bool parseContactCodes(const std::string& text, std::vector<int>& codes, std::string& error);
// VEX_CONTACTS_NC: eight characters 0/1, points 1 to 8.
bool parseContactsNc(const std::string& text, std::array<bool, 8>& mask, std::string& error);

// The counts of the four timers for the eight buttons' states (true: pressed).
std::array<uint16_t, 4> buttonCounts(const std::array<bool, 8>& pressed, const std::array<bool, 8>& normallyClosed);

// `device` empty: the first /dev/input/event* with the buttons wanted that is neither a keyboard nor a
// mouse. A named device that cannot serve returns null with one line in `error` (exit 2 for the
// caller); a device missing at start or unplugged later reads as dead timers and is looked for again
// about once a second.
std::unique_ptr<GamePort> makeButtonsGamePort(Clock& clock, const std::string& device, const ContactWiring& wiring,
                                              std::string& error);
// For tests: a stream of kernel input events on `fd` (a pipe or FIFO) whose contacts are the eight
// `codes`, all released at first; the descriptor is owned from here on. Reopening after the stream
// ends looks at `reopenPath`.
std::unique_ptr<GamePort> makeButtonsStreamGamePort(Clock& clock, int fd, const std::array<int, 8>& codes,
                                                    const std::array<bool, 8>& normallyClosed,
                                                    const std::string& reopenPath = "");

}  // namespace vex
