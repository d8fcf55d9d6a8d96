#include "platform/system_log.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace vex {
namespace {

constexpr int kFacilityLocal0 = 16;
// The documentation enterprise number: this product has none of its own.
constexpr const char* kSdId = "vex@32473";
constexpr const char* kBom = "\xEF\xBB\xBF";
constexpr uint32_t kMaxSequence = 2147483647;

// Header fields are printable ASCII without blanks; anything else would split or corrupt the header.
std::string printableAscii(std::string_view s, size_t limit) {
    std::string out;
    for (char c : s) {
        if (out.size() == limit) break;
        if (c > 32 && c < 127) out += c;
    }
    return out.empty() ? std::string("-") : out;
}

}  // namespace

std::string sdParamValue(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 4);
    for (char c : utf8) {
        if (c == '"' || c == '\\' || c == ']') out += '\\';
        out += c;
    }
    return out;
}

std::string isoTime(const DateTime& t, int offset) {
    char buf[40];
    const char sign = offset < 0 ? '-' : '+';
    const int a = offset < 0 ? -offset : offset;
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, sign, a / 60, a % 60);
    return buf;
}

int utcOffsetMinutes(const DateTime& local) {
    if (local.offsetKnown) return local.utcOffsetMinutes;
    std::tm tm{};
    tm.tm_year = local.year - 1900;
    tm.tm_mon = local.month - 1;
    tm.tm_mday = local.day;
    tm.tm_hour = local.hour;
    tm.tm_min = local.minute;
    tm.tm_sec = local.second;
    tm.tm_isdst = -1;  // the zone's own rule decides summer time
    if (std::mktime(&tm) == static_cast<std::time_t>(-1)) return 0;
    return static_cast<int>(tm.tm_gmtoff / 60);
}

std::string headerHost(std::string_view name) { return printableAscii(name, 255); }

std::string syslogMessage(const LogEvent& e, uint32_t sequence, const LogOrigin& origin) {
    const int pri = kFacilityLocal0 * 8 + static_cast<int>(e.severity);
    const std::string time = isoTime(e.when, e.utcOffsetMinutes);
    const std::string kind = printableAscii(e.kind, 32);
    const std::string legend = toUtf8(e.legend);  // every CP437 byte as its glyph: no control bytes
    std::string m;
    m.reserve(256);
    m += '<' + std::to_string(pri) + ">1 " + time + ' ' + printableAscii(origin.host, 255) + ' ' +
         printableAscii(origin.app, 48) + ' ' + std::to_string(origin.pid) + ' ' + kind + ' ';
    // A channel's record names its channel where a point's names its point; a note of the panel's
    // own (no sound device) names neither and carries its text as the message.
    const bool channel = e.channel == 'A' || e.channel == 'B';
    const bool note = e.panelNote;
    const std::string who = channel ? std::string(1, e.channel) : std::to_string(e.point);
    m += std::string("[") + kSdId;
    if (!note) m += (channel ? " channel=\"" : " point=\"") + who + "\" legend=\"" + sdParamValue(legend) + '"';
    m += " kind=\"" + sdParamValue(kind) + "\" time=\"" + time + "\"]";
    m += "[meta sequenceId=\"" + std::to_string(sequence) + "\"] ";
    m += kBom;
    if (note) m += legend;
    else m += (channel ? "channel " : "point ") + who + ' ' + kind + ": " + legend;
    return m;
}

SystemLog::SystemLog(std::string path, double retrySeconds) : path_(std::move(path)), retrySeconds_(retrySeconds) {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) origin_.host = headerHost(host);
    origin_.pid = static_cast<long>(::getpid());
    fd_.reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    connectDue();
}

bool SystemLog::connectSocket() {
    connected_ = false;
    if (!fd_.valid() || path_.size() > kMaxPath) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path_.data(), path_.size());
    // A UNIX datagram connect never waits: it only names the peer, or fails at once.
    connected_ = ::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    return connected_;
}

namespace {
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// A missing socket costs a path lookup per try: while it stays away, records are only counted.
bool SystemLog::connectDue() {
    const double now = steadySeconds();
    if (now < nextConnect_) return false;
    nextConnect_ = now + retrySeconds_;
    return connectSocket();
}

std::string SystemLog::lossReport() const {
    std::lock_guard lock(mutex_);
    return std::to_string(failures_) + " of " + std::to_string(records_) + " record" + (records_ == 1 ? "" : "s") +
           (failures_ == 1 ? " was" : " were") + " not sent to the system log at " + escapedForMessage(path_) + " (no socket there, or it was full)";
}

bool SystemLog::record(const LogEvent& e) {
    std::lock_guard lock(mutex_);
    return recordLocked(e, sequence_ >= kMaxSequence ? 1 : sequence_ + 1);
}

bool SystemLog::record(const LogEvent& e, uint32_t sequence) {
    std::lock_guard lock(mutex_);
    return recordLocked(e, sequence);
}

bool SystemLog::recordLocked(const LogEvent& e, uint32_t sequence) {
    ++records_;
    // sequenceId runs 1 to 2147483647 and then starts again at 1.
    sequence_ = sequence == 0 ? 1 : (sequence - 1) % kMaxSequence + 1;
    if (!connected_ && !connectDue()) {
        ++failures_;
        return false;
    }
    const std::string message = syslogMessage(e, sequence_, origin_);
    auto sent = [&] {
        return ::send(fd_.get(), message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
               static_cast<ssize_t>(message.size());
    };
    if (sent()) return true;
    // The log daemon was restarted and its socket is a new one: name it again at once.
    if (errno == ECONNREFUSED || errno == ENOTCONN || errno == ECONNRESET) {
        if (connectSocket() && sent()) return true;
        if (!connected_) nextConnect_ = steadySeconds() + retrySeconds_;
    }
    ++failures_;
    return false;
}

}  // namespace vex
