/*
 * Runs mutated inputs through the readers behind fuzz_targets.hpp. Each test gives smoke() a
 * target, seeds and an alphabet; smoke() edits copies of the seeds in turn and calls the target
 * 3000 times. Nothing is asserted, so a test fails only when a target crashes, throws or trips a
 * sanitizer. Seeds and alphabet must not be empty, because their sizes are used as divisors.
 */
#include <linux/input.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/fuzz_targets.hpp"

namespace vex {
namespace {

// Seeds plus random mutations through every file reader; under the sanitizer build this is the
// part of fuzzing that `make test` runs.
void smoke(int (*target)(const uint8_t*, size_t), std::vector<std::string> seeds, const std::string& alphabet) {
    // The fixed seed and plain remainders, instead of library distributions, repeat the same
    // inputs on every run, so a failure can be reproduced.
    std::mt19937 rng(1234);
    for (int i = 0; i < 3000; ++i) {
        std::string s = seeds[static_cast<size_t>(i) % seeds.size()];
        int edits = static_cast<int>(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            // The position may equal the size so that an insertion can append; erase and overwrite
            // skip that position.
            size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
            char c = (rng() % 4 == 0) ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
            switch (rng() % 3) {
                case 0: s.insert(pos, 1, c); break;
                case 1: if (pos < s.size()) s.erase(pos, 1); break;
                default: if (pos < s.size()) s[pos] = c; break;
            }
        }
        // At most seven insertions are made, so this shortens only what grew from a seed longer
        // than 293 bytes.
        if (s.size() > 300) s.resize(300);
        target(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }
}

TEST(FuzzSmoke, SetupDat) {
    smoke(fuzz::setupDat, {"1\r\n2\r\n0\r\n0\r\n1\r\n0\r\n0\r\n", "", "99999\r\n-32769\n\x1a", "  +7 x\r\n"},
          "0123456789-+ \r\n\t\x1a");
}

TEST(FuzzSmoke, LegendDat) {
    smoke(fuzz::legendDat, {"Pump\r\nFan\r\n", std::string(40, 'x') + "\n\n\n\n\n\n\n\n\n", "\x1a"},
          "abcXYZ \r\n\x1a\x07\x08");
}

TEST(FuzzSmoke, MusicStrings) {
    smoke(fuzz::musicString, {"l64mlt300", "o3eo2aeo3eo2aeo3fo2aeo3do2aeo3eco2do3fo2b-a", "P4.C#100", "MSMNML"},
          "ABCDEFGLMOPTabcdefglmopt0123456789#+-. ");
}

TEST(FuzzSmoke, TerminalKeyBytes) {
    smoke(fuzz::keyDecoder, {std::string("\x03") + "\x1b[A\x1b[1;5B\x1bOP\x1b[15~", "\x01\xc3\xa4\x1b\x1b[", "\x07\x1b[<0;3;4M\x1b[?1;2c"},
          "\x1b[O~;0123456789ABCDPQRSHFhZ\x7f\xc3\xa4");
}

TEST(FuzzSmoke, TypistScripts) {
    smoke(fuzz::typistScript, {"{enter}3{wait 2}a{wait 3000}q", "{f10}{pgdn}{ctrl-c}", "{wait 86400000}", "{", "{x\x1b}"},
          "{}wait 0123456789enterfsc-\x1b");
}

TEST(FuzzSmoke, PlatformSettings) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded zero bytes. The literal is split before 2024 because \020
    // would be read as one octal escape.
    smoke(fuzz::vexSettings,
          {"headless\0{enter}q\0/tmp/s\0virtual\0" "2024-03-05T09:05\0log:/tmp/l,none\0/tmp/lp\0sim"s,
           "terminal\0\0\0real\0" "2024-02-29T23:59:59\0alsa:hw:0\0/dev/usb/lp0\0joystick:/dev/input/event3"s,
           "\x1b[2J\0{\0\0slow\0" "9999-99-99T99:99\0wav:\0\0usb"s},
          "\0\x1b:,-T0123456789abcdefghijklmnopqrstuvwxyz/{}"s);
}

TEST(FuzzSmoke, PhonemeStrings) {
    smoke(fuzz::phonemeString, {"Th-R-EE", "l-i-ee-n", "V-OH-EE-S", "I AH  N"}, "AEIOUHTSRNaeiouhtsrn- .");
}

TEST(FuzzSmoke, IoSetDat) {
    smoke(fuzz::ioSetDat, {"50\r\n100\r\n150\r\n50\r\n100\r\n150\r\n50\r\n100\r\n150\r\n50\r\n100\r\n150\r\n",
                           "", "-32768\r\n32767 x\r\n\x1a", "99999\n+7\n-\n"},
          "0123456789-+ \r\n\t\x1a");
}

TEST(FuzzSmoke, GamePortSim) {
    smoke(fuzz::gamePortSim, {"00100000\n", "40 75 125 175\r\n", "0x0X0x0x", "", "\r\n  0 65535 x 0099999999999\r\n", "X 7\tx  0"},
          "01xX 79\t\r\n-");
}

// Kernel input events (24 bytes each): four axes, the piece size, then events on those axes.
std::string evdevSeed() {
    std::string s;
    const uint8_t head[21] = {0, 0, 0, 255, 0, 1, 0, 0, 255, 0, 3, 0x00, 0xfe, 0xff, 0x01, 4, 0, 0, 0, 0, 7};
    s.append(reinterpret_cast<const char*>(head), sizeof head);
    // Values run from -200 to 285 in steps of 97; the sixth event is an EV_SYN with code 0.
    for (int i = 0; i < 6; ++i) {
        input_event e{};
        e.type = i == 5 ? EV_SYN : EV_ABS;
        e.code = static_cast<uint16_t>(i % 5);
        e.value = i * 97 - 200;
        s.append(reinterpret_cast<const char*>(&e), sizeof e);
    }
    return s;
}

TEST(FuzzSmoke, EvdevStream) {
    // A full seed is 21 + 6 * 24 = 165 bytes, so the 40-byte cut ends 19 bytes into the first
    // event. The alphabet needs its explicit length: it starts with a zero byte and would
    // otherwise be empty.
    smoke(fuzz::evdevStream, {evdevSeed(), evdevSeed().substr(0, 40), std::string(21, '\0')},
          std::string("\x00\x01\x03\x04\xff\x7f\x80", 7));
}

TEST(FuzzSmoke, SystemLogMessage) {
    using namespace std::string_literals;
    const std::string numbers = "\x01\x03\xe8\x07\x02\x04\x09\x05\x00\xc4\xfe\x01\x00\x00\x01\x80"s;
    // The split before app keeps the hex escape \x80 from taking in the letter a.
    smoke(fuzz::systemLogMessage,
          {numbers + "ALARM\0Voice Option\0panel7\0thevexv1"s, numbers + "RETURN\0Pump \"A\" [m]\\\x01\x1b\x07\0\0"s,
           numbers + "ACK NOW\x7f\0]]]\\\"\xff\xfe\0h o s t\0\x80" "app"s, ""},
          "\0\"\\]=[ AZaz09\x01\x1b\x7f\x80\xff-@"s);
}

}  // namespace
}  // namespace vex
