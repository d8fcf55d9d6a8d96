#pragma once
// The game port's four one-shot timers, timed as the program and the calibration both time them.
#include <cstdint>

namespace vex {

class GamePort;

struct GamePortCounts {
    int16_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

// Port reads from firing the one-shots until the timer's bit (mask) drops, at most 65535.
uint16_t timeOneShot(GamePort& port, uint8_t mask);
// The four timers of one pass, each from the same state of a simulator's file.
GamePortCounts readGamePort(GamePort& port);

}  // namespace vex
