/*
 * Parses the settings of the MQTT, Modbus, notify and web links, then reads the secrets kept in
 * files. parseSiteSettings fills SiteSettings from the variables; readSiteFiles must follow on the
 * same object, since it opens the paths the first step stored. An empty host or address means that
 * the link is off, and the second step goes by that to skip its files. Both stop at the first
 * failure and return its message, so settings filled before it stay in the object.
 */
#include "site/site_settings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/cp437.hpp"

namespace vex {
namespace {

// "HOST:PORT", "HOST" (when a default port is given) or "[V6]:PORT"; the port 1 to 65535 (or 0, a
// port the system chooses, for a server that says which it got).
bool splitHostPort(const std::string& s, std::string& host, int& port, bool portRequired, bool anyPort = false) {
    std::string rest;
    if (!s.empty() && s[0] == '[') {
        const size_t close = s.find(']');
        // `close == 1` is "[]", brackets with no address in them.
        if (close == std::string::npos || close == 1) return false;
        host = s.substr(1, close - 1);
        rest = s.substr(close + 1);
        if (!rest.empty() && rest[0] != ':') return false;
        // "[::1]" without a port leaves `port` as the caller set it.
        if (!rest.empty()) rest = rest.substr(1);
        else if (portRequired) return false;
        else return true;
    } else {
        const size_t colon = s.rfind(':');
        if (colon == std::string::npos) {
            if (portRequired) return false;
            host = s;
        } else {
            if (s.find(':') != colon) return false;  // a bare IPv6 address needs its brackets
            host = s.substr(0, colon);
            rest = s.substr(colon + 1);
        }
    }
    if (host.empty()) return false;
    for (char c : host)
        if (static_cast<unsigned char>(c) <= 32 || static_cast<unsigned char>(c) >= 127) return false;
    // Having no port digits is fine for "host" but not for "host:", which still holds a colon.
    if (rest.empty()) return !portRequired && s.find(':') == std::string::npos;
    // Five digits are at most 99999, so `v` cannot overflow before the range check.
    if (rest.size() > 5) return false;
    int v = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < (anyPort ? 0 : 1) || v > 65535) return false;
    port = v;
    return true;
}

Expected<void> parseMqttSettings(const std::function<const char*(const char*)>& get, MqttOptions& m) {
    // A secret in the environment is seen by every process of the user: refused, and never echoed.
    if (get("VEX_MQTT_PASSWORD"))
        return unexpected("VEX_MQTT_PASSWORD is not read: put the password in a file and name it in VEX_MQTT_PASSWORD_FILE");
    const char* v = get("VEX_MQTT");
    // When MQTT is off the variables below are not checked, but the password refusal above still
    // applies. A set but empty VEX_MQTT does not count as off: it fails in splitHostPort for want
    // of a host.
    if (!v || std::string(v) == "off") return {};
    // Stays 0 when no port is named. A written 0 is refused by this call, so 0 can stand for "use
    // the default" further down.
    int port = 0;
    if (!splitHostPort(v, m.host, port, false)) {
        // splitHostPort may store a host before it fails, and a host left here would read as MQTT
        // switched on.
        m.host.clear();
        return unexpected("VEX_MQTT: '" + escapedForMessage(v) + "' is not HOST[:PORT] (a port 1 to 65535)");
    }
    if (const char* t = get("VEX_MQTT_TOPIC")) {
        const std::string topic = t;
        bool ok = !topic.empty() && topic.size() <= 200 && topic.front() != '/' && topic.back() != '/';
        for (char c : topic)
            if (c == '+' || c == '#' || static_cast<unsigned char>(c) <= 32 || static_cast<unsigned char>(c) >= 127)
                ok = false;
        if (!ok)
            return unexpected("VEX_MQTT_TOPIC: '" + escapedForMessage(topic) +
                              "' is not a topic prefix (printable ASCII without blanks, + or #, not starting or ending with /)");
        m.topic = topic;
    }
    if (const char* u = get("VEX_MQTT_USER")) {
        m.user = u;
        bool ok = !m.user.empty() && m.user.size() <= 200;
        for (char c : m.user)
            if (static_cast<unsigned char>(c) < 32 || c == 127) ok = false;
        if (!ok) return unexpected("VEX_MQTT_USER: not a user name");
    }
    if (const char* f = get("VEX_MQTT_PASSWORD_FILE")) {
        m.passwordFile = f;
        // Relies on the user name having been read above.
        if (m.user.empty()) return unexpected("VEX_MQTT_PASSWORD_FILE needs VEX_MQTT_USER");
        if (m.passwordFile.empty()) return unexpected("VEX_MQTT_PASSWORD_FILE: empty path");
    }
    if (const char* c = get("VEX_MQTT_CAFILE")) {
        m.caFile = c;
        if (m.caFile.empty()) return unexpected("VEX_MQTT_CAFILE: empty path");
    }
    // Must come after the CA file setting, which decides the default: "broker" gives 1883, or 8883
    // with a CA file, while "broker:1884" gives 1884 either way.
    m.port = port != 0 ? port : (m.caFile.empty() ? 1883 : 8883);
    if (const char* c = get("VEX_MQTT_COMMANDS")) {
        const std::string s = c;
        if (s == "on") m.commands = true;
        else if (s == "off") m.commands = false;
        else return unexpected("VEX_MQTT_COMMANDS: unknown value '" + escapedForMessage(s) + "' (use on or off)");
    }
    return {};
}

Expected<void> parseModbusSetting(const char* v, ModbusOptions& m) {
    if (!v || std::string(v) == "off") return {};
    if (!splitHostPort(v, m.address, m.port, true, true)) {
        m.address.clear();
        return unexpected("VEX_MODBUS: '" + escapedForMessage(v) +
                          "' is not ADDR:PORT (the address to listen on, such as 127.0.0.1:1502, and a port 1 to 65535, "
                          "or 0 for a free one)");
    }
    return {};
}

// The first line of the file, without its line end.
Expected<std::string> readPasswordFile(const std::string& path) {
    // O_NOCTTY keeps a terminal named as the path from becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    std::string text;
    if (fd >= 0) {
        char buf[1024];
        ssize_t n = 0;
        while (text.size() < 4096 && (n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
        // close may overwrite errno, so the read's error is carried across it for the message at
        // the end. A failed open skips this block and reports its own errno.
        const int err = n < 0 ? errno : 0;
        ::close(fd);
        if (err != 0) errno = err;
        // Without a line end the search gives npos and the whole text is taken; an empty file
        // gives an empty password.
        if (n >= 0) return text.substr(0, text.find_first_of("\r\n"));
    }
    return unexpected("VEX_MQTT_PASSWORD_FILE: cannot read " + escapedForMessage(path) + ": " + std::strerror(errno));
}

// ADDR:PORT with a bind address always named; [ADDR]:PORT for IPv6; port 0 for a free one.
Expected<void> parseWebSetting(const std::string& s, std::string& address, int& port) {
    // The last colon splits, so "[::1]:8080" gives "[::1]" and "8080"; the brackets come off
    // below.
    const auto colon = s.rfind(':');
    std::string host = colon == std::string::npos ? std::string() : s.substr(0, colon);
    const std::string digits = colon == std::string::npos ? std::string() : s.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const bool numeric = !digits.empty() && digits.size() <= 5 &&
                         digits.find_first_not_of("0123456789") == std::string::npos;
    // `numeric` has already limited this to five digits, so stol cannot throw.
    const long value = numeric ? std::stol(digits) : 0;
    // "8080" alone has no colon, so its host is empty and it is refused. A bracket still present
    // here was unpaired or misplaced.
    if (host.empty() || host.find_first_of("[] /") != std::string::npos || !numeric || value > 65535)
        return unexpected("VEX_WEB: '" + escapedForMessage(s) +
                          "' is not ADDR:PORT (for example 127.0.0.1:8080, or 127.0.0.1:0 for a free port)");
    address = host;
    port = static_cast<int>(value);
    return {};
}

// The token file's first line, without its line end; the token itself is never put in a message.
Expected<std::string> readWebToken(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return unexpected("VEX_WEB_TOKEN_FILE: cannot read " + escapedForMessage(path) + ": " + std::strerror(errno));
    std::string text;
    char buf[512];
    ssize_t n;
    while (text.size() <= 4096 && (n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    std::string token = text.substr(0, text.find_first_of("\r\n"));
    const bool printable = std::all_of(token.begin(), token.end(), [](char c) { return c > 32 && c < 127; });
    // An empty file or a blank first line arrives here as a token of length 0 and is refused.
    if (token.size() < 8 || token.size() > 1024 || !printable) {
        std::fill(token.begin(), token.end(), '\0');
        return unexpected("VEX_WEB_TOKEN_FILE: " + escapedForMessage(path) +
                          " must hold one token of 8 to 1024 printable characters without blanks");
    }
    return token;
}

}  // namespace

Expected<void> parseSiteSettings(const std::function<const char*(const char*)>& getenv, SiteSettings& o) {
    if (const char* v = getenv("VEX_WEB")) {
        // Empty or "off" leaves the address untouched, which by default means no web view.
        if (*v && std::string(v) != "off") {
            if (auto web = parseWebSetting(v, o.webAddress, o.webPort); !web) return web;
        }
    }
    if (const char* v = getenv("VEX_WEB_TOKEN_FILE")) {
        if (!*v) return unexpected("VEX_WEB_TOKEN_FILE: empty path");
        o.webTokenFile = v;
    }
    if (auto mqtt = parseMqttSettings(getenv, o.mqtt); !mqtt) return mqtt;
    if (auto modbus = parseModbusSetting(getenv("VEX_MODBUS"), o.modbus); !modbus) return modbus;
    return parseNotifySettings(getenv, o.notify);
}

Expected<void> readSiteFiles(SiteSettings& settings) {
    if (!settings.mqtt.host.empty() && !settings.mqtt.passwordFile.empty()) {
        auto password = readPasswordFile(settings.mqtt.passwordFile);
        if (!password) return unexpected(password.error());
        settings.mqttPassword = *std::move(password);
    }
    // Only readability is tested; the contents are not loaded here, so a malformed certificate
    // passes this step.
    if (!settings.mqtt.host.empty() && !settings.mqtt.caFile.empty() && ::access(settings.mqtt.caFile.c_str(), R_OK) != 0)
        return unexpected("VEX_MQTT_CAFILE: cannot read " + escapedForMessage(settings.mqtt.caFile) + ": " + std::strerror(errno));
    // A token file named without a web address is not opened.
    if (!settings.webAddress.empty() && !settings.webTokenFile.empty()) {
        auto token = readWebToken(settings.webTokenFile);
        if (!token) return unexpected(token.error());
        settings.webToken = *std::move(token);
    }
    return {};
}

}  // namespace vex
