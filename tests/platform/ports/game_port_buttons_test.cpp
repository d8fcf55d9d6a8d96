#include "platform/ports/game_port_buttons.hpp"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/files/clock.hpp"
#include "platform/platform.hpp"
#include "support/harness.hpp"

namespace vex {
namespace {

using Counts = std::array<uint16_t, 4>;
constexpr uint16_t D = kDeadTimer;
constexpr std::array<int, 8> kBtn{BTN_0, BTN_1, BTN_2, BTN_3, BTN_4, BTN_5, BTN_6, BTN_7};
constexpr std::array<bool, 8> kAllOpen{};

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

std::array<bool, 8> mask(const char* bits) {
    std::array<bool, 8> m{};
    for (size_t i = 0; i < 8; ++i) m[i] = bits[i] == '1';
    return m;
}

TEST(ButtonContacts, CountsAreThoseOfTheSimulatorsContactsForm) {
    // Every press pattern under several wirings: the counts GAMEPORT.SIM gives for the contacts the
    // buttons close, a normally closed point's contact being the inverse of its button.
    for (const char* nc : {"00000000", "11111111", "10000001", "01011010"}) {
        for (unsigned pattern = 0; pattern < 256; ++pattern) {
            std::array<bool, 8> pressed{};
            std::string contacts(8, '0');
            for (size_t i = 0; i < 8; ++i) {
                pressed[i] = (pattern >> i) & 1U;
                contacts[i] = pressed[i] != (nc[i] == '1') ? '1' : '0';
            }
            ASSERT_EQ(buttonCounts(pressed, mask(nc)), parseGamePortSim(contacts)) << nc << " " << pattern;
        }
    }
    EXPECT_EQ(buttonCounts(mask("10011100"), kAllOpen), (Counts{75, 125, 175, 40}));
}

TEST(ButtonsStream, PressAndReleaseMoveTheCounts) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    auto clock = makeVirtualClock(0);
    auto port = makeButtonsStreamGamePort(*clock, fds[0], kBtn, kAllOpen);
    EXPECT_EQ(port->counts(), (Counts{40, 40, 40, 40}));
    EXPECT_EQ(port->changeFd(), fds[0]);
    key(fds[1], BTN_0, 1);
    EXPECT_EQ(port->counts(), (Counts{75, 40, 40, 40}));
    key(fds[1], BTN_1, 1);
    key(fds[1], BTN_7, 1);
    EXPECT_EQ(port->counts(), (Counts{175, 40, 40, 125}));
    key(fds[1], BTN_0, 0);
    key(fds[1], BTN_7, 2);  // a held button's repeat keeps it closed
    send(fds[1], EV_KEY, BTN_8, 1);  // not a contact
    send(fds[1], EV_ABS, BTN_4, 1);  // not a button, though its code is one's
    send(fds[1], EV_SYN, SYN_REPORT, 0);
    EXPECT_EQ(port->counts(), (Counts{125, 40, 40, 125}));
    key(fds[1], BTN_4, 1);
    key(fds[1], BTN_5, 1);
    EXPECT_EQ(port->counts(), (Counts{125, 40, 175, 125}));
    // The stream ends: an unplugged device reads as dead timers on all four, never a hang.
    ::close(fds[1]);
    EXPECT_EQ(port->counts(), (Counts{D, D, D, D}));
    EXPECT_EQ(port->changeFd(), -1);
    EXPECT_NEAR(port->nextLookMs(), 1000.0, 1e-6);
}

TEST(ButtonsStream, ListedCodesAreThePointsInTheirOrder) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    auto clock = makeVirtualClock(0);
    const std::array<int, 8> codes{KEY_8, KEY_7, KEY_6, KEY_5, KEY_4, KEY_3, KEY_2, KEY_1};
    auto port = makeButtonsStreamGamePort(*clock, fds[0], codes, kAllOpen);
    key(fds[1], KEY_1, 1);  // point 8: timer 4's second contact
    EXPECT_EQ(port->counts(), (Counts{40, 40, 40, 125}));
    key(fds[1], KEY_7, 1);  // point 2
    EXPECT_EQ(port->counts(), (Counts{125, 40, 40, 125}));
    key(fds[1], BTN_0, 1);  // the first button in code order, but not listed
    EXPECT_EQ(port->counts(), (Counts{125, 40, 40, 125}));
    ::close(fds[1]);
}

