#pragma once
// What the MQTT link publishes, as text: the topics under the prefix and their JSON payloads.
#include <cstdint>
#include <string>
#include <string_view>

#include "site/hub.hpp"
#include "site/json.hpp"

namespace vex {


// {"point":3,"legend":"...","input":true,"code":"AL","light":2}
std::string pointPayload(int point, const PointView& p);
// {"fault":true}
std::string linePayload(bool fault);
// {"sequence":7,"kind":"ALARM","point":3,"legend":"...","time":"2024-03-05T09:05:00+01:00"}; a
// channel's record carries "channel":"A" instead of the point.
std::string eventPayload(const SiteRecord& r);

// A prefix as one word of Home Assistant's ids: letters, digits and '_' ("site/panel-2" -> "site_panel_2").
std::string discoveryId(std::string_view prefix);
// homeassistant/binary_sensor/ID_pointN/config
std::string discoveryTopic(std::string_view prefix, int point);
std::string discoveryPayload(std::string_view prefix, int point, const Text& legend);

// The command topic's payload: 'A' for exactly "acknowledge", 'R' for exactly "reset", else 0.
uint8_t parseCommand(const void* payload, int length);

// The system log's sequenceId for a hub sequence number: 1 to 2147483647, then 1 again.
inline uint32_t logSequenceNumber(uint32_t s) { return s == 0 ? 1 : (s - 1) % 2147483647u + 1; }

}  // namespace vex
