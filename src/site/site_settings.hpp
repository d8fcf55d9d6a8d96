#pragma once
// What VEX_MQTT*, VEX_MODBUS, VEX_NOTIFY* and VEX_WEB* ask of the site links, and the secrets their files hold;
// checked before any device starts.
#include <functional>
#include <string>

#include "platform/expected.hpp"
#include "site/notify_settings.hpp"

namespace vex {

struct MqttOptions {
    std::string host;  // empty: MQTT off
    int port = 1883;   // 8883 with a CA file, unless given
    std::string topic = "thevex";
    std::string user;
    std::string passwordFile;
    std::string caFile;
    bool commands = false;
};

struct ModbusOptions {
    std::string address;  // empty: Modbus off
    int port = 0;
};

struct SiteSettings {
    MqttOptions mqtt;
    std::string mqttPassword;  // read from VEX_MQTT_PASSWORD_FILE at start; never shown
    ModbusOptions modbus;
    NotifyOptions notify;      // VEX_NOTIFY*; path empty when off
    std::string webAddress;    // VEX_WEB=ADDR:PORT; empty: no web view
    int webPort = 0;
    std::string webTokenFile;  // VEX_WEB_TOKEN_FILE
    std::string webToken;      // from that file; never written anywhere
};

// Reads the site's VEX_* from `getenv` into `out`; a failure in one line on a bad value.
Expected<void> parseSiteSettings(const std::function<const char*(const char*)>& getenv, SiteSettings& out);
// Reads the files the settings name (the MQTT password and CA file, the web token); on one that
// cannot be read, or a token of the wrong shape, a failure in one line that holds no secret.
Expected<void> readSiteFiles(SiteSettings& settings);

}  // namespace vex
