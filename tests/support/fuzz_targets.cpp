#include "support/fuzz_targets.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "control/settings.hpp"
#include "platform/platform.hpp"
#include "platform/terminal/terminal_keys.hpp"
#include "platform/terminal/typist.hpp"
#include "monitor/alarm_loop.hpp"
#include "platform/ports/game_port.hpp"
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

int keyDecoder(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte sets the piece size: a sequence may arrive split across reads.
    const size_t piece = data[0] % 16 + 1;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    KeyDecoder d;
    std::vector<Keystroke> out;
    for (size_t at = 0; at < bytes.size(); at += piece) d.feed(bytes.substr(at, piece), out);
    d.expire(out);
    if (d.pending() || out.size() > bytes.size()) __builtin_trap();
    for (const auto& k : out)
        if (k.ch == 0 && (k.scan < 59 || k.scan > 83)) __builtin_trap();  // only the PC's extended keys
    return 0;
}

int typistScript(const uint8_t* data, size_t size) {
    const std::string script(reinterpret_cast<const char*>(data), size);
    std::vector<TypistStep> steps;
    std::string error;
    if (!parseTypistScript(script, steps, error)) {
        if (error.rfind("VEX_KEYS: ", 0) != 0) __builtin_trap();
        for (unsigned char b : error)
            if (b < 0x20 || b >= 0x7f) __builtin_trap();  // shown escaped
        return 0;
    }
    if (steps.size() > script.size()) __builtin_trap();
    // Typed to its end on virtual time: every step is used up, none hangs, and no pause is cut short
    // (a look past the end lets the whole of its own wait pass too).
    double pauses = 0;
    for (const auto& s : steps) pauses += s.waitMs >= 0 ? s.waitMs : 0;
    auto clock = makeVirtualClock(0);
    TypistKeyboard keys(*clock, steps);
    keys.setEndWhenDone(false);
    size_t asks = 0;
    while (!keys.done()) {
        if (keys.keyPressed(1e12)) keys.readKey();
        if (++asks > 4 * steps.size() + 8) __builtin_trap();
    }
    if (clock->nowMs() < pauses) __builtin_trap();
    return 0;
}

int vexSettings(const uint8_t* data, size_t size) {
    static const char* const names[] = {"VEX_CONSOLE", "VEX_KEYS", "VEX_SCREEN", "VEX_CLOCK",
                                        "VEX_START", "VEX_SOUND", "VEX_LPT1", "VEX_GAMEPORT",
                                        "VEX_WEB"};
    // Values in table order, NUL-separated; a missing one is unset.
    std::vector<std::string> values;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    for (size_t start = 0; start <= in.size() && values.size() < std::size(names);) {
        size_t end = in.find('\0', start);
        if (end == std::string_view::npos) end = in.size();
        values.emplace_back(in.substr(start, end - start));
        start = end + 1;
    }
    PlatformOptions o;
    std::string error;
    bool ok = parsePlatformOptions(
        [&](const char* name) -> const char* {
            for (size_t i = 0; i < values.size(); ++i)
                if (std::string_view(name) == names[i]) return values[i].c_str();
            return nullptr;
        },
        o, error);
    if (!ok) {
        if (error.empty() || error.rfind("VEX_", 0) != 0) __builtin_trap();
        for (unsigned char b : error)
            if (b < 0x20 || b >= 0x7f) __builtin_trap();
    }
    if (ok && !o.webAddress.empty() && (o.webPort < 1 || o.webPort > 65535)) __builtin_trap();
    return 0;
}

}  // namespace vex::fuzz
