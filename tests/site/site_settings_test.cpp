/*
 * Checks how site settings are read from environment variables and how the MQTT JSON, topics and
 * command words are built or recognised. The settings tests go through a map standing in for the
 * environment, so they touch no real variables. Reading the password and CA files is a later step,
 * exercised through the platform's start-up hook, whose failure must stop the start. The payload
 * tests call plain functions and compare exact text where the form matters. The discovery test
 * scans the JSON by hand and checks its keys against fixed lists.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <set>

#include "platform/platform.hpp"
#include "site/links.hpp"
#include "site/mqtt_payloads.hpp"
#include "site/site_settings.hpp"
#include "support/harness.hpp"

namespace vex {
namespace {

// Gives the parser a lookup over the map. An absent name yields nullptr while a present but empty
// one yields "", and the tests depend on that difference: no VEX_MQTT means off, an empty VEX_MQTT
// is an error. The returned pointers point into the map's own strings, which outlive the call.
Expected<void> parse(const std::map<std::string, std::string>& env, SiteSettings& o) {
    return parseSiteSettings(
        [&](const char* name) -> const char* {
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        },
        o);
}

// The default port depends on the CA file: "b" alone gives 1883, and with a CA file 8883, but an
// explicit port wins, so "b:1" with a CA file stays 1. Brackets around an IPv6 address are removed
// from the stored host.
TEST(SiteSettings, MqttValuesAndTheirDefaults) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string host;
        int port;
        std::string topic;
        bool commands;
    } cases[] = {
        {{}, "", 1883, "thevex", false},
        {{{"VEX_MQTT", "off"}}, "", 1883, "thevex", false},
        {{{"VEX_MQTT", "broker.local"}}, "broker.local", 1883, "thevex", false},
        {{{"VEX_MQTT", "10.0.0.2:1884"}}, "10.0.0.2", 1884, "thevex", false},
        {{{"VEX_MQTT", "[::1]:1999"}}, "::1", 1999, "thevex", false},
        {{{"VEX_MQTT", "[fd00::7]"}}, "fd00::7", 1883, "thevex", false},
        {{{"VEX_MQTT", "b"}, {"VEX_MQTT_CAFILE", "/etc/ca.pem"}}, "b", 8883, "thevex", false},
        {{{"VEX_MQTT", "b:1"}, {"VEX_MQTT_CAFILE", "/etc/ca.pem"}}, "b", 1, "thevex", false},
        {{{"VEX_MQTT", "b"}, {"VEX_MQTT_TOPIC", "site/hall-2"}, {"VEX_MQTT_COMMANDS", "on"}}, "b", 1883,
         "site/hall-2", true},
        {{{"VEX_MQTT", "b"}, {"VEX_MQTT_COMMANDS", "off"}}, "b", 1883, "thevex", false},
    };
    for (const auto& c : cases) {
        // A fresh object for each case, so that a value left by one case cannot pass for a default
        // in the next.
        SiteSettings o;
        const auto r = parse(c.env, o);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(o.mqtt.host, c.host);
        // With MQTT off the host is empty and the port is not compared; the 1883 in those rows
        // only fills the column.
        if (!c.host.empty()) {
            EXPECT_EQ(o.mqtt.port, c.port) << c.host;
        }
        EXPECT_EQ(o.mqtt.topic, c.topic);
        EXPECT_EQ(o.mqtt.commands, c.commands);
    }
}

TEST(SiteSettings, BadValuesGiveOneLineNamingTheSettingAndNeverThePassword) {
    // Each set must be refused as a whole. An MQTT port must lie in 1 to 65535, so 0 and 65536
    // both fail, and an IPv6 address without brackets fails because its colons cannot be told from
    // the one before a port. A topic prefix may not be empty, hold wildcards or spaces, or begin
    // or end with a slash.
    const std::map<std::string, std::string> bad[] = {
        {{"VEX_MQTT", ""}},
        {{"VEX_MQTT", ":1883"}},
        {{"VEX_MQTT", "host:"}},
        {{"VEX_MQTT", "host:0"}},
        {{"VEX_MQTT", "host:65536"}},
        {{"VEX_MQTT", "host:12x"}},
        {{"VEX_MQTT", "fd00::7"}},
        {{"VEX_MQTT", "bad host"}},
        {{"VEX_MQTT", "h\x1b[2J"}},
        {{"VEX_MQTT", "h"}, {"VEX_MQTT_TOPIC", ""}},
        {{"VEX_MQTT", "h"}, {"VEX_MQTT_TOPIC", "a/#"}},
        {{"VEX_MQTT", "h"}, {"VEX_MQTT_TOPIC", "a/+/b"}},
        {{"VEX_MQTT", "h"}, {"VEX_MQTT_TOPIC", "/a"}},
        {{"VEX_MQTT", "h"}, {"VEX_MQTT_TOPIC", "a/"}},
        {{"VEX_MQTT", "h"}, {"VEX_MQTT_TOPIC", "a b"}},
        {{"VEX_MQTT", "h"}, {"VEX_MQTT_COMMANDS", "yes"}},
        {{"VEX_MQTT", "h"}, {"VEX_MQTT_PASSWORD_FILE", "/run/pw"}},  // no user
        {{"VEX_MQTT", "h"}, {"VEX_MQTT_USER", "u"}, {"VEX_MQTT_PASSWORD", "hunter2"}},
        {{"VEX_MQTT_PASSWORD", "hunter2"}},  // refused even with MQTT off: it should not be there at all
        {{"VEX_MODBUS", "1502"}},
        {{"VEX_MODBUS", "127.0.0.1"}},
        {{"VEX_MODBUS", ":1502"}},
        {{"VEX_MODBUS", "127.0.0.1:99999"}},
        {{"VEX_MODBUS", ""}},
    };
    for (const auto& env : bad) {
        SiteSettings o;
        const auto r = parse(env, o);
        EXPECT_FALSE(r) << env.begin()->second;
        const std::string& error = r.error();
        // rfind with position 0 is a "starts with" test. "VEX_M" is the part that the MQTT and
        // Modbus names share, so one check serves every row.
        EXPECT_EQ(error.rfind("VEX_M", 0), 0u) << error;
        EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
        // The loop variable is unsigned so that bytes above 127 do not turn negative and fail the
        // comparison. Refusing bytes below 32 also refuses line breaks, which keeps the error to
        // one line, and stops the escape byte of the "h\x1b[2J" case from being echoed.
        for (unsigned char c : error) EXPECT_TRUE(c >= 32 && c != 127) << "control byte in: " << error;
    }
}

// Modbus has no default port, so the address alone is an error in the test above. Port 0 is
// accepted here although MQTT refuses it, and "off" succeeds with an empty address.
TEST(SiteSettings, ModbusNeedsAnAddressAndAPort) {
    SiteSettings o;
    const auto r = parse({{"VEX_MODBUS", "127.0.0.1:1502"}}, o);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(o.modbus.address, "127.0.0.1");
    EXPECT_EQ(o.modbus.port, 1502);
    SiteSettings v6;
    const auto r6 = parse({{"VEX_MODBUS", "[::1]:502"}}, v6);
    ASSERT_TRUE(r6) << r6.error();
    EXPECT_EQ(v6.modbus.address, "::1");
    SiteSettings any;  // port 0: one the system chooses, told when it listens
    const auto r0 = parse({{"VEX_MODBUS", "127.0.0.1:0"}}, any);
    ASSERT_TRUE(r0) << r0.error();
    EXPECT_EQ(any.modbus.address, "127.0.0.1");
    EXPECT_EQ(any.modbus.port, 0);
    SiteSettings off;
    ASSERT_TRUE(parse({{"VEX_MODBUS", "off"}}, off));
    EXPECT_TRUE(off.modbus.address.empty());
}

TEST(SiteSettings, ThePasswordIsTheFilesFirstLineAndAnUnreadableFileStopsTheStart) {
    test::TempFolder folder;
    const std::string file = folder.file("pw");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read. The line ends in "\r\n" to show that the carriage return is dropped
    // too, while the space inside the password stays.
    std::ofstream(file) << "s3cret pass\r\nsecond line\n";
    SiteSettings site;
    site.mqtt.host = "127.0.0.1";
    site.mqtt.user = "panel";
    site.mqtt.passwordFile = file;
    PlatformOptions o;
    o.terminal = false;
    o.sound = {"none"};
    o.folder = folder.path();
    // The hook holds site by reference, so the changes made to site below reach the later
    // makePlatform calls without setting the hook again.
    o.beforeTerminal = [&site] { return readSiteFiles(site); };
    const auto p = makePlatform(o);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(site.mqttPassword, "s3cret pass");
    site.mqtt.passwordFile = folder.file("missing");
    const auto noPassword = makePlatform(o);
    EXPECT_FALSE(noPassword);
    EXPECT_EQ(noPassword.error().rfind("VEX_MQTT_PASSWORD_FILE: cannot read ", 0), 0u) << noPassword.error();
    // Without a password file to read, the next failure can only come from the CA file.
    site.mqtt.passwordFile.clear();
    site.mqtt.caFile = folder.file("no-ca.pem");
    const auto noCa = makePlatform(o);
    EXPECT_FALSE(noCa);
    EXPECT_EQ(noCa.error().rfind("VEX_MQTT_CAFILE: cannot read ", 0), 0u) << noCa.error();
}

// Trailing spaces of a legend are dropped and its quotes escaped. A record with a point is written
// with "point", one without with "channel". The offset is given in minutes and written as hours
// and minutes: 60 becomes +01:00 and -300 becomes -05:00. The fourth DateTime value, 2 in both
// records, does not appear in the time.
TEST(MqttPayloads, StatesAndEventsAsTheirJson) {
    EXPECT_EQ(pointPayload(3, PointView{true, 2, "AL", "Pump \"A\"         "}),
              R"({"point":3,"legend":"Pump \"A\"","input":true,"code":"AL","light":2})");
    EXPECT_EQ(pointPayload(8, PointView{false, 1, "NO", ""}), R"({"point":8,"legend":"","input":false,"code":"NO","light":1})");
    EXPECT_EQ(linePayload(true), R"({"fault":true})");
    EXPECT_EQ(linePayload(false), R"({"fault":false})");
    SiteRecord r;
    r.kind = RecordKind::acknowledged;
    r.point = 6;
    r.legend = "Water";
    r.when = DateTime{2024, 3, 5, 2, 9, 5, 7};
    r.utcOffsetMinutes = 60;
    r.sequence = 12;
    EXPECT_EQ(eventPayload(r),
              R"({"sequence":12,"kind":"ACKNOWLEDGED","point":6,"legend":"Water","time":"2024-03-05T09:05:07+01:00"})");
    SiteRecord f;
    f.kind = RecordKind::fault;
    f.channel = 'B';
    f.legend = "CHANNEL B PTS 5-8";
    f.utcOffsetMinutes = -300;
    f.when = DateTime{2024, 12, 24, 2, 23, 59, 0};
    // One past the highest count, so it comes out as 1, not 0.
    f.sequence = 2147483648u;  // the system log's count starts again after 2147483647
    EXPECT_EQ(eventPayload(f),
              R"({"sequence":1,"kind":"FAULT","channel":"B","legend":"CHANNEL B PTS 5-8","time":"2024-12-24T23:59:00-05:00"})");
}

TEST(MqttPayloads, HostileLegendsStayOneJsonString) {
    // Every CP437 byte becomes its glyph; what JSON needs escaped is escaped.
    EXPECT_EQ(jsonString("a\"b\\c\x01\x1f\x7f"), R"("a\"b\\c\u0001\u001f\u007f")");
    Text legend;
    // Starts at 1, leaving out the zero byte; every other byte value appears once, in rising
    // order.
    for (int c = 1; c < 256; ++c) legend += static_cast<char>(c);
    const std::string json = pointPayload(1, PointView{false, 1, "NO", legend});
    int quotes = 0;
    for (size_t i = 0; i < json.size(); ++i) {
        EXPECT_GE(static_cast<unsigned char>(json[i]), 0x20) << "control byte at " << i;
        // A quote after a backslash is taken as escaped. That simple test is enough here because
        // the legend's own backslash is followed by ']' and not by a quote. The first character is
        // '{', so json[i - 1] is not evaluated at index 0.
        if (json[i] == '"' && json[i - 1] != '\\') ++quotes;
    }
    // Five keys and the two string values, legend and code, make seven strings with two quotes
    // each: 14.
    EXPECT_EQ(quotes, 14) << "five keys and two strings, each in one pair of quotes: " << json;
}

// Ids replace the slash and hyphen of the prefix with underscores, so "site/hall-2" becomes
// "site_hall_2", while the state and status topics keep the prefix as it was given.
TEST(MqttPayloads, DiscoveryIdsFromThePrefix) {
    EXPECT_EQ(discoveryTopic("thevex", 4), "homeassistant/binary_sensor/thevex_point4/config");
    EXPECT_EQ(discoveryTopic("site/hall-2", 1), "homeassistant/binary_sensor/site_hall_2_point1/config");
    const std::string d = discoveryPayload("site/hall-2", 1, "Front Door        ");
    for (const char* part : {R"("name":"Point 1 Front Door")", R"("unique_id":"site_hall_2_point1")",
                             R"("default_entity_id":"binary_sensor.site_hall_2_point1")",
                             R"("device_class":"problem")", R"("state_topic":"site/hall-2/point/1")",
                             R"("availability_topic":"site/hall-2/status")", R"("payload_available":"online")",
                             R"("payload_not_available":"offline")", R"("identifiers":["site_hall_2"])",
                             R"("value_template":"{{ 'ON' if value_json.input else 'OFF' }}")"})
        EXPECT_NE(d.find(part), std::string::npos) << part << " not in " << d;
    EXPECT_EQ(d.find("object_id"), std::string::npos) << d;
}

// Every key of the discovery payload, and of its device block, is one Home Assistant's MQTT binary
// sensor documents; the one it requires is there, and a device block comes with the unique id it
// needs.
TEST(MqttPayloads, DiscoveryKeysAreHomeAssistantsOwn) {
    const std::set<std::string> sensorKeys = {
        "availability", "availability_mode", "availability_template", "availability_topic", "default_entity_id",
        "device", "device_class", "enabled_by_default", "encoding", "entity_category", "expire_after",
        "force_update", "icon", "json_attributes_template", "json_attributes_topic", "name", "off_delay",
        "payload_available", "payload_not_available", "payload_off", "payload_on", "qos", "state_topic",
        "unique_id", "value_template"};
    const std::set<std::string> deviceKeys = {"configuration_url", "connections", "identifiers", "manufacturer",
                                              "model", "name", "suggested_area", "sw_version", "via_device"};
    const std::string d = discoveryPayload("thevex", 8, "Freezer");
    // The keys at each depth: a key is a string followed by ':' outside any string.
    std::set<std::string> top, device;
    // Depth 1 is the payload's own object; keys found any deeper are counted as the device
    // block's. The scan relies on well-formed JSON with no space between a key and its colon.
    int depth = 0;
    bool inDevice = false;
    for (size_t i = 0; i < d.size(); ++i) {
        const char c = d[i];
        if (c == '"') {
            // Finds the closing quote, stepping over a backslash together with the character it
            // escapes. For "name" at i, end is i + 5 and the key taken is the 4 characters
            // between.
            size_t end = i + 1;
            while (d[end] != '"') end += d[end] == '\\' ? 2 : 1;
            if (d[end + 1] == ':') (depth == 1 ? top : device).insert(d.substr(i + 1, end - i - 1));
            if (depth == 1 && d.compare(i, 9, "\"device\":") == 0) inDevice = true;
            // Jumping to the closing quote keeps braces inside strings, such as the "{{" of the
            // value template, from changing the depth.
            i = end;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            --depth;
        }
    }
    EXPECT_TRUE(inDevice) << d;
    // Stops here if the scan found nothing, since the loops below would pass on empty sets.
    ASSERT_FALSE(top.empty()) << d;
    for (const auto& k : top) EXPECT_TRUE(sensorKeys.count(k)) << "not Home Assistant's: " << k;
    for (const auto& k : device) EXPECT_TRUE(deviceKeys.count(k)) << "not a device key: " << k;
    for (const char* k : {"state_topic", "unique_id", "availability_topic", "payload_available", "payload_not_available"})
        EXPECT_TRUE(top.count(k)) << k << " missing: " << d;
    EXPECT_TRUE(device.count("identifiers")) << d;
}

// Only 1 takes the singular; 0 takes the plural like 3.
TEST(MqttPayloads, TheEndOfRunCountsAgreeWithTheirNumber) {
    EXPECT_EQ(counted(1, "record was", "records were"), "1 record was");
    EXPECT_EQ(counted(0, "record was", "records were"), "0 records were");
    EXPECT_EQ(counted(3, "MQTT command was", "MQTT commands were"), "3 MQTT commands were");
}

// A match gives the key letter, anything else 0. Case, spaces, a newline, a shortened or a
// repeated word all spoil the match. "reset" with a zero byte added has length 6 and is refused,
// so the length counts and not a terminator.
TEST(MqttPayloads, OnlyTheExactWordsAreCommands) {
    struct Case {
        std::string payload;
        uint8_t key;
    } cases[] = {
        {"acknowledge", 'A'}, {"reset", 'R'}, {"", 0}, {"ACKNOWLEDGE", 0}, {"Reset", 0}, {"acknowledge\n", 0},
        {" reset", 0}, {std::string("reset") + '\0', 0}, {"ack", 0}, {"a", 0}, {"r", 0}, {"acknowledgee", 0},
        {"resetreset", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseCommand(c.payload.data(), static_cast<int>(c.payload.size())), c.key) << c.payload;
    // A null pointer with a positive length, or a negative length, must give 0 as well.
    EXPECT_EQ(parseCommand(nullptr, 5), 0);
    EXPECT_EQ(parseCommand("reset", -1), 0);
    // The fixed seed makes each run try the same strings.
    std::minstd_rand rng(16);
    for (int i = 0; i < 100000; ++i) {
        // Lengths run from 0 to 15, which takes in both words, 5 and 11 characters long.
        std::string s(rng() % 16, '\0');
        // About a third of the characters come from the letters of the two words, to bring strings
        // nearer to a match than random bytes would. The literal has 15 letters, so % 15 cannot
        // pick its terminator.
        for (auto& ch : s) ch = static_cast<char>(rng() % 3 == 0 ? "acknowledgreset"[rng() % 15] : rng());
        const uint8_t k = parseCommand(s.data(), static_cast<int>(s.size()));
        if (k != 0) {
            EXPECT_TRUE(s == "acknowledge" || s == "reset") << s;
        }
    }
}

}  // namespace
}  // namespace vex
