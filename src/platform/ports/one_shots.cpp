/*
 * Measures four timers in turn, each by counting port reads until its bit drops.
 */
#include "platform/ports/one_shots.hpp"

#include "platform/ports/game_port.hpp"

namespace vex {

uint16_t timeOneShot(GamePort& port, uint8_t mask) {
    uint8_t value = 0;
    uint32_t reads = 0;
    // Lets an earlier shot run out first, giving up after 65535 reads.
    do {
        value = port.read();
        ++reads;
    } while ((value & mask) != 0 && reads < 65535);
    // Time spent in an interrupt handler would be missing from the count.
    port.interruptsOff();
    port.write(value);
    uint16_t count = 0;
    for (;;) {
        ++count;
        if ((port.read() & mask) == 0 || count == 65535) break;
    }
    port.interruptsOn();
    return count;
}

GamePortCounts readGamePort(GamePort& port) {
    const GamePort::Pass pass(port);
    GamePortCounts c;
    // A timer that stays high counts to 65535, which is -1 as int16_t.
    c.x1 = static_cast<int16_t>(timeOneShot(port, 1));
    c.x2 = static_cast<int16_t>(timeOneShot(port, 2));
    c.y1 = static_cast<int16_t>(timeOneShot(port, 4));
    c.y2 = static_cast<int16_t>(timeOneShot(port, 8));
    return c;
}

}  // namespace vex
