/*
 * Turns the VEX_NOTIFY* variables into NotifyOptions and tells whether a record's kind runs the
 * command. parseNotifySettings stops at the first bad value and returns a message that quotes it.
 * The command's path goes into the options last, after every check, so a failed parse does not
 * switch the command on. Variables are looked up through `get` alone.
 */
#include "site/notify_settings.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/cp437.hpp"

namespace vex {
namespace {

constexpr const char* kKinds[] = {"ALARM", "ACKNOWLEDGED", "RETURN", "FAULT", "RESTORE", "NOSOUND"};

// A plain decimal ("5", "0.5"); no sign, exponent or blanks.
bool parseDecimal(const std::string& s, double& out) {
    // At most 12 characters, so even twelve digits stay exact in a double.
    if (s.empty() || s.size() > 12) return false;
    double v = 0, scale = 0;
    bool digits = false;
    for (char c : s) {
        // `scale` is 0 before the point, then shrinks tenfold per digit: "0.25" adds 2 * 0.1, then
        // 5 * 0.01. Nonzero here means a second point.
        if (c == '.') {
            if (scale != 0) return false;
            scale = 1;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            if (scale == 0) v = v * 10 + (c - '0');
            else v += (c - '0') * (scale /= 10);
        } else {
            return false;
        }
    }
    // "5." and ".5" pass; a lone "." has no digit and does not.
    if (!digits) return false;
    out = v;
    return true;
}

std::string hostName() {
    // Zeroed and one byte longer than the call may fill, so a name cut short still ends in a null.
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return "-";
    return buf;
}

}  // namespace

bool NotifyOptions::wants(std::string_view kind) const {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

Expected<void> parseNotifySettings(const std::function<const char*(const char*)>& get, NotifyOptions& n) {
    const char* v = get("VEX_NOTIFY");
    if (!v || !*v || std::string(v) == "off") return {};
    const std::string path = v;
    if (path.front() != '/') return unexpected("VEX_NOTIFY: '" + escapedForMessage(path) + "' is not an absolute path");
    // Refused now rather than failing at the first alarm, when nobody is looking.
    struct stat st {};
    std::string why;
    // After a failed stat the access call is skipped, so errno still holds stat's reason for the
    // message; otherwise it holds access's.
    const bool found = ::stat(path.c_str(), &st) == 0;
    if (found && !S_ISREG(st.st_mode)) why = "not a regular file";
    else if (!found || ::access(path.c_str(), X_OK) != 0) why = std::strerror(errno);
    if (!why.empty()) return unexpected("VEX_NOTIFY: cannot execute " + escapedForMessage(path) + ": " + why);
    if (const char* k = get("VEX_NOTIFY_KINDS")) {
        std::vector<std::string> kinds;
        std::string s = k;
        size_t start = 0;
        // Items are matched as they stand: a blank after a comma, an empty list or a trailing
        // comma gives an unknown kind and is refused.
        for (;;) {
            const size_t comma = s.find(',', start);
            std::string item = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            if (std::find(std::begin(kKinds), std::end(kKinds), item) == std::end(kKinds))
                return unexpected("VEX_NOTIFY_KINDS: unknown kind '" + escapedForMessage(item) +
                                  "' (use a list of ALARM, ACKNOWLEDGED, RETURN, FAULT, RESTORE and NOSOUND)");
            if (std::find(kinds.begin(), kinds.end(), item) == kinds.end()) kinds.push_back(item);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        n.kinds = kinds;
    }
    if (const char* r = get("VEX_NOTIFY_REPEAT")) {
        const std::string s = r;
        double minutes = 0;
        if (s == "off") {
            n.repeatSeconds = 0;
        } else if (parseDecimal(s, minutes) && minutes >= 0.01 && minutes <= 1440) {
            n.repeatSeconds = minutes * 60;
        } else {
            return unexpected("VEX_NOTIFY_REPEAT: '" + escapedForMessage(s) + "' is not a number of minutes from 0.01 to 1440 (or off)");
        }
    }
    if (const char* t = get("VEX_NOTIFY_TIMEOUT")) {
        const std::string s = t;
        double seconds = 0;
        // The point is looked for separately because parseDecimal accepts it; the cast below then
        // loses nothing.
        if (!parseDecimal(s, seconds) || s.find('.') != std::string::npos || seconds < 1 || seconds > 3600)
            return unexpected("VEX_NOTIFY_TIMEOUT: '" + escapedForMessage(s) + "' is not a number of seconds from 1 to 3600");
        n.timeoutSeconds = static_cast<int>(seconds);
    }
    const char* topic = get("VEX_MQTT_TOPIC");
    n.panel = topic && *topic ? topic : hostName();
    // Emptied first so that a second parse into the same options does not list a variable twice.
    n.keptEnvironment.clear();
    const char* pathVar = get("PATH");
    n.keptEnvironment.push_back(std::string("PATH=") + (pathVar && *pathVar ? pathVar : "/usr/local/bin:/usr/bin:/bin"));
    for (const char* name : {"HOME", "LANG"})
        if (const char* value = get(name)) n.keptEnvironment.push_back(std::string(name) + "=" + value);
    n.path = path;
    return {};
}

}  // namespace vex
