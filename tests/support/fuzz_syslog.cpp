// The system-log formatter under arbitrary legends, kinds, host and program names, points, times
// and sequence numbers: every message must be RFC 5424 to the letter and carry back what went in.
#include <cstring>
#include <string>
#include <string_view>

#include "platform/system_log.hpp"
#include "support/fuzz_targets.hpp"
#include "support/syslog_listener.hpp"

namespace vex::fuzz {
namespace {

// Well-formed UTF-8 (RFC 3629): shortest forms only, no surrogates, nothing above U+10FFFF.
bool validUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        size_t n = 0;
        uint32_t cp = 0;
        if (b < 0x80) { ++i; continue; }
        if (b >= 0xC2 && b <= 0xDF) n = 1, cp = b & 0x1F;
        else if (b >= 0xE0 && b <= 0xEF) n = 2, cp = b & 0x0F;
        else if (b >= 0xF0 && b <= 0xF4) n = 3, cp = b & 0x07;
        else return false;
        if (i + n >= s.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

bool digits(std::string_view s, size_t at, size_t count, int lo, int hi) {
    if (at + count > s.size()) return false;
    int v = 0;
    for (size_t k = at; k < at + count; ++k) {
        if (s[k] < '0' || s[k] > '9') return false;
        v = v * 10 + (s[k] - '0');
    }
    return v >= lo && v <= hi;
}

// TIMESTAMP as RFC 5424 section 6.2.3 narrows RFC 3339: full-date "T" full-time with a numeric
// offset (no fraction here; the header never has one).
bool timestamp5424(std::string_view t) {
    return t.size() == 25 && digits(t, 0, 4, 0, 9999) && t[4] == '-' && digits(t, 5, 2, 1, 12) && t[7] == '-' &&
           digits(t, 8, 2, 1, 31) && t[10] == 'T' && digits(t, 11, 2, 0, 23) && t[13] == ':' &&
           digits(t, 14, 2, 0, 59) && t[16] == ':' && digits(t, 17, 2, 0, 60) && (t[19] == '+' || t[19] == '-') &&
           digits(t, 20, 2, 0, 23) && t[22] == ':' && digits(t, 23, 2, 0, 59);
}

// What a header field becomes: printable ASCII without blanks, cut at `limit`, "-" when empty.
std::string headerField(std::string_view s, size_t limit) {
    std::string out;
    for (char c : s) {
        if (out.size() == limit) break;
        if (c > 32 && c < 127) out += c;
    }
    return out.empty() ? std::string("-") : out;
}

// Takes the next piece of the input up to a 0 byte.
std::string_view piece(std::string_view& in) {
    const size_t end = in.find('\0');
    std::string_view p = in.substr(0, end);
    in.remove_prefix(end == std::string_view::npos ? in.size() : end + 1);
    return p;
}

}  // namespace

int systemLogMessage(const uint8_t* data, size_t size) {
    // 16 bytes of numbers, then kind, legend, host and program name separated by 0 bytes.
    uint8_t head[16] = {};
    std::memcpy(head, data, size < 16 ? size : 16);
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    rest.remove_prefix(size < 16 ? size : 16);

    LogEvent e;
    static constexpr LogSeverity kSeverities[3] = {LogSeverity::alert, LogSeverity::error, LogSeverity::notice};
    e.severity = kSeverities[head[0] % 3];
    // A point's record, or a channel's line record (which names its channel instead).
    e.channel = head[0] & 0x80 ? static_cast<char>('A' + (head[0] >> 6 & 1)) : 0;
    e.point = head[1] < 0x80 ? head[1] : head[1] - 0x100;  // -128 to 127
    // The clock's dates and times, and the zone offsets that exist (within a day either way).
    e.when.year = 1980 + (head[2] | head[3] << 8) % 8020;
    e.when.month = 1 + head[4] % 12;
    e.when.day = 1 + head[5] % 31;
    e.when.hour = head[6] % 24;
    e.when.minute = head[7] % 60;
    e.when.second = head[8] % 60;
    e.utcOffsetMinutes = static_cast<int16_t>(head[9] | head[10] << 8) % 1440;
    const uint32_t sequence = static_cast<uint32_t>(head[11] | head[12] << 8 | head[13] << 16) * 128u + head[14];
    const std::string kind(piece(rest));
    e.kind = kind;
    e.legend = Text(piece(rest));
    LogOrigin origin;
    origin.host = std::string(piece(rest));
    origin.app = std::string(piece(rest));
    origin.pid = static_cast<long>(head[15]) - 128;

    const std::string m = syslogMessage(e, sequence, origin);
    for (unsigned char c : m)
        if (c < 32 || c == 127) __builtin_trap();  // a control byte would split or corrupt the message
    const auto p = test::parseRfc5424(m);
    if (!p) __builtin_trap();
    const std::string legend = toUtf8(e.legend);
    const std::string wantKind = headerField(kind, 32);
    const std::string time = isoTime(e.when, e.utcOffsetMinutes);
    if (p->pri != 16 * 8 + static_cast<int>(e.severity) || p->version != "1") __builtin_trap();
    if (!timestamp5424(p->timestamp) || p->timestamp != time) __builtin_trap();
    if (p->host != headerField(origin.host, 255) || p->app != headerField(origin.app, 48) ||
        p->procid != std::to_string(origin.pid) || p->msgid != wantKind)
        __builtin_trap();
    // Exactly our two elements, once each, and every value back as it went in.
    if (p->sdIds.size() != 2 || p->sdIds[0] != "vex@32473" || p->sdIds[1] != "meta") __builtin_trap();
    auto vex = p->sd.at("vex@32473");
    const bool channel = e.channel != 0;
    const std::string who = channel ? std::string(1, e.channel) : std::to_string(e.point);
    if (vex.size() != 4 || vex[channel ? "channel" : "point"] != who || vex["legend"] != legend ||
        vex["kind"] != wantKind || vex["time"] != time)
        __builtin_trap();
    if (p->sd.at("meta").size() != 1 || p->sd.at("meta").at("sequenceId") != std::to_string(sequence)) __builtin_trap();
    for (const auto& [name, value] : vex)
        if (!validUtf8(value)) __builtin_trap();
    if (!p->bom || !validUtf8(p->msg) || p->msg != (channel ? "channel " : "point ") + who + ' ' + wantKind + ": " + legend)
        __builtin_trap();
    return 0;
}

}  // namespace vex::fuzz
