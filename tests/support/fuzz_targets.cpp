#include "support/fuzz_targets.hpp"

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/settings.hpp"
#include "state/run_switches.hpp"
#include "platform/platform.hpp"
#include "site/site_settings.hpp"
#include "platform/terminal/terminal_keys.hpp"
#include "platform/terminal/typist.hpp"
#include "monitor/alarm_loop.hpp"
#include "platform/ports/game_port.hpp"
#include "setup/legends.hpp"
#include "sound/music.hpp"
#include "sound/speech.hpp"
#include "platform/clock.hpp"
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
    playTune(h.a->sound, std::string(reinterpret_cast<const char*>(data), size));
    if (h.a->speaker.sounding()) __builtin_trap();  // a tune always leaves the speaker silent
    return 0;
}

int phonemeString(const uint8_t* data, size_t size) {
    auto& h = shared();
    h.events().clear();
    speak(h.a->sound, std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}

namespace {

// Whether every character of `word` is one of `set`.
bool allOf(const std::string& word, std::string_view set) {
    return std::all_of(word.begin(), word.end(), [&](char c) { return set.find(c) != std::string_view::npos; });
}

// IOSET.DAT read a second time, plainly from its rule: for each of the twelve numbers skip spaces,
// control characters and line ends; the characters up to the next space or control character are
// the number (a decimal integer, optional sign, -32768 to 32767; anything else reads 0); then the
// rest of the line goes, with its CR and a following LF (a lone LF ends a line too). Ctrl-Z and the
// 64 KiB bound of a data file end the file; a number past the end reads 0.
IoReference plainIoReference(std::string bytes) {
    if (bytes.size() > 65536) bytes.resize(65536);
    bytes = bytes.substr(0, bytes.find('\x1a'));
    auto separator = [](unsigned char c) { return c <= ' ' || c == 0x7f; };
    IoReference r{};
    size_t at = 0;
    for (size_t k = 1; k <= 12; ++k) {
        while (at < bytes.size() && separator(static_cast<unsigned char>(bytes[at]))) ++at;
        std::string word;
        while (at < bytes.size() && !separator(static_cast<unsigned char>(bytes[at]))) word += bytes[at++];
        const size_t digitsFrom = !word.empty() && (word[0] == '+' || word[0] == '-') ? 1 : 0;
        const bool wellFormed = word.size() > digitsFrom && allOf(word.substr(digitsFrom), "0123456789");
        long long v = 0;
        if (wellFormed) {
            errno = 0;
            v = std::strtoll(word.c_str(), nullptr, 10);
            if (errno == ERANGE || v < -32768 || v > 32767) v = 0;
        }
        r[k] = static_cast<int16_t>(v);
        const size_t end = bytes.find_first_of("\r\n", at);
        at = end == std::string::npos ? bytes.size() : end;
        if (at < bytes.size() && bytes[at] == '\r') ++at;
        if (at < bytes.size() && bytes[at] == '\n') ++at;
    }
    return r;
}

}  // namespace

int ioSetDat(const uint8_t* data, size_t size) {
    auto& h = shared();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    h.folder.write("IOSET.DAT", bytes);
    h.events().clear();
    if (!startAlarmMode(*h.a)) __builtin_trap();
    const IoReference read = h.a->ioReference;
    if (read != plainIoReference(bytes)) __builtin_trap();
    // What PORTCAL writes reads back as written: the values read, and twelve taken from the input.
    if (parseIoReference(ioSetText(read)) != read) __builtin_trap();
    IoReference chosen{};
    for (size_t k = 1; k <= 12 && 2 * k <= size; ++k)
        chosen[k] = static_cast<int16_t>(data[2 * k - 2] | (data[2 * k - 1] << 8));
    h.folder.write("IOSET.DAT", ioSetText(chosen));
    if (!startAlarmMode(*h.a) || h.a->ioReference != chosen) __builtin_trap();
    return 0;
}

namespace {

// GAMEPORT.SIM read a second time, plainly: the first line with something on it, trimmed; eight
// contacts through the resistor table, or four counts (x, or 65535 and above: never drops; 0: 1).
// Anything else is a lost device.
std::optional<std::array<uint16_t, 4>> plainSim(std::string bytes) {
    if (bytes.size() > 65536) bytes.resize(65536);
    bytes = bytes.substr(0, bytes.find('\x1a'));
    const size_t from = bytes.find_first_not_of(" \t\r\n");
    if (from == std::string::npos) return std::nullopt;
    std::string line = bytes.substr(from, bytes.find_first_of("\r\n", from) - from);
    line.erase(line.find_last_not_of(" \t") + 1);
    std::array<uint16_t, 4> out{};
    if (line.size() == 8 && allOf(line, "01xX")) {
        // Indexed by first + 2 * second contact: both open, first closed, second closed, both closed.
        const uint16_t level[4] = {40, 75, 125, 175};
        for (size_t t = 0; t < 4; ++t) {
            const char a = line[2 * t], b = line[2 * t + 1];
            const bool broken = a == 'x' || a == 'X' || b == 'x' || b == 'X';
            out[t] = broken ? kDeadTimer : level[(a == '1') + 2 * (b == '1')];
        }
        return out;
    }
    // Four counts, each digits or x, between runs of spaces and tabs (the line is trimmed of them).
    std::vector<std::string> words;
    for (size_t at = 0; at < line.size();) {
        const size_t end = std::min(line.find_first_of(" \t", at), line.size());
        words.push_back(line.substr(at, end - at));
        at = std::min(line.find_first_not_of(" \t", end), line.size());
    }
    if (words.size() != 4) return std::nullopt;
    for (const auto& w : words)
        if (w != "x" && w != "X" && (w.empty() || !allOf(w, "0123456789"))) return std::nullopt;
    for (size_t t = 0; t < 4; ++t) {
        std::string w = words[t];
        const size_t digits = w.find_first_not_of('0');
        w = digits == std::string::npos ? "0" : w.substr(digits);
        if (w == "x" || w == "X" || w.size() > 5 || std::stol(w) >= 65535) out[t] = kDeadTimer;
        else out[t] = static_cast<uint16_t>(std::max(1L, std::stol(w)));
    }
    return out;
}

}  // namespace

int gamePortSim(const uint8_t* data, size_t size) {
    auto& h = shared();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::array<uint16_t, 4> lost{kDeadTimer, kDeadTimer, kDeadTimer, kDeadTimer};
    const auto want = plainSim(bytes);
    if (parseGamePortSim(bytes) != want.value_or(lost) || readGamePortSim(bytes).whole != want.has_value())
        __builtin_trap();

    // Through the file: a whole content is taken at once; a lost one after its moment of settling,
    // the counts before it standing meanwhile.
    GamePort& port = *h.pf.gamePort;
    const auto before = port.counts();
    h.folder.write("GAMEPORT.SIM", bytes);
    const auto now = port.counts();
    if (want ? now != *want : (now != before && now != lost)) __builtin_trap();
    h.pf.clock->spend(SimGamePort::kLostSettleMs);
    if (port.counts() != want.value_or(lost)) __builtin_trap();

    // Round trips: the counts written as counts, and eight contacts chosen by the input.
    const auto counts = want.value_or(lost);
    std::string text;
    for (uint16_t c : counts) text += std::to_string(c) + " ";
    if (parseGamePortSim(text) != counts) __builtin_trap();
    std::string contacts;
    for (size_t i = 0; i < 8; ++i) contacts += "01x"[i < size ? data[i] % 3 : 0];
    if (parseGamePortSim(" " + contacts + "\r\n") != plainSim(contacts)) __builtin_trap();
    return 0;
}

int evdevStream(const uint8_t* data, size_t size) {
    // The input: four axes (a code byte, then minimum and maximum as two 16-bit numbers), the size of
    // the pieces the stream is written in, then the stream of kernel events itself.
    constexpr size_t kHead = 4 * 5 + 1;
    if (size < kHead) return 0;
    std::array<AxisRange, 4> axes{};
    for (size_t i = 0; i < 4; ++i) {
        const uint8_t* p = data + 5 * i;
        axes[i] = AxisRange{p[0] % ABS_CNT, static_cast<int16_t>(p[1] | p[2] << 8), static_cast<int16_t>(p[3] | p[4] << 8)};
    }
    const size_t piece = data[20] % 64 + 1;
    const std::string stream(reinterpret_cast<const char*>(data) + kHead, size - kHead);

    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return 0;
    auto clock = makeVirtualClock(0);
    auto port = makeEvdevStreamGamePort(*clock, fds[0], axes);

    // A plain model: the last value each axis was given by a whole EV_ABS event, from its minimum.
    std::array<int64_t, 4> value{};
    for (size_t i = 0; i < 4; ++i) value[i] = axes[i].minimum;
    auto expected = [&] {
        std::array<uint16_t, 4> out{};
        for (size_t i = 0; i < 4; ++i) {
            const int64_t lo = axes[i].minimum, hi = axes[i].maximum;
            if (hi <= lo) {
                out[i] = 10;
                continue;
            }
            const int64_t v = std::clamp(value[i], lo, hi);
            out[i] = static_cast<uint16_t>(10 + (2 * (v - lo) * 180 + (hi - lo)) / (2 * (hi - lo)));
        }
        return out;
    };
    size_t modelled = 0;  // bytes of whole events taken into the model
    for (size_t at = 0; at < stream.size(); at += piece) {
        const std::string part = stream.substr(at, piece);
        if (::write(fds[1], part.data(), part.size()) != static_cast<ssize_t>(part.size())) __builtin_trap();
        for (; modelled + sizeof(input_event) <= at + part.size(); modelled += sizeof(input_event)) {
            input_event e;
            std::memcpy(&e, stream.data() + modelled, sizeof e);
            if (e.type != EV_ABS) continue;
            for (size_t i = 0; i < 4; ++i)
                if (axes[i].code == e.code) value[i] = e.value;
        }
        if (port->counts() != expected()) __builtin_trap();
    }
    // Unplugged: four dead timers, and no descriptor left to wait on.
    ::close(fds[1]);
    const std::array<uint16_t, 4> dead{kDeadTimer, kDeadTimer, kDeadTimer, kDeadTimer};
    if (port->counts() != dead || port->changeFd() != -1) __builtin_trap();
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
    auto parsed = parseTypistScript(script);
    if (!parsed) {
        const std::string& error = parsed.error();
        if (error.rfind("VEX_KEYS: ", 0) != 0) __builtin_trap();
        for (unsigned char b : error)
            if (b < 0x20 || b >= 0x7f) __builtin_trap();  // shown escaped
        return 0;
    }
    const std::vector<TypistStep> steps = *std::move(parsed);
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
                                        "VEX_WEB", "VEX_CONTACTS", "VEX_CONTACTS_NC"};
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
    SiteSettings site;
    const auto get = [&](const char* name) -> const char* {
        for (size_t i = 0; i < values.size(); ++i)
            if (std::string_view(name) == names[i]) return values[i].c_str();
        return nullptr;
    };
    auto parsed = parsePlatformOptions(get, o);
    if (parsed) parsed = parseSiteSettings(get, site);
    const bool ok = parsed.has_value();
    if (!ok) {
        const std::string& error = parsed.error();
        if (error.empty() || error.rfind("VEX_", 0) != 0) __builtin_trap();
        for (unsigned char b : error)
            if (b < 0x20 || b >= 0x7f) __builtin_trap();
    }
    // Port 0 is a free one the system chooses.
    if (ok && !site.webAddress.empty() && (site.webPort < 0 || site.webPort > 65535)) __builtin_trap();
    if (ok && !o.contacts.codes.empty() && o.contacts.codes.size() != 8) __builtin_trap();
    for (int code : o.contacts.codes)
        if (code < 0 || code > 767) __builtin_trap();
    return 0;
}

}  // namespace vex::fuzz
