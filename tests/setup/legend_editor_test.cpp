#include <gtest/gtest.h>

#include <tuple>

#include "setup/legends.hpp"
#include "setup/setup_rig.hpp"
#include "sound/effects.hpp"

namespace vex {
namespace {

using test::SetupRig;
using test::tonesOfAll;

std::string eightEnters() { return "{enter}{enter}{enter}{enter}{enter}{enter}{enter}{enter}"; }

// The line input's rules, as the legend of point 1 (the other seven left empty).
TEST(LegendEditor, InputRules) {
    struct Case {
        const char* typed;
        std::string stored;
    };
    const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
    const Case cases[] = {
        {"Front Door", "Front Door"},
        {"abcdefghijklmnopqrstuvwxyz0123", thirty.substr(0, 18)},     // the first 18 of a long line
        {"abcdefghijklmnopqrstuvwxyz0123{bs}{bs}{bs}{bs}{bs}{bs}{bs}{bs}{bs}{bs}{bs}{bs}", thirty.substr(0, 18)},
        {"{bs}{bs}x{bs}{bs}yz", "yz"},                                  // Backspace at column 0 does nothing
        {"Garage{esc}Shed", "Shed"},                                    // Escape drops the whole line
        {"{esc}{esc}", ""},
        {"", ""},
        {"A{left}{f1}B{up}", "AB"},                                     // extended keys have no place in a line
        {"\x82t\xE9", "\x82t\xE9"},                                     // CP437 bytes as they come
        {"a\x01\x1A" "b", "ab"},                                         // control characters are not taken
        {"  Lead and trail  ", "  Lead and trail  "},
    };
    for (const auto& c : cases) {
        SetupRig r(std::string(c.typed) + eightEnters());
        ASSERT_TRUE(r.run(editLegends)) << c.typed;
        EXPECT_EQ(r.h.folder.read("LEGEND.DAT"), c.stored + "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n") << c.typed;
        // Shown at point 1's place in light green on black.
        if (!c.stored.empty()) {
            EXPECT_EQ(r.h.screen().textAt(21, 8, static_cast<int>(c.stored.size())), c.stored) << c.typed;
            EXPECT_EQ(r.h.attr(21, 8), 0x0A) << c.typed;
        }
    }
}

// A long line is echoed no further than the field: the box's " 18 Characters MAX" and frame stay,
// and Backspace rubs out on the screen only what was shown.
TEST(LegendEditor, LongLineEchoesOnlyTheFieldsEighteenCharacters) {
    const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
    auto backspaces = [](int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += "{bs}";
        return out;
    };
    struct Case {
        std::string typed;
        std::string field;  // the 18 cells at column 16 of row 19
    } cases[] = {
        {thirty, thirty.substr(0, 18)},
        {thirty + backspaces(12), thirty.substr(0, 18)},  // the unseen 12 go first
        {thirty + backspaces(13), thirty.substr(0, 17) + " "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Points 1 to 7 empty; point 8's line left unfinished, as the screen shows it while typing.
        SetupRig r("{enter}{enter}{enter}{enter}{enter}{enter}{enter}" + c.typed);
        EXPECT_FALSE(r.run(editLegends));
        EXPECT_EQ(r.h.text(16, 19, 18), c.field);
        EXPECT_EQ(r.h.text(34, 19, 18), " 18 Characters MAX");
        EXPECT_EQ(r.h.attr(34, 19), 0x40);
        EXPECT_EQ(r.h.text(52, 19, 27), std::string(27, ' '));
        EXPECT_EQ(r.h.text(79, 19, 1), "│");
        EXPECT_EQ(r.h.screen().whereX(), 16 + static_cast<int>(c.field.find_last_not_of(' ') + 1));
    }
}

TEST(LegendEditor, EightLegendsWrittenInPointOrderAndShownOnTheBoard) {
    const char* legends[9] = {"", "Front Door", "Back Door", "", "Garage 123456789012", "Smoke", "Water Leak",
                              "Freezer", "Event Recorder"};
    std::string keys;
    for (int i = 1; i <= 8; ++i) keys += std::string(legends[i]) + "{enter}";
    SetupRig r(keys);
    r.h.folder.write("legend.dat", "old\r\n");
    for (int i = 1; i <= 8; ++i) r.a.point(i).legend = "in memory";
    ASSERT_TRUE(r.run(editLegends));
    EXPECT_EQ(r.h.folder.read("legend.dat"),
              "Front Door\r\nBack Door\r\n\r\nGarage 12345678901\r\nSmoke\r\nWater Leak\r\nFreezer\r\nEvent Recorder\r\n");
    EXPECT_FALSE(r.h.folder.exists("LEGEND.DAT"));  // the file of that name in any case is replaced
    for (int i = 1; i <= 8; ++i) {
        const auto& at = r.a.point(i).position;
        std::string want = std::string(legends[i]).substr(0, 18);
        EXPECT_EQ(r.h.screen().textAt(at.legendColumn(), at.row, 18), want + std::string(18 - want.size(), ' ')) << i;
        if (!want.empty()) {
            EXPECT_EQ(r.h.attr(at.legendColumn(), at.row), 0x0A) << i;
        }
        EXPECT_EQ(r.a.point(i).legend, "in memory") << i;  // read again only when a monitor mode starts
    }
    // The editor's frame and banner stay around the entry line.
    EXPECT_EQ(r.h.text(2, 18, 2), "┌─");
    EXPECT_EQ(r.h.text(79, 23, 1), "┘");
    EXPECT_EQ(r.h.attr(2, 18), 0x4E);
    EXPECT_NE(r.h.text(2, 25, 78), std::string(78, ' '));
    EXPECT_EQ(r.h.attr(2, 25), 0x4E);
    EXPECT_EQ(r.h.attr(79, 25), 0x4E);
}

TEST(LegendEditor, EnterAloneEverywhereWritesEightEmptyLines) {
    SetupRig r(eightEnters());
    ASSERT_TRUE(r.run(editLegends));
    EXPECT_EQ(r.h.folder.read("LEGEND.DAT"), "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
    EXPECT_EQ(r.h.folder.read("LEGEND.DAT").size(), 16u);
}

// Each prompt: the entry line drawn, the request spoken, then the typing at column 16 in black on
// light grey; the old file untouched until all eight are in.
TEST(LegendEditor, PromptsSpeakTheirRequestsAndKeepTheOldFileUntilTheEnd) {
    SetupRig r("one{enter}two{enter}{enter}{enter}{enter}{enter}{enter}");
    r.h.folder.write("LEGEND.DAT", "old one\r\nold two\r\n");
    EXPECT_FALSE(r.run(editLegends));  // left waiting at point 8's line
    EXPECT_EQ(r.h.folder.read("LEGEND.DAT"), "old one\r\nold two\r\n");
    EXPECT_EQ(r.h.text(4, 19, 12), "    Legend :");
    EXPECT_EQ(r.h.attr(4, 19), 0x40);
    EXPECT_EQ(r.h.text(34, 19, 18), " 18 Characters MAX");
    EXPECT_EQ(r.h.attr(51, 19), 0x40);
    EXPECT_EQ(r.h.text(16, 19, 18), std::string(18, ' '));
    EXPECT_EQ(r.h.attr(16, 19), 0x70);
    EXPECT_EQ(r.h.attr(33, 19), 0x70);
    EXPECT_EQ(r.h.screen().whereX(), 16);
    EXPECT_EQ(r.h.screen().whereY(), 19);
    EXPECT_EQ(r.h.screen().textAttr(), 0x70);
    auto want = test::phonemesOfAll({
        "P-UH-L-EE-Z", "EH-N-T-R", "L-EH-J-IH-N", "Wh-UH-N",
        "N-AH-W", "EH-N-T-R", "L-EH-J-IH-N", "T-OO",
        "EH-N-T-R", "L-EH-J-IH-N", "Th-R-EE",
        "n-eh-k-s-t", "L-EH-J-IH-N", "F-OH-R",
        "L-EH-J-IH-N", "F-ah-EE-V",
        "N-AH-W", "L-EH-J-IH-N", "S-IH-K-S",
        "n-eh-k-s-t", "L-EH-J-IH-N", "S-EH-V-EH-N",
        "L-eh-S-T", "B-UH-T", "N-AH-T", "L-EE-S-T", "L-EH-J-IH-N", "A-EE-T",
    });
    EXPECT_EQ(r.newPhonemes(), want);
    EXPECT_EQ(r.newTones(), tonesOfAll({warbleCue}));
}

// The pauses inside a request: the silences between the phonemes of point 8's words.
TEST(LegendEditor, RequestPausesComeBetweenTheWords) {
    SetupRig r("{enter}{enter}{enter}{enter}{enter}{enter}{enter}");
    EXPECT_FALSE(r.run(editLegends));  // left at point 8's line
    std::vector<double> gaps;
    double lastEnd = -1;
    const auto& ev = r.h.events();
    for (size_t i = r.eventMark; i < ev.size(); ++i) {
        if (ev[i].kind != SpeakerEvent::Kind::samples) continue;
        if (lastEnd >= 0) gaps.push_back(ev[i].ms - lastEnd);
        lastEnd = ev[i].ms + ev[i].durationMs();
    }
    // Point 8: "L-eh-S-T", 100, "B-UH-T", "N-AH-T", 100, "L-EE-S-T", 200, "L-EH-J-IH-N", "A-EE-T": its
    // 22 phonemes are the last; the silences between them are 0 inside a word run and the pauses.
    ASSERT_GE(gaps.size(), 21u);
    std::vector<long> rounded;
    for (double g : std::vector<double>(gaps.end() - 21, gaps.end())) rounded.push_back(std::lround(g));
    std::vector<long> want(21, 0);
    want[3] = 100;   // after "L-eh-S-T"
    want[9] = 100;   // after "N-AH-T"
    want[13] = 200;  // after "L-EE-S-T"
    EXPECT_EQ(rounded, want);
}

// After each legend is taken, 1000 ms pass before the next request is spoken: the silence between the
// last phoneme of one request and the first of the next, since typing takes no time here.
TEST(LegendEditor, ASecondPassesAfterEachLegend) {
    std::string keys;
    for (int i = 1; i <= 8; ++i) keys += "x{enter}";
    SetupRig r(keys);
    ASSERT_TRUE(r.run(editLegends));
    std::vector<long> longGaps;
    double lastEnd = -1;
    const auto& ev = r.h.events();
    for (size_t i = r.eventMark; i < ev.size(); ++i) {
        if (ev[i].kind != SpeakerEvent::Kind::samples) continue;
        if (lastEnd >= 0 && ev[i].ms - lastEnd > 300) longGaps.push_back(std::lround(ev[i].ms - lastEnd));
        lastEnd = ev[i].ms + ev[i].durationMs();
    }
    EXPECT_EQ(longGaps, std::vector<long>(7, 1000));
    // And after the eighth, before the file is written: the run's clock moved on by the same second.
    EXPECT_NEAR(r.h.now() - lastEnd, 1000.0, 1e-6);
}

// Keys typed ahead of a legend are dropped: those held before the editor starts, and those typed
// while a request is being spoken (the operator is to wait for the cursor).
TEST(LegendEditor, KeysTypedAheadOfALegendAreDropped) {
    std::string keys;
    for (int i = 1; i <= 8; ++i) keys += std::string(1, static_cast<char>('a' + i - 1)) + "{enter}";
    SetupRig r(keys);
    r.h.typist().push({'Q', 0});
    r.h.typist().push({'Q', 0});
    int pushed = 0;
    r.h.pf.speaker->addSink(std::make_unique<test::SoundSpy>([&](const SpeakerEvent& e) {
        if (e.kind != SpeakerEvent::Kind::samples) return;
        r.h.typist().push({'Z', 0});
        ++pushed;
    }));
    ASSERT_TRUE(r.run(editLegends));
    EXPECT_GT(pushed, 100);
    EXPECT_EQ(r.h.folder.read("LEGEND.DAT"), "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\n");
}

// The cursor is what to wait for: hidden while a request is spoken, shown at the field's start
// once it takes keys, and hidden again when the editor is done.
TEST(LegendEditor, TheCursorShowsOnlyWhileAFieldTakesKeys) {
    SetupRig r(eightEnters());
    std::vector<CursorShape> whileSpoken;
    r.h.pf.speaker->addSink(std::make_unique<test::SoundSpy>([&](const SpeakerEvent& e) {
        if (e.kind == SpeakerEvent::Kind::samples) whileSpoken.push_back(r.h.screen().cursorShape());
    }));
    std::vector<std::tuple<CursorShape, int, int>> atAsk;
    r.a.keyboard.onAsk([&] {
        atAsk.emplace_back(r.h.screen().cursorShape(), r.h.screen().whereX(), r.h.screen().whereY());
    });
    ASSERT_TRUE(r.run(editLegends));
    ASSERT_FALSE(whileSpoken.empty());
    for (CursorShape c : whileSpoken) EXPECT_EQ(c, CursorShape::hidden);
    ASSERT_EQ(atAsk.size(), 8u);
    for (auto [shape, x, y] : atAsk) {
        EXPECT_EQ(shape, CursorShape::underline);
        EXPECT_EQ(x, 16);
        EXPECT_EQ(y, 19);
    }
    EXPECT_EQ(r.h.screen().cursorShape(), CursorShape::hidden);
}

TEST(LegendEditor, FileThatCannotBeWrittenShowsTheDiskErrorAndAsksNothing) {
    SetupRig r("{enter}");
    r.h.folder.write("LEGEND.DAT", "keep me\r\n");
    r.h.screen().textBackground(blue);  // the menu's colours
    r.h.faults.failNext(FileStep::write, "LEGEND.DAT", 150);
    std::vector<std::string> atFirstWord;
    r.h.pf.speaker->addSink(std::make_unique<test::SoundSpy>([&](const SpeakerEvent& e) {
        if (e.kind != SpeakerEvent::Kind::samples || !atFirstWord.empty()) return;
        for (int y = 2; y <= 5; ++y) atFirstWord.push_back(r.h.text(2, y, 41));
    }));
    ASSERT_TRUE(r.run(editLegends));
    EXPECT_EQ(atFirstWord, (std::vector<std::string>{" *** Can NOT SAVE  LEGEND.DAT File ***   ",
                                                     " >>>>>>* DISK ERROR HAS OCURRED *<<<<<   ",
                                                     " Check or REPLACE Disk, Press ENTER to   ",
                                                     " Return to Options Menu, < PRESS ENTER > "}));
    EXPECT_EQ(r.h.attr(2, 2), 0x70);
    EXPECT_EQ(r.h.attr(2, 3), 0xF4);  // blinking red on light grey
    EXPECT_EQ(r.h.attr(2, 4), 0x71);
    EXPECT_EQ(r.h.attr(2, 5), 0x71);
    EXPECT_EQ(r.h.text(1, 1, 2), "╒═");
    EXPECT_EQ(r.h.attr(1, 1), 244);
    EXPECT_EQ(r.h.text(44, 6, 1), "╛");
    EXPECT_EQ(r.h.attr(60, 12), 0x10);  // cleared in the background of the moment
    EXPECT_EQ(r.h.folder.read("LEGEND.DAT"), "keep me\r\n");
    EXPECT_EQ(r.newPhonemes(), test::phonemesOfAll({"D-IH-S-K", "EH-R-oh-R"}));  // and no request
    EXPECT_EQ(r.newTones(), tonesOfAll({buzzCue, buzzCue, conLowEffect, beepCue}));
}

// A disk that fills while the legends are typed: the same error screen after the eighth, and the
// old file as it was.
TEST(LegendEditor, WriteThatFailsAtTheEndShowsTheDiskErrorAndKeepsTheOldFile) {
    SetupRig r("a{enter}b{enter}c{enter}d{enter}e{enter}f{enter}g{enter}h{enter}" "{enter}");
    r.h.folder.write("LEGEND.DAT", "keep me\r\n");
    bool injected = false;
    r.h.pf.speaker->addSink(std::make_unique<test::SoundSpy>([&](const SpeakerEvent&) {
        if (!injected) r.h.faults.failNext(FileStep::write, "LEGEND.DAT", 101);
        injected = true;
    }));
    ASSERT_TRUE(r.run(editLegends));
    EXPECT_EQ(r.h.folder.read("LEGEND.DAT"), "keep me\r\n");
    EXPECT_EQ(r.h.text(2, 2, 41), " *** Can NOT SAVE  LEGEND.DAT File ***   ");
    auto phonemes = r.newPhonemes();
    auto error = test::phonemesOfAll({"D-IH-S-K", "EH-R-oh-R"});
    ASSERT_GT(phonemes.size(), error.size());
    EXPECT_TRUE(std::equal(error.rbegin(), error.rend(), phonemes.rbegin()));
    EXPECT_EQ(r.newTones(), tonesOfAll({warbleCue, buzzCue, buzzCue, conLowEffect, beepCue}));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(r.h.folder.path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"EVENT.DAT", "LEGEND.DAT"}));  // no temporary file left
}

}  // namespace
}  // namespace vex
