#include "support/fuzz_targets.hpp"

#include <string>

#include "control/settings.hpp"
#include "monitor/alarm_loop.hpp"
#include "platform/game_port.hpp"
#include "setup/legends.hpp"
#include "sound/music.hpp"
#include "sound/speech.hpp"
#include "support/harness.hpp"

namespace vex::fuzz {
namespace {

// One shared system per process keeps a fuzzing run fast; the readers leave nothing behind but
// the values they read.
test::Harness& shared() {
    static test::Harness h;
    return h;
}

}  // namespace

int setupDat(const uint8_t* data, size_t size) {
    auto& h = shared();
    h.folder.write("SETUP.DAT", std::string(reinterpret_cast<const char*>(data), size));
    loadSettings(*h.a);
    deriveRunSwitches(*h.a);
    return 0;
}

int legendDat(const uint8_t* data, size_t size) {
    auto& h = shared();
    h.folder.write("LEGEND.DAT", std::string(reinterpret_cast<const char*>(data), size));
    loadLegends(*h.a);
    for (int i = 1; i <= 8; ++i)
        if (h.a->point(i).legend.size() > kLegendLength) __builtin_trap();
    return 0;
}

int musicString(const uint8_t* data, size_t size) {
    auto& h = shared();
    h.events().clear();
    playTune(*h.a, std::string(reinterpret_cast<const char*>(data), size));
    if (h.a->speaker.sounding()) __builtin_trap();  // a tune always leaves the speaker silent
    return 0;
}

int phonemeString(const uint8_t* data, size_t size) {
    auto& h = shared();
    h.events().clear();
    speak(*h.a, std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}

int ioSetDat(const uint8_t* data, size_t size) {
    auto& h = shared();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    h.folder.write("IOSET.DAT", bytes);
    h.events().clear();
    if (!startAlarmMode(*h.a)) __builtin_trap();
    if (h.a->ioReference != parseIoReference(bytes)) __builtin_trap();
    return 0;
}

int gamePortSim(const uint8_t* data, size_t size) {
    auto& h = shared();
    h.folder.write("GAMEPORT.SIM", std::string(reinterpret_cast<const char*>(data), size));
    for (uint16_t c : h.pf.gamePort->counts())
        if (c < 1) __builtin_trap();
    return 0;
}

}  // namespace vex::fuzz