TEST(ButtonsStream, NormallyClosedPointsAlarmWhenTheirContactOpens) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    auto clock = makeVirtualClock(0);
    // Points 1 and 8 on supervised loops: with their buttons released (the loop cut) they are closed
    // contacts, the alarm; with the loop whole (button held) they are at rest.
    auto port = makeButtonsStreamGamePort(*clock, fds[0], kBtn, mask("10000001"));
    EXPECT_EQ(port->counts(), (Counts{75, 40, 40, 125}));
    key(fds[1], BTN_0, 1);
    key(fds[1], BTN_7, 1);
    EXPECT_EQ(port->counts(), (Counts{40, 40, 40, 40}));
    key(fds[1], BTN_1, 1);  // a normally open point beside it is not inverted
    EXPECT_EQ(port->counts(), (Counts{125, 40, 40, 40}));
    key(fds[1], BTN_7, 0);
    EXPECT_EQ(port->counts(), (Counts{125, 40, 40, 125}));
    ::close(fds[1]);
    EXPECT_EQ(port->counts(), (Counts{D, D, D, D}));  // gone: a line fault, not a rest state
}

TEST(ButtonsStream, LostEventsWaitForTheNextReport) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    auto clock = makeVirtualClock(0);
    auto port = makeButtonsStreamGamePort(*clock, fds[0], kBtn, kAllOpen);
    key(fds[1], BTN_0, 1);
    send(fds[1], EV_SYN, SYN_DROPPED, 0);
    send(fds[1], EV_KEY, BTN_2, 1);  // part of a report the kernel could not deliver whole
    send(fds[1], EV_SYN, SYN_REPORT, 0);
    EXPECT_EQ(port->counts(), (Counts{75, 40, 40, 40}));
    key(fds[1], BTN_2, 1);
    EXPECT_EQ(port->counts(), (Counts{75, 75, 40, 40}));
    ::close(fds[1]);
}

TEST(ButtonsStream, UnpluggedDeviceIsPickedUpAgainAfterASecond) {
    test::TempFolder folder;
    const std::string fifo = folder.file("event-fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int rd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int wr = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(rd, 0);
    ASSERT_GE(wr, 0);
    auto clock = makeVirtualClock(0);
    auto port = makeButtonsStreamGamePort(*clock, rd, kBtn, mask("00000001"), fifo);
    key(wr, BTN_2, 1);
    EXPECT_EQ(port->counts(), (Counts{40, 75, 40, 125}));
    ::close(wr);
    EXPECT_EQ(port->counts(), (Counts{D, D, D, D}));
    wr = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);  // plugged back in
    ASSERT_GE(wr, 0);
    clock->spend(500);
    EXPECT_EQ(port->counts(), (Counts{D, D, D, D}));  // not looked for yet
    clock->spend(600);
    // Back with every button released (what was held before the unplug is forgotten), the wiring kept.
    EXPECT_EQ(port->counts(), (Counts{40, 40, 40, 125}));
    EXPECT_GE(port->changeFd(), 0);
    key(wr, BTN_3, 1);
    EXPECT_EQ(port->counts(), (Counts{40, 125, 40, 125}));
    ::close(wr);
}

