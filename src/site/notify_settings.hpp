#pragma once
// What VEX_NOTIFY* ask of the notify command; checked before any device starts.
#include <functional>
#include <string>
#include <vector>

#include "platform/expected.hpp"

namespace vex {

struct NotifyOptions {
    std::string path;  // empty: off
    // The kinds that run the command: ALARM, ACKNOWLEDGED, RETURN, FAULT, RESTORE, NOSOUND.
    std::vector<std::string> kinds = {"ALARM", "FAULT", "NOSOUND"};
    double repeatSeconds = 0;  // 0: an unacknowledged alarm is told once
    int timeoutSeconds = 30;
    std::string panel;  // VEX_PANEL: VEX_MQTT_TOPIC where set, else the host name
    // The only variables of the program's own kept for the command; nothing else (a link's token,
    // a password file's name) reaches it.
    std::vector<std::string> keptEnvironment;  // "NAME=value"

    bool wants(std::string_view kind) const;
};

// Reads VEX_NOTIFY, VEX_NOTIFY_KINDS, VEX_NOTIFY_REPEAT and VEX_NOTIFY_TIMEOUT from `get` into `n`; a
// failure in one line on a bad value, or when the command is no file this user may execute.
Expected<void> parseNotifySettings(const std::function<const char*(const char*)>& get, NotifyOptions& n);

}  // namespace vex
