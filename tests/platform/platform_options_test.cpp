#include <gtest/gtest.h>

#include <map>

#include "platform/platform.hpp"

namespace vex {
namespace {

bool parse(const std::map<std::string, std::string>& env, PlatformOptions& o, std::string& error) {
    return parsePlatformOptions(
        [&](const char* name) -> const char* {
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        },
        o, error);
}

TEST(PlatformOptions, ValuesThatAreUnderstood) {
    PlatformOptions o;
    std::string error;
    ASSERT_TRUE(parse({{"VEX_CONSOLE", "headless"}, {"VEX_CLOCK", "virtual"}, {"VEX_START", "2024-03-05T09:05:30"},
                       {"VEX_SOUND", "log:/tmp/x.log,wav:/tmp/x.wav,alsa:hw:1,none"}, {"VEX_LPT1", "/tmp/lp"},
                       {"VEX_GAMEPORT", "sim:/tmp/g"}, {"VEX_KEYS", "{enter}a{wait 5}"}, {"VEX_SCREEN", "/tmp/s"}},
                      o, error))
        << error;
    EXPECT_FALSE(o.terminal);
    EXPECT_TRUE(o.virtualClock);
    EXPECT_EQ(dateTimeFromEpoch(o.startEpoch).second, 30);
    EXPECT_EQ(o.sound.size(), 4u);
    EXPECT_EQ(o.lpt1, "/tmp/lp");
    PlatformOptions d;
    ASSERT_TRUE(parse({}, d, error));
    EXPECT_TRUE(d.terminal);
    EXPECT_FALSE(d.virtualClock);
    EXPECT_EQ(d.lpt1, "/dev/usb/lp0");
    EXPECT_EQ(d.sound, std::vector<std::string>{"auto"});
}

TEST(PlatformOptions, BadValuesGiveOneLineNamingTheSetting) {
    std::map<std::string, std::string> bad[] = {
        {{"VEX_CONSOLE", "tty"}}, {{"VEX_CLOCK", "fast"}}, {{"VEX_START", "2024-02-30T10:00"}},
        {{"VEX_START", "2024-03-05 10:00"}}, {{"VEX_START", "2024-03-05T24:00"}}, {{"VEX_SOUND", "mp3:x"}},
        {{"VEX_SOUND", "wav:"}}, {{"VEX_SOUND", ""}}, {{"VEX_LPT1", ""}}, {{"VEX_GAMEPORT", "usb"}},
        {{"VEX_KEYS", "{nokey}"}},
    };
    for (const auto& env : bad) {
        PlatformOptions o;
        std::string error;
        EXPECT_FALSE(parse(env, o, error)) << env.begin()->first << "=" << env.begin()->second;
        EXPECT_NE(error.find(env.begin()->first), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(PlatformOptions, UnwritableOutputsStopTheStart) {
    for (const char* sound : {"wav:/nonexistent-dir/x.wav", "log:/nonexistent-dir/x.log"}) {
        PlatformOptions o;
        o.terminal = false;
        o.sound = {sound};
        std::string error;
        EXPECT_EQ(makePlatform(o, error), nullptr) << sound;
        EXPECT_NE(error.find("/nonexistent-dir/"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace vex