TEST(ButtonsDevice, DevicesThatCannotServeAreOneClearLineAndMissingOnesAreWaitedFor) {
    test::TempFolder folder;
    auto clock = makeVirtualClock(0);
    std::string error;
    folder.write("plain", "not an input device");
    ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0600), 0);
    for (const std::string name : {"plain", "fifo"}) {
        error.clear();
        EXPECT_EQ(makeGamePort(*clock, "buttons:" + folder.file(name), folder.path(), error), nullptr);
        EXPECT_EQ(error.rfind("VEX_GAMEPORT: " + folder.file(name) + " is not an input device", 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    // Missing at start: dead timers, looked for again about once a second, no error.
    error.clear();
    ContactWiring wiring;
    wiring.normallyClosed = mask("11111111");
    auto port = makeGamePort(*clock, "buttons:" + folder.file("event99"), folder.path(), error, &wiring);
    ASSERT_NE(port, nullptr) << error;
    EXPECT_EQ(port->counts(), (Counts{D, D, D, D}));
    EXPECT_EQ(port->changeFd(), -1);
    EXPECT_NEAR(port->nextLookMs(), 1000.0, 1e-6);
    clock->spend(1500);
    EXPECT_EQ(port->counts(), (Counts{D, D, D, D}));
    EXPECT_NEAR(port->nextLookMs(), 2500.0, 1e-6);
}

bool parse(const std::map<std::string, std::string>& env, PlatformOptions& o, std::string& error) {
    return parsePlatformOptions(
        [&](const char* name) -> const char* {
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        },
        o, error);
}

TEST(ButtonsSettings, ContactCodesAndNormallyClosedMask) {
    PlatformOptions d;
    std::string error;
    ASSERT_TRUE(parse({}, d, error)) << error;
    EXPECT_TRUE(d.contacts.codes.empty());
    EXPECT_EQ(d.contacts.normallyClosed, kAllOpen);

    PlatformOptions o;
    ASSERT_TRUE(parse({{"VEX_GAMEPORT", "buttons:/dev/input/event4"}, {"VEX_CONTACTS", "295,294,30,2,767,1,289,288"},
                       {"VEX_CONTACTS_NC", "00001111"}},
                      o, error))
        << error;
    EXPECT_EQ(o.gamePort, "buttons:/dev/input/event4");
    EXPECT_EQ(o.contacts.codes, (std::vector<int>{295, 294, 30, 2, 767, 1, 289, 288}));
    EXPECT_EQ(o.contacts.normallyClosed, mask("00001111"));
    ASSERT_TRUE(parse({{"VEX_GAMEPORT", "buttons"}}, o, error)) << error;

    struct Bad { const char* name; const char* value; };
    for (const Bad& bad : {Bad{"VEX_CONTACTS", ""}, Bad{"VEX_CONTACTS", "288,289,290"},
                           Bad{"VEX_CONTACTS", "1,2,3,4,5,6,7,8,9"}, Bad{"VEX_CONTACTS", "1,2,3,4,5,6,7,7"},
                           Bad{"VEX_CONTACTS", "0,1,2,3,4,5,6,7"}, Bad{"VEX_CONTACTS", "1,2,3,4,5,6,7,768"},
                           Bad{"VEX_CONTACTS", "1,2,3,4,5,6,7,"}, Bad{"VEX_CONTACTS", ",1,2,3,4,5,6,7"},
                           Bad{"VEX_CONTACTS", "1,2,3,4,5,6,7, 8"}, Bad{"VEX_CONTACTS", "1,2,3,4,5,6,7,-8"},
                           Bad{"VEX_CONTACTS", "1,2,3,4,5,6,7,0x20"}, Bad{"VEX_CONTACTS", "1,2,3,4,5,6,7,99999999999"},
                           Bad{"VEX_CONTACTS", "1;2;3;4;5;6;7;8"}, Bad{"VEX_CONTACTS_NC", ""},
                           Bad{"VEX_CONTACTS_NC", "0000111"}, Bad{"VEX_CONTACTS_NC", "000011110"},
                           Bad{"VEX_CONTACTS_NC", "0000111x"}, Bad{"VEX_CONTACTS_NC", "0000 111"},
                           Bad{"VEX_GAMEPORT", "button"}, Bad{"VEX_GAMEPORT", "buttonsx"}}) {
        PlatformOptions p;
        error.clear();
        EXPECT_FALSE(parse({{bad.name, bad.value}}, p, error)) << bad.name << "=" << bad.value;
        EXPECT_EQ(error.rfind(std::string(bad.name) + ": ", 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// A virtual button box through uinput with the given buttons, `held` pressed before anything opens
// it; -1 where the machine has no uinput.
int makeButtonBox(const std::vector<int>& codes, const std::vector<int>& held, std::string& node) {
    int ui = ::open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (ui < 0) return -1;
    ::ioctl(ui, UI_SET_EVBIT, EV_KEY);
    for (int code : codes) ::ioctl(ui, UI_SET_KEYBIT, code);
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    std::snprintf(setup.name, sizeof setup.name, "vex test button box");
    if (::ioctl(ui, UI_DEV_SETUP, &setup) != 0 || ::ioctl(ui, UI_DEV_CREATE) != 0) {
        ::close(ui);
        return -1;
    }
    for (int code : held) key(ui, code, 1);
    char sysname[64] = {};
    if (::ioctl(ui, UI_GET_SYSNAME(sizeof sysname), sysname) < 0) return ui;
    const std::string dir = std::string("/sys/devices/virtual/input/") + sysname;
    for (int i = 0; i < 200 && node.empty(); ++i) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec))
            if (e.path().filename().string().rfind("event", 0) == 0) node = "/dev/input/" + e.path().filename().string();
        if (node.empty() || ::access(node.c_str(), R_OK) != 0) {
            node.clear();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return ui;
}

TEST(ButtonsDevice, VirtualButtonBoxThroughUinput) {
    std::string node;
    const std::vector<int> codes{BTN_TRIGGER, BTN_THUMB, BTN_THUMB2, BTN_TOP, BTN_TOP2, BTN_PINKIE, BTN_BASE,
                                 BTN_BASE2, BTN_BASE3};
    int ui = makeButtonBox(codes, {BTN_THUMB2}, node);
    if (ui < 0) GTEST_SKIP() << "no /dev/uinput here";
    ASSERT_FALSE(node.empty());
    auto clock = makeVirtualClock(0);
    std::string error;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto port = makeButtonsGamePort(*clock, node, ContactWiring{}, error);
    ASSERT_NE(port, nullptr) << error;
    EXPECT_EQ(port->counts(), (Counts{40, 75, 40, 40}));  // held at start: point 3 closed
    key(ui, BTN_BASE2, 1);  // point 8
    key(ui, BTN_BASE3, 1);  // the ninth button: not a contact
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(port->counts(), (Counts{40, 75, 40, 125}));
    ::ioctl(ui, UI_DEV_DESTROY);
    ::close(ui);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(port->counts(), (Counts{D, D, D, D}));  // unplugged
}

TEST(ButtonsDevice, TooFewButtonsOrAMissingListedCodeIsRefused) {
    std::string node;
    int ui = makeButtonBox({BTN_0, BTN_1, BTN_2, BTN_3, BTN_4}, {}, node);
    if (ui < 0) GTEST_SKIP() << "no /dev/uinput here";
    ASSERT_FALSE(node.empty());
    auto clock = makeVirtualClock(0);
    std::string error;
    EXPECT_EQ(makeButtonsGamePort(*clock, node, ContactWiring{}, error), nullptr);
    EXPECT_NE(error.find(node + " has 5 buttons"), std::string::npos) << error;
    ContactWiring listed;
    listed.codes = {BTN_0, BTN_1, BTN_2, BTN_3, BTN_4, BTN_0 + 10, BTN_0 + 11, BTN_0 + 12};
    EXPECT_EQ(makeButtonsGamePort(*clock, node, listed, error), nullptr);
    EXPECT_NE(error.find("no button with key code 266"), std::string::npos) << error;
    ::ioctl(ui, UI_DEV_DESTROY);
    ::close(ui);
}

}  // namespace
}  // namespace vex
