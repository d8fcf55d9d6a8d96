// The buttons game port beside its own tests in game_port_test.cpp: the counts against the
// simulator's contacts form for every press pattern and wiring, listed codes through a recorded
// stream, and the settings as the environment gives them.
#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>

#include "platform/clock.hpp"
#include "platform/platform.hpp"
#include "platform/ports/game_port.hpp"

namespace vex {
namespace {

using Counts = std::array<uint16_t, 4>;

void send(int fd, uint16_t type, uint16_t code, int32_t value) {
    input_event e{};
    e.type = type;
    e.code = code;
    e.value = value;
    ASSERT_EQ(::write(fd, &e, sizeof e), static_cast<ssize_t>(sizeof e));
}
void key(int fd, int code, int value) {
    send(fd, EV_KEY, static_cast<uint16_t>(code), value);
    send(fd, EV_SYN, SYN_REPORT, 0);
}

// Points 1 to 8 as the bits of a normally-closed mask, point 1 the lowest.
uint8_t mask(const char* bits) {
    uint8_t m = 0;
    for (size_t i = 0; i < 8; ++i) m = static_cast<uint8_t>(m | (bits[i] == '1' ? 1U << i : 0U));
    return m;
}
std::array<bool, 8> pressed(const char* bits) {
    std::array<bool, 8> p{};
    for (size_t i = 0; i < 8; ++i) p[i] = bits[i] == '1';
    return p;
}

TEST(ButtonContacts, CountsAreThoseOfTheSimulatorsContactsForm) {
    // Every press pattern under several wirings: the counts GAMEPORT.SIM gives for the contacts the
    // buttons close, a normally closed point's contact being the inverse of its button.
    for (const char* nc : {"00000000", "11111111", "10000001", "01011010"}) {
        for (unsigned pattern = 0; pattern < 256; ++pattern) {
            std::array<bool, 8> down{};
            std::string contacts(8, '0');
            for (size_t i = 0; i < 8; ++i) {
                down[i] = (pattern >> i) & 1U;
                contacts[i] = down[i] != (nc[i] == '1') ? '1' : '0';
            }
            ASSERT_EQ(contactCounts(down, mask(nc)), parseGamePortSim(contacts)) << nc << " " << pattern;
        }
    }
    EXPECT_EQ(contactCounts(pressed("10011100"), 0), (Counts{75, 125, 175, 40}));
}

TEST(ButtonsStream, ListedCodesAreThePointsInTheirOrder) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    auto clock = makeVirtualClock(0);
    const std::array<int, 8> codes{KEY_8, KEY_7, KEY_6, KEY_5, KEY_4, KEY_3, KEY_2, KEY_1};
    auto port = makeButtonsStreamGamePort(*clock, fds[0], codes, ContactSettings{});
    key(fds[1], KEY_1, 1);  // point 8: timer 4's second contact
    EXPECT_EQ(port->counts(), (Counts{40, 40, 40, 125}));
    key(fds[1], KEY_7, 1);  // point 2
    EXPECT_EQ(port->counts(), (Counts{125, 40, 40, 125}));
    key(fds[1], BTN_0, 1);  // the first button in code order, but not listed
    EXPECT_EQ(port->counts(), (Counts{125, 40, 40, 125}));
    ::close(fds[1]);
}

Expected<void> parse(const std::map<std::string, std::string>& env, PlatformOptions& o) {
    return parsePlatformOptions(
        [&](const char* name) -> const char* {
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        },
        o);
}

TEST(ButtonsEnvironment, ContactSettingsReachTheOptions) {
    PlatformOptions d;
    const auto none = parse({}, d);
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(d.contacts.codes.empty());
    EXPECT_EQ(d.contacts.normallyClosed, 0);

    PlatformOptions o;
    const auto named = parse({{"VEX_GAMEPORT", "buttons:/dev/input/event4"}, {"VEX_CONTACTS", "295,294,30,2,767,1,289,288"},
                              {"VEX_CONTACTS_NC", "00001111"}},
                             o);
    ASSERT_TRUE(named) << named.error();
    EXPECT_EQ(o.gamePort, "buttons:/dev/input/event4");
    EXPECT_EQ(o.contacts.codes, (std::vector<int>{295, 294, 30, 2, 767, 1, 289, 288}));
    EXPECT_EQ(o.contacts.normallyClosed, mask("00001111"));  // point 1 is the lowest bit
    const auto plain = parse({{"VEX_GAMEPORT", "buttons"}}, o);
    ASSERT_TRUE(plain) << plain.error();

    // Through the environment: each setting's own name leads its one line (the codes' and the mask's
    // forms themselves are ButtonsSettings' in game_port_test.cpp).
    struct Bad { const char* name; const char* value; };
    for (const Bad& bad : {Bad{"VEX_CONTACTS", ",1,2,3,4,5,6,7"}, Bad{"VEX_CONTACTS", "1;2;3;4;5;6;7;8"},
                           Bad{"VEX_CONTACTS", "1,2,3,4,5,6,7,99999999999"}, Bad{"VEX_CONTACTS", "1,2,3,4,5,6,7,\x1b[2J"},
                           Bad{"VEX_CONTACTS_NC", "0000 111"}, Bad{"VEX_GAMEPORT", "button"},
                           Bad{"VEX_GAMEPORT", "buttonsx"}}) {
        PlatformOptions p;
        const auto r = parse({{bad.name, bad.value}}, p);
        EXPECT_FALSE(r) << bad.name << "=" << bad.value;
        const std::string& error = r.error();
        EXPECT_EQ(error.rfind(std::string(bad.name) + ": ", 0), 0u) << error;
        for (unsigned char c : error) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << error;
    }
}

}  // namespace
}  // namespace vex
