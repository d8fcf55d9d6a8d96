/*
 * Checks how VEX_ settings become PlatformOptions and how makePlatform treats the outputs they
 * name. The parsing tests hand a map to the local parse helper in place of the process
 * environment, so each case states its whole environment and starts from fresh options. Accepted
 * values are checked through the option fields, refused ones through the error text. The output
 * tests fill PlatformOptions directly and follow a platform from makePlatform to shutdown, since a
 * bad output can show itself at either end.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <map>

#include "platform/platform.hpp"
#include "support/harness.hpp"

namespace vex {
namespace {

// The lookup returns nullptr for a name that is not in the map, so an unset setting stays distinct
// from one set to an empty string. The pointers it hands out point into env, which outlives the
// call even when the caller passes a temporary map.
Expected<void> parse(const std::map<std::string, std::string>& env, PlatformOptions& o) {
    return parsePlatformOptions(
        [&](const char* name) -> const char* {
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        },
        o);
}

TEST(PlatformOptions, ValuesThatAreUnderstood) {
    PlatformOptions o;
    const auto parsed = parse({{"VEX_CONSOLE", "headless"}, {"VEX_CLOCK", "virtual"}, {"VEX_START", "2024-03-05T09:05:30"},
                               {"VEX_SOUND", "log:/tmp/x.log,wav:/tmp/x.wav,alsa:hw:1,none"}, {"VEX_LPT1", "/tmp/lp"},
                               {"VEX_GAMEPORT", "sim:/tmp/g"}, {"VEX_KEYS", "{enter}a{wait 5}"}, {"VEX_SCREEN", "/tmp/s"}},
                              o);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_FALSE(o.terminal);
    EXPECT_TRUE(o.virtualClock);
    EXPECT_EQ(dateTimeFromEpoch(o.startEpoch).second, 30);
    // Commas separate the sound entries and colons do not: "alsa:hw:1" counts as one, which makes
    // four with the log, the wav and none.
    EXPECT_EQ(o.sound.size(), 4u);
    EXPECT_EQ(o.lpt1, "/tmp/lp");
    // An empty environment shows the defaults; d is also read further down for the voice settings.
    PlatformOptions d;
    ASSERT_TRUE(parse({}, d));
    EXPECT_TRUE(d.terminal);
    EXPECT_FALSE(d.virtualClock);
    EXPECT_EQ(d.lpt1, "/dev/usb/lp0");
    EXPECT_EQ(d.sound, std::vector<std::string>{"auto"});
    EXPECT_EQ(d.unattendedSeconds, 0);
    EXPECT_TRUE(d.quietIdle);
    // Only the first element names std::pair; the element type is deduced from it and the bare
    // braces after it are converted.
    for (auto [value, on] : {std::pair{"on", true}, {"off", false}}) {
        PlatformOptions q;
        const auto r = parse({{"VEX_QUIET_IDLE", value}}, q);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(q.quietIdle, on) << value;
    }
    EXPECT_FALSE(d.clearVoice);
    EXPECT_FALSE(d.speakLegend);
    // A null legend means VEX_SPEAK_LEGEND is left out of the environment. The clear voice alone
    // does not speak the legend, it takes an explicit "on"; "off" is accepted with either voice.
    struct Voice { const char* voice; const char* legend; bool clear, spoken; } voices[] = {
        {"onebit", nullptr, false, false}, {"clear", nullptr, true, false}, {"clear", "on", true, true},
        {"clear", "off", true, false}, {"onebit", "off", false, false},
    };
    for (const auto& v : voices) {
        PlatformOptions c;
        std::map<std::string, std::string> env = {{"VEX_VOICE", v.voice}};
        if (v.legend) env["VEX_SPEAK_LEGEND"] = v.legend;
        const auto r = parse(env, c);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(c.clearVoice, v.clear) << v.voice;
        EXPECT_EQ(c.speakLegend, v.spoken) << v.voice;
    }
    // 1 and 3600 are the ends of the accepted range. Zero seconds is reached only by the word
    // "off", as the digit "0" is among the refused values of the next test.
    for (auto [value, seconds] : {std::pair{"10", 10}, {"1", 1}, {"3600", 3600}, {"off", 0}}) {
        PlatformOptions u;
        const auto r = parse({{"VEX_UNATTENDED", value}}, u);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(u.unattendedSeconds, seconds) << value;
    }
}

TEST(PlatformOptions, BadValuesGiveOneLineNamingTheSetting) {
    // Each map holds exactly one setting, because the loop takes begin() as the one the error must
    // name. Several rows sit just past a limit or differ only in form: 3601 against 3600, "OFF"
    // against "off", a blank where the date needs its T.
    std::map<std::string, std::string> bad[] = {
        {{"VEX_CONSOLE", "tty"}}, {{"VEX_CLOCK", "fast"}}, {{"VEX_START", "2024-02-30T10:00"}},
        {{"VEX_START", "2024-03-05 10:00"}}, {{"VEX_START", "2024-03-05T24:00"}}, {{"VEX_SOUND", "mp3:x"}},
        {{"VEX_SOUND", "wav:"}}, {{"VEX_SOUND", ""}}, {{"VEX_LPT1", ""}}, {{"VEX_GAMEPORT", "usb"}},
        {{"VEX_KEYS", "{nokey}"}}, {{"VEX_SCREEN", ""}}, {{"VEX_UNATTENDED", ""}}, {{"VEX_UNATTENDED", "0"}},
        {{"VEX_UNATTENDED", "3601"}}, {{"VEX_UNATTENDED", "-5"}}, {{"VEX_UNATTENDED", "10s"}},
        {{"VEX_UNATTENDED", "on"}}, {{"VEX_UNATTENDED", "99999999999"}}, {{"VEX_QUIET_IDLE", "bogus"}},
        {{"VEX_QUIET_IDLE", ""}}, {{"VEX_QUIET_IDLE", "OFF"}}, {{"VEX_VOICE", "espeak"}}, {{"VEX_VOICE", ""}},
        {{"VEX_VOICE", "Clear"}}, {{"VEX_SPEAK_LEGEND", "yes"}},
        {{"VEX_SPEAK_LEGEND", "on"}},  // the one-bit voice has no words for a legend
    };
    for (const auto& env : bad) {
        PlatformOptions o;
        const auto r = parse(env, o);
        EXPECT_FALSE(r) << env.begin()->first << "=" << env.begin()->second;
        const std::string& error = r.error();
        EXPECT_NE(error.find(env.begin()->first), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

// 29 February only in a leap year: every fourth, not a century unless it divides by 400.
TEST(PlatformOptions, TheLeapDayOnlyInALeapYear) {
    struct Case { const char* start; bool taken; } cases[] = {
        {"2023-02-29T10:00", false}, {"2024-02-29T10:00", true}, {"2100-02-29T10:00", false},
        {"2000-02-29T10:00", true},  {"2023-02-28T23:59:59", true}, {"2024-02-30T10:00", false},
    };
    for (const auto& c : cases) {
        PlatformOptions o;
        const auto r = parse({{"VEX_START", c.start}}, o);
        const std::string& error = r.error();
        EXPECT_EQ(r.has_value(), c.taken) << c.start << ": " << error;
        if (!c.taken) {
            EXPECT_NE(error.find("VEX_START"), std::string::npos) << error;
            // A refused start gives no date to compare.
            continue;
        }
        const DateTime d = dateTimeFromEpoch(o.startEpoch);
        // The epoch is turned back into a date, so a day that rolled over into March would show.
        // The numbers are not padded: "2024-02-29T10:00" must give "2024-2-29". The fixed "-2-"
        // and the two characters taken for the day need every accepted case to be a February date
        // with a two-digit day.
        EXPECT_EQ(std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day),
                  std::string(c.start).substr(0, 4) + "-2-" + std::string(c.start).substr(8, 2));
    }
}

TEST(PlatformOptions, BadValuesAreShownWithTheirControlBytesEscaped) {
    // The shown text is what the message must contain, byte for byte. A backslash in the value is
    // itself doubled, so x, backslash, 0x07 appears as x\\\x07 and cannot be confused with an
    // escape. UTF-8 letters are escaped one byte at a time. The literal "\x9b" "31m" is split
    // because a hex escape would otherwise swallow the digits 31.
    struct Case { const char* name; std::string value; const char* shown; } cases[] = {
        {"VEX_CLOCK", "\x1b[2J", "\\x1b[2J"},
        {"VEX_CONSOLE", "a\rb\x7f", "a\\x0db\\x7f"},
        {"VEX_START", "\x9b" "31m", "\\x9b31m"},  // the one-byte CSI of some terminals
        {"VEX_SOUND", "x\\\x07", "x\\\\\\x07"},
        {"VEX_GAMEPORT", "\xc3\xa9", "\\xc3\\xa9"},
        {"VEX_KEYS", "{\x1b]0;t\x07}", "{\\x1b]0;t\\x07}"},
    };
    for (const auto& c : cases) {
        PlatformOptions o;
        const auto r = parse({{c.name, c.value}}, o);
        EXPECT_FALSE(r) << c.name;
        const std::string& error = r.error();
        EXPECT_NE(error.find(c.shown), std::string::npos) << c.name << ": " << error;
        // The whole message must be printable ASCII, 0x20 to 0x7e, not just the part quoting the
        // value.
        for (unsigned char b : error) EXPECT_TRUE(b >= 0x20 && b < 0x7f) << c.name << " shows byte " << int(b);
    }
}

TEST(PlatformOptions, UnwritableOutputsStopTheStart) {
    for (const char* sound : {"wav:/nonexistent-dir/x.wav", "log:/nonexistent-dir/x.log"}) {
        PlatformOptions o;
        o.terminal = false;
        o.sound = {sound};
        const auto p = makePlatform(o);
        EXPECT_FALSE(p) << sound;
        EXPECT_NE(p.error().find("/nonexistent-dir/"), std::string::npos) << p.error();
    }
    PlatformOptions o;
    o.terminal = false;
    // With no sound output, the screen file is the only one that can fail.
    o.sound = {"none"};
    o.screenFile = "/nonexistent-dir/s.txt";
    const auto p = makePlatform(o);
    EXPECT_FALSE(p);
    EXPECT_NE(p.error().find("screen file /nonexistent-dir/s.txt"), std::string::npos) << p.error();
}

// A disk that fills during the run: each output that could not be written whole is named once at
// the end, so a script never takes a short or empty file for a result.
TEST(PlatformOptions, OutputsThatFailLaterAreReportedAtTheEnd) {
    // On Linux /dev/full opens normally and fails each write with ENOSPC, which stands in for a
    // disk that fills after the start.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    // The named list is in the order shutdown reports, speaker log before screen file, because the
    // two are compared index by index.
    struct Case { std::string screen; std::vector<std::string> sound; std::vector<std::string> named; } cases[] = {
        {"/dev/full", {"none"}, {"screen file /dev/full"}},
        {"", {"log:/dev/full"}, {"speaker log /dev/full"}},
        {"", {"wav:/dev/full"}, {"WAV file /dev/full"}},
        {"/dev/full", {"log:/dev/full"}, {"speaker log /dev/full", "screen file /dev/full"}},
    };
    for (const auto& c : cases) {
        PlatformOptions o;
        o.terminal = false;
        o.virtualClock = true;
        o.screenFile = c.screen;
        o.sound = c.sound;
        auto made = makePlatform(o);
        if (!made) {  // a WAV header that cannot go out is refused at once, which is also a clear end
            EXPECT_NE(made.error().find(c.named[0]), std::string::npos) << made.error();
            continue;
        }
        const std::unique_ptr<Platform>& p = *made;
        // Gives the sound outputs a tone of some length to record; the virtual clock makes the 50
        // ms pass without waiting.
        p->speaker->tone(440);
        p->clock->spend(50);
        p->speaker->off();
        const auto& failures = p->shutdown();
        // Must stop the test on a mismatch, since the loop below indexes c.named by the position
        // in failures.
        ASSERT_EQ(failures.size(), c.named.size()) << c.screen;
        for (size_t i = 0; i < failures.size(); ++i) {
            EXPECT_NE(failures[i].find(c.named[i]), std::string::npos) << failures[i];
            EXPECT_NE(failures[i].find("No space left"), std::string::npos) << failures[i];
        }
    }
    // A file that could be written is written whole, and nothing is reported.
    test::TempFolder f;
    PlatformOptions o;
    o.terminal = false;
    o.virtualClock = true;
    o.sound = {"log:" + f.file("s.log")};
    o.screenFile = f.file("screen.txt");
    auto made = makePlatform(o);
    ASSERT_TRUE(made) << made.error();
    const std::unique_ptr<Platform>& p = *made;
    EXPECT_EQ(f.read("screen.txt"), "");  // emptied at the start
    // The tone is left sounding, so shutdown has to finish the log without an off before it.
    p->speaker->tone(440);
    EXPECT_TRUE(p->shutdown().empty());
    const std::string screen = f.read("screen.txt");
    EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 53);
    EXPECT_NE(screen.find("cursor 1 1 shown\n"), std::string::npos);
    EXPECT_NE(f.read("s.log").find("0 tone 440\n"), std::string::npos);
}

}  // namespace
}  // namespace vex
