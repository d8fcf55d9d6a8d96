#pragma once
// What VEX_MQTT* and VEX_MODBUS ask of the site links; checked before any device starts.
#include <string>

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

}  // namespace vex
