#include "monitor/quiet_idle.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/ports/game_port.hpp"
#include "state/annunciator.hpp"

namespace vex {

bool quietIdleOn() {
    static const bool on = [] {
        const char* v = std::getenv("VEX_QUIET_IDLE");
        return !(v && std::strcmp(v, "off") == 0);
    }();
    return on;
}

double idleWaitMs(Annunciator& a, IdleMarks& m, const std::array<uint16_t, 4>& inputs, GamePort* port) {
    const uint64_t screen = a.screen.generation();
    const uint64_t sound = a.speaker.eventCount();
    const bool portMoved = port && port->movedSinceLook();
    const bool quiet = m.primed && screen == m.screen && sound == m.sound && inputs == m.inputs && !portMoved;
    m = IdleMarks{true, screen, sound, inputs};
    if (!quiet || a.clock.isVirtual() || !a.keyboard.wakesOnKey() || !quietIdleOn()) return 1.0;
    // The wall second is known, its fraction is not: sleep to within the minute's last second, then
    // look every 50 ms, so the new minute shows promptly at a few wake-ups a minute.
    const int second = a.clock.now().second;
    double wait = second < 59 ? (59 - second) * 1000.0 : 50.0;
    if (port) wait = std::min(wait, port->nextLookMs() - a.clock.nowMs());
    // A command from afar is acted on within a tenth of a second, as a key would be.
    if (a.hub.commandsOn()) wait = std::min(wait, 100.0);
    return std::max(wait, 1.0);
}

bool loopKeyTest(Annunciator& a, IdleMarks& m, const std::array<uint16_t, 4>& inputs, GamePort* port) {
    const double wait = idleWaitMs(a, m, inputs, port);
    if (wait <= 1.0) return a.keyboard.keyPressed();
    a.keyboard.watchAlso(port ? port->changeFd() : -1);
    const bool key = a.keyboard.keyPressed(wait);
    a.keyboard.watchAlso(-1);
    return key;
}

}  // namespace vex
