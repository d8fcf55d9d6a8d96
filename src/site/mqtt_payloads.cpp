/*
 * Turns hub records and states into the topics and JSON text that go to the broker, and a command
 * message back into a single key. The functions keep no state, so they may be called in any order
 * and the same input gives the same text. The discovery text repeats topics that the link builds
 * for itself (PREFIX/point/N, PREFIX/status): a change to one side has to be made on the other, or
 * the entity listens where nothing is published.
 */
#include "site/mqtt_payloads.hpp"

#include <cstdio>
#include <cstring>

#include "platform/system_log.hpp"

namespace vex {
namespace {

// Trailing blanks of a padded legend are no part of its name.
std::string trimmedUtf8(const Text& t) {
    size_t end = t.size();
    while (end > 0 && (t[end - 1] == ' ' || t[end - 1] == '\0')) --end;
    return toUtf8(t.substr(0, end));
}

}  // namespace

std::string pointPayload(int point, const PointView& p) {
    return "{\"point\":" + std::to_string(point) + ",\"legend\":" + jsonString(trimmedUtf8(p.legend)) +
           ",\"input\":" + (p.input ? "true" : "false") + ",\"code\":" + jsonString(toUtf8(p.code)) +
           ",\"light\":" + std::to_string(p.light) + "}";
}

std::string linePayload(bool fault) { return fault ? "{\"fault\":true}" : "{\"fault\":false}"; }

std::string eventPayload(const SiteRecord& r) {
    std::string out = "{\"sequence\":" + std::to_string(logSequenceNumber(r.sequence)) +
                      ",\"kind\":" + jsonString(recordKindName(r.kind));
    // A point outside 1 to 8 means the record belongs to a channel. A channel byte other than 'B'
    // is written as A, so the field is one letter whatever the record holds.
    if (r.point >= 1 && r.point <= 8) out += ",\"point\":" + std::to_string(r.point);
    else out += ",\"channel\":" + jsonString(std::string(1, r.channel == 'B' ? 'B' : 'A'));
    return out + ",\"legend\":" + jsonString(trimmedUtf8(r.legend)) +
           ",\"time\":" + jsonString(isoTime(r.when, r.utcOffsetMinutes)) + "}";
}

std::string discoveryId(std::string_view prefix) {
    std::string id;
    for (char c : prefix) {
        // Tested byte by byte with plain ranges, so the locale plays no part; a two-byte UTF-8
        // letter becomes two underscores.
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        id += word ? c : '_';
    }
    return id.empty() ? std::string("thevex") : id;
}

std::string discoveryTopic(std::string_view prefix, int point) {
    return "homeassistant/binary_sensor/" + discoveryId(prefix) + "_point" + std::to_string(point) + "/config";
}

std::string discoveryPayload(std::string_view prefix, int point, const Text& legend) {
    const std::string id = discoveryId(prefix);
    // The topics take the prefix as it stands, slashes included; only the ids take the reduced
    // form.
    const std::string p(prefix);
    const std::string n = std::to_string(point);
    const std::string legendText = trimmedUtf8(legend);
    // A legend of blanks gives "Point 3", without a trailing space; "PUMP  " gives "Point 3 PUMP".
    const std::string name = legendText.empty() ? "Point " + n : "Point " + n + " " + legendText;
    return "{\"name\":" + jsonString(name) + ",\"unique_id\":" + jsonString(id + "_point" + n) +
           // The entity's id: Home Assistant 2025.10 and later take default_entity_id, domain and all
           // (object_id, its forerunner, is no longer honoured from 2026.4).
           ",\"default_entity_id\":" + jsonString("binary_sensor." + id + "_point" + n) +
           ",\"device_class\":\"problem\"" +
           ",\"state_topic\":" + jsonString(p + "/point/" + n) +
           ",\"value_template\":\"{{ 'ON' if value_json.input else 'OFF' }}\"" +
           ",\"json_attributes_topic\":" + jsonString(p + "/point/" + n) +
           ",\"availability_topic\":" + jsonString(p + "/status") +
           ",\"payload_available\":\"online\",\"payload_not_available\":\"offline\"" +
           ",\"device\":{\"identifiers\":[" + jsonString(id) + "],\"name\":" + jsonString("The V.E.X. " + p) +
           ",\"manufacturer\":\"The V.E.X. Makers\",\"model\":\"Eight Point Alarm Annunciator\",\"sw_version\":\"1.1\"}}";
}

uint8_t parseCommand(const void* payload, int length) {
    // Checked before the cast, as a negative length would become a huge size. The match is exact:
    // "reset" with a newline after it is 6 bytes and gives 0.
    if (!payload || length <= 0) return 0;
    const std::string_view s(static_cast<const char*>(payload), static_cast<size_t>(length));
    if (s == "acknowledge") return 'A';
    if (s == "reset") return 'R';
    return 0;
}

}  // namespace vex
