/*
 * Feeds a keyboard with scripted or pushed keys and checks what a caller gets back: one byte per
 * read, edited input lines, and steps parsed from a typing script. A script string goes through
 * the parser into steps, and the keyboard hands those over as the caller asks for keys. The clock
 * is part of the contract, since a fruitless ask moves time on and that lets a scripted wait run
 * out.
 */
#include <gtest/gtest.h>

#include "monitor/operator_keys.hpp"
#include "platform/program_end.hpp"
#include "platform/terminal/typist.hpp"
#include "support/harness.hpp"
#include "state/waits.hpp"

namespace vex {
namespace {

using test::Harness;

TEST(Keyboard, ExtendedKeyGivesZeroThenItsScanCodeHeldBackPastTheFlush) {
    Harness h("{down}x");
    Keyboard& k = h.typist();
    ASSERT_TRUE(k.keyPressed());
    EXPECT_EQ(k.readKey(), 0);
    flushKeyboard(*h.a);  // the BIOS buffer is empty; the scan code is the console's
    ASSERT_TRUE(k.keyPressed());
    EXPECT_EQ(k.readKey(), 80);
    EXPECT_EQ(k.readKey(), 'x');
}

TEST(Keyboard, FlushDiscardsTypedAheadKeysButNotTheNextAsk) {
    Harness h;
    h.typist().push({'1', 0});
    h.typist().push({'2', 0});
    flushKeyboard(*h.a);
    EXPECT_TRUE(h.typist().bufferEmpty());
}

TEST(Keyboard, LineInputEchoesAndEditsWithBackspaceAndEscape) {
    // The line goes "ab", "a", "ac", then empty at Escape; Up adds nothing, so "xy" and "z" make
    // "xyz".
    Harness h("ab{bs}c{esc}xy{up}z{enter}");
    Screen& s = h.screen();
    s.gotoXY(10, 5);
    Text line = h.typist().readLine(s);
    EXPECT_EQ(line, "xyz");
    EXPECT_EQ(h.text(10, 5, 5), "xyz  ");
    // Enter also ends the line on screen: from row 5 the cursor lands in column 1 of row 6.
    EXPECT_EQ(s.whereX(), 1);
    EXPECT_EQ(s.whereY(), 6);
}

TEST(Keyboard, KeyWaitingTestLetsAMillisecondPassWhenNothingIsThere) {
    Harness h;
    double t0 = h.now();
    EXPECT_FALSE(h.typist().keyPressed());
    EXPECT_DOUBLE_EQ(h.now() - t0, 1.0);
}

TEST(Typist, ScriptSyntax) {
    const auto parsed = parseTypistScript("a{enter}{f10}{wait 250}{ctrl-c}");
    ASSERT_TRUE(parsed) << parsed.error();
    const std::vector<TypistStep>& steps = *parsed;
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[0].key.ch, 'a');
    EXPECT_EQ(steps[1].key.ch, 13);
    EXPECT_EQ(steps[2].key.ch, 0);
    EXPECT_EQ(steps[2].key.scan, 68);
    EXPECT_EQ(steps[3].waitMs, 250);
    EXPECT_EQ(steps[4].key.ch, 3);
    for (const char* bad : {"{nope}", "{wait x}", "{wait -1}", "abc{enter"}) {
        const auto refused = parseTypistScript(bad);
        ASSERT_FALSE(refused) << bad;
        // With a start position of 0, rfind can match at the front alone, so this tests for a
        // prefix.
        EXPECT_EQ(refused.error().rfind("VEX_KEYS: ", 0), 0u) << refused.error();
    }
}

TEST(Typist, TypesOneKeyPerAskAndWaitsLetPlatformTimePass) {
    Harness h("a{wait 100}b");
    Keyboard& k = h.typist();
    EXPECT_FALSE(k.biosKeyWaiting());  // a flush's look does not make the typist type
    ASSERT_TRUE(k.keyPressed());
    EXPECT_TRUE(k.keyPressed());  // still the same key: the next waits until it is taken
    EXPECT_EQ(k.readKey(), 'a');
    double t0 = h.now();
    int asks = 0;
    while (!k.keyPressed()) ++asks;
    EXPECT_GE(h.now() - t0, 100.0);
    // The wait must pass in small steps, not in one jump during a single ask.
    EXPECT_GT(asks, 50);
    EXPECT_EQ(k.readKey(), 'b');
}

TEST(Typist, UsedUpScriptEndsTheRunAtTheNextAsk) {
    Harness h;
    TypistKeyboard k(*h.pf.clock, parseTypistScript("q").value());
    EXPECT_EQ(k.readKey(), 'q');
    EXPECT_THROW(k.keyPressed(), ProgramEnd);
}

}  // namespace
}  // namespace vex
