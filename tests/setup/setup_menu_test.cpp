#include "setup/setup_menu.hpp"

#include <gtest/gtest.h>

#include "state/run_switches.hpp"
#include "setup/setup_rig.hpp"
#include "sound/effects.hpp"
#include "state/setup_dat.hpp"

namespace vex {
namespace {

using test::SetupRig;
using test::tonesOfAll;

// The untouched menu, drawn on a rig of its own, as the reference for comparing the whole screen.
// A single cell that a closed box or page fails to restore makes the comparison fail.
Screen::Cells freshMenu() {
    SetupRig r;
    drawSetupMenu(r.a);
    return r.cells();
}

TEST(SetupMenu, DrawnWithItsFillsBoxesChoicesAndLetters) {
    SetupRig r;
    drawSetupMenu(r.a);
    auto& h = r.h;
    // Outer fill, inner fill (attribute 228), banner, shadow, menu box.
    EXPECT_EQ(h.text(1, 1, 3), "▒▒▒");
    EXPECT_EQ(h.attr(1, 1), 0x4E);
    EXPECT_EQ(h.text(80, 24, 1), "▒");
    EXPECT_EQ(h.text(2, 2, 2), "░░");
    // 228 is 14 * 16 + 4, colour 4 on 14, the reverse of the outer fill's 0x4E, which is 14 on 4.
    EXPECT_EQ(h.attr(2, 2), 228);
    EXPECT_EQ(h.attr(79, 24), 228);
    EXPECT_EQ(h.text(1, 25, 1), "▒");
    EXPECT_EQ(h.text(80, 25, 1), "▒");
    EXPECT_NE(h.text(2, 25, 78), std::string(78, ' '));
    EXPECT_EQ(h.attr(2, 25), 0x4E);
    EXPECT_EQ(h.attr(79, 25), 0x4E);
    EXPECT_EQ(h.text(55, 21, 1), " ");  // shadow corner, black
    EXPECT_EQ(h.attr(55, 21), 0x00);
    EXPECT_EQ(h.text(26, 5, 3), "╒══");
    EXPECT_EQ(h.text(54, 20, 1), "╛");
    EXPECT_EQ(h.attr(26, 5), 0x1F);
    struct Line { int x, y; const char* text; uint8_t attr; } lines[] = {
        {32, 7, "╔═════════════╗", 0x1E},
        {32, 8, "║ SET-UP MENU ║", 0x1E},
        {32, 9, "╚═════════════╝", 0x1E},
        {28, 11, "(H) How To Set-up         ", 0x1F},
        {28, 12, "(L) Legends for Alarm     ", 0x1F},
        {28, 13, "(S) Sequence for Alarms   ", 0x1F},
        {28, 14, "(A) Audio Types for Alarms", 0x1F},
        {28, 15, "(E) Event Recorder Mode   ", 0x1F},
        {28, 16, "(F) <<< FUTURE >>>        ", 0x1F},
        {28, 17, "(Q) Quit Setup Menu       ", 0x1F},
        {28, 18, "                          ", 0x1F},
        {28, 19, "  Choose(H,L,S,A,E,or Q)  ", 0x1F},
    };
    for (const auto& l : lines) {
        // Width in screen cells, 15 for the title box at column 32 and 26 for the rest. It cannot
        // come from the length of the string, because the box characters take several bytes each
        // in UTF-8.
        int n = l.x == 32 ? 15 : 26;
        EXPECT_EQ(h.text(l.x, l.y, n), l.text) << l.y;
        // Two cells in is column 30 for a choice, just past the letter in column 29, whose own
        // colour is checked further down.
        EXPECT_EQ(h.attr(l.x + 2, l.y), l.attr) << l.y;
        EXPECT_EQ(h.attr(l.x + n - 1, l.y), l.attr) << l.y;
    }
    // The blink is the top bit: 0x1E + 0x80 = 0x9E, the same yellow on blue as the letters below
    // it.
    EXPECT_EQ(h.attr(29, 11), 0x9E);  // H blinks
    for (int y = 12; y <= 17; ++y) EXPECT_EQ(h.attr(29, y), 0x1E) << y;
    EXPECT_EQ(h.attr(30, 12), 0x1F);
}

// Every key of the menu's table, with what the screens it opens are told: the sounds it makes,
// the settings it leaves, and the menu back as it was, waiting for the next key.
TEST(SetupMenu, KeyTable) {
    struct Case {
        const char* keys;
        std::vector<int> tones;
        Settings settings;
    };
    // "Avmh" shows one choice leading through several pages: A opens the voice, alarm and reset
    // pages in turn, v stores voiceOn 1, m alarm style 4 and h reset style 5, both styles with
    // their sample. The fields stand in the order alarm, reset, printer, file, voice,
    // autoAcknowledge, autoReset, and {} means all zero.
    const Case cases[] = {
        {"F", tonesOfAll({buzzCue, buzzCue}), {}},
        {"f", tonesOfAll({buzzCue, buzzCue}), {}},
        {"x", {}, {}},
        {"7{enter}{esc} {bs}", {}, {}},
        {"H{enter}", tonesOfAll({beepCue}), {}},
        {"h{enter}", tonesOfAll({beepCue}), {}},
        {"{up}{enter}", tonesOfAll({beepCue}), {}},  // scan code 72 is an "H"
        {"S{esc}", tonesOfAll({beepCue, drillEffect}), {}},
        {"sa", tonesOfAll({beepCue, drillEffect}), {0, 0, 0, 0, 0, 0, 1}},
        {"Ss", tonesOfAll({beepCue, drillEffect}), {0, 0, 0, 0, 0, 1, 1}},
        {"Avmh", tonesOfAll({beepCue, extraEffect, machEffect, havicEffect}), {4, 5, 0, 0, 1, 0, 0}},
        {"aNnN", tonesOfAll({beepCue, extraEffect}), {0, 0, 0, 0, 0, 0, 0}},
        // Unknown keys close each screen unchanged, and the next still follows.
        {"A??d", tonesOfAll({beepCue, extraEffect, drillEffect}), {0, 1, 0, 0, 0, 0, 0}},
        {"Ec", tonesOfAll({beepCue, havicEffect}), {0, 0, 1, 1, 0, 0, 0}},
        {"ef", tonesOfAll({beepCue, havicEffect}), {0, 0, 0, 1, 0, 0, 0}},
        {"E{enter}", tonesOfAll({beepCue, havicEffect}), {}},
        {"L{enter}{enter}{enter}{enter}{enter}{enter}{enter}{enter}", tonesOfAll({beepCue, warbleCue, conLowEffect}), {}},
    };
    const auto menu = freshMenu();
    for (const auto& c : cases) {
        SetupRig r(c.keys);
        EXPECT_FALSE(r.run(runSetupMenu)) << c.keys;  // still waiting for a key
        EXPECT_EQ(r.newTones(), c.tones) << c.keys;
        const Settings& s = r.a.settings;
        EXPECT_EQ(settingsFileText(s), settingsFileText(c.settings)) << c.keys;
        EXPECT_TRUE(r.cells() == menu) << c.keys;
        EXPECT_EQ(r.h.pf.windows->openWindows(), 0) << c.keys;
        // Without Q nothing may reach the disk, whatever the pages have stored in the settings.
        EXPECT_FALSE(r.h.folder.exists("SETUP.DAT")) << c.keys;
    }
}

TEST(SetupMenu, HowToPageShowsItsLinesAndClosesOnEnter) {
    SetupRig r("H");
    EXPECT_FALSE(r.run(runSetupMenu));  // the page waits for its line
    auto& h = r.h;
    struct Line { int row; const char* text; } lines[] = {
        {2, "FIRST,Create Legends for each Alarm Point.    (L)"},
        {3, "SECOND,Select the Sequence that Lights Flash. (S)"},
        {4, "THIRD,Select Voice option and Alarm sounds.   (A)"},
        {5, "FORTH,Select Event Recorder Mode.             (E)"},
        {6, "LAST,Quit Menu                                (Q)"},
        {9, "To Test your Menu Selections, RUN the DEMO MODE to see if your"},
        {10, "Selections are what you require for your needs.               "},
        {12, "PLEASE NOTE:"},
        {13, "Using Voice,Event to Printer,and Event to disk, ALL"},
        {14, "increase response time of alarm points.            "},
    };
    for (const auto& l : lines) {
        // These texts are plain ASCII, so size() is also the width in cells. Text starts in column
        // 2 and the rest of its row must be blank: the 12 characters of row 12 leave columns 14 to
        // 80, which is 79 - 12 = 67 cells.
        int n = static_cast<int>(std::string(l.text).size());
        EXPECT_EQ(h.text(2, l.row, n), l.text) << l.row;
        EXPECT_EQ(h.attr(2, l.row), 0x02) << l.row;
        EXPECT_EQ(h.text(2 + n, l.row, 79 - n), std::string(static_cast<size_t>(79 - n), ' ')) << l.row;
    }
    for (int row : {1, 7, 8, 11, 15, 25}) EXPECT_EQ(h.text(1, row, 80), std::string(80, ' ')) << row;
    EXPECT_EQ(h.pf.windows->openWindows(), 1);
}

TEST(SetupMenu, SaveShowsTheSavingBoxThenWritesAndSaysSo) {
    // Three choices and the save: S with a, E with c, A with v, d and m, then q. They give
    // autoReset 1, both recorder flags 1, voice 1, alarm style 1 and reset style 4, which is the 1
    // 4 1 1 1 0 1 read back from the file below.
    SetupRig r("Sa" "Ec" "Avdm" "q");
    r.h.folder.write("EVENT.DAT", "old record\r\n");
    r.h.folder.write("EVENT.BAK", "older\r\n");
    // What the screen shows while the warble plays: the saving box, before anything is written.
    std::string boxText;
    uint8_t boxAttr = 0, frameAttr = 0;
    bool fileThereAtWarble = true;
    const int warbleFirst = test::tonesOf(warbleCue).front();
    // The number of tones played before the warble, which is also the zero-based index of its
    // first tone. A sound added to or taken from an earlier step must be reflected here, or the
    // sink looks at the wrong moment.
    const size_t toneBefore = tonesOfAll({beepCue, drillEffect, beepCue, havicEffect, beepCue, extraEffect,
                                          drillEffect, machEffect, beepCue}).size();
    size_t tones = 0;
    r.h.pf.speaker->addSink(std::make_unique<test::SoundSpy>([&](const SpeakerEvent& e) {
        // The kind is tested first, so tones++ counts tones and no other events, and the screen is
        // read a single time.
        if (e.kind != SpeakerEvent::Kind::tone || tones++ != toneBefore) return;
        EXPECT_EQ(e.hz, warbleFirst);
        boxText = r.h.text(2, 2, 20);
        boxAttr = r.h.attr(2, 2);
        frameAttr = r.h.attr(1, 1);
        fileThereAtWarble = r.h.folder.exists("SETUP.DAT");
    }));
    ASSERT_TRUE(r.run(runSetupMenu));
    EXPECT_EQ(boxText, " Saving Data....... ");
    EXPECT_EQ(boxAttr, 0xF0);   // blinking black on light grey
    EXPECT_EQ(frameAttr, 240);  // 0 on 15
    EXPECT_FALSE(fileThereAtWarble);

    EXPECT_EQ(r.h.folder.read("SETUP.DAT"), "1\r\n4\r\n1\r\n1\r\n1\r\n0\r\n1\r\n");
    EXPECT_EQ(r.h.folder.read("EVENT.DAT"), "");
    EXPECT_EQ(r.h.folder.read("EVENT.BAK"), "older\r\nold record\r\n");
    EXPECT_EQ(r.h.text(1, 3, 25), "All Options Set and Saved");
    EXPECT_EQ(r.h.attr(1, 3), 0x0E);
    for (int row : {1, 2, 4, 25}) EXPECT_EQ(r.h.text(1, row, 80), std::string(80, ' ')) << row;
    EXPECT_EQ(r.h.attr(40, 12), 0x00);
    EXPECT_EQ(r.h.screen().whereX(), 1);
    EXPECT_EQ(r.h.screen().whereY(), 4);
    auto want = tonesOfAll({beepCue, drillEffect, beepCue, havicEffect, beepCue, extraEffect, drillEffect,
                            machEffect, beepCue, warbleCue, extraEffect});
    EXPECT_EQ(r.newTones(), want);
}

TEST(SetupMenu, PageDownIsTheQOfTheSave) {
    // The menu passes over the leading 0 of Page Down and takes its scan code 81, which is "Q".
    // Nothing was chosen before, yet all seven values are written, each as 0.
    SetupRig r("{pgdn}");
    ASSERT_TRUE(r.run(runSetupMenu));
    EXPECT_EQ(r.h.folder.read("SETUP.DAT"), "0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n");
    EXPECT_EQ(r.newTones(), tonesOfAll({beepCue, warbleCue, extraEffect}));
}

// A SETUP.DAT that cannot be created, found before the saving box or only when written: the error
// box, its words, Enter, the menu sliding back, and a second Q that works. Nothing on disk changes
// until the save that succeeds.
TEST(SetupMenu, FailedSaveShowsTheDiskErrorAndTheMenuComesBack) {
    for (bool lateFailure : {false, true}) {
        SetupRig r("Sa" "q" "xy{enter}" "F");
        r.h.folder.write("SETUP.DAT", "5\r\n5\r\n");
        r.h.folder.write("EVENT.DAT", "kept\r\n");
        if (!lateFailure) {
            r.h.faults.failNext(FileStep::write, "SETUP.DAT", 150);
        } else {
            // The check passes; the write itself fails once the saving box is up (at the warble).
            const size_t warbleAt = tonesOfAll({beepCue, drillEffect, beepCue}).size();
            r.h.pf.speaker->addSink(std::make_unique<test::SoundSpy>([&, warbleAt, tones = size_t{0}](const SpeakerEvent& e) mutable {
                if (e.kind == SpeakerEvent::Kind::tone && tones++ == warbleAt)
                    r.h.faults.failNext(FileStep::write, "SETUP.DAT", 101);
            }));
        }
        std::string box2, box3;
        uint8_t frame = 0;
        size_t seen = 0;
        r.h.pf.speaker->addSink(std::make_unique<test::SoundSpy>([&](const SpeakerEvent& e) {
            if (e.kind != SpeakerEvent::Kind::samples || seen++ != 0) return;  // the first spoken phoneme
            box2 = r.h.text(2, 2, 43);
            box3 = r.h.text(2, 3, 43);
            frame = r.h.attr(1, 1);
        }));
        EXPECT_FALSE(r.run(runSetupMenu)) << lateFailure;  // the menu waits again after F
        EXPECT_EQ(box2, " Disk ERROR, Can NOT Create SETUP.DAT File ") << lateFailure;
        EXPECT_EQ(box3, " PRESS ENTER To RETURN To Options MENU.... ") << lateFailure;
        EXPECT_EQ(frame, 244) << lateFailure;
        EXPECT_EQ(r.newPhonemes(), test::phonemesOfAll({"D-IH-S-K", "EH-R-oh-R"})) << lateFailure;
        EXPECT_EQ(r.h.folder.read("SETUP.DAT"), "5\r\n5\r\n") << lateFailure;
        EXPECT_EQ(r.h.folder.read("EVENT.DAT"), "kept\r\n") << lateFailure;
        EXPECT_FALSE(r.h.folder.exists("EVENT.BAK")) << lateFailure;
        EXPECT_TRUE(r.cells() == freshMenu()) << lateFailure;
        std::vector<int> want = lateFailure
            ? tonesOfAll({beepCue, drillEffect, beepCue, warbleCue, buzzCue, buzzCue, conLowEffect, extraEffect,
                          buzzCue, buzzCue})
            : tonesOfAll({beepCue, drillEffect, beepCue, buzzCue, buzzCue, conLowEffect, extraEffect, buzzCue,
                          buzzCue});
        EXPECT_EQ(r.newTones(), want) << lateFailure;

        // The next Q saves what the menu holds.
        r.h.type("q");
        ASSERT_TRUE(r.run(runSetupMenu)) << lateFailure;
        EXPECT_EQ(r.h.folder.read("SETUP.DAT"), "0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n1\r\n") << lateFailure;
        EXPECT_EQ(r.h.folder.read("EVENT.DAT"), "") << lateFailure;
        EXPECT_EQ(r.h.folder.read("EVENT.BAK"), "kept\r\n") << lateFailure;
    }
}

// The old log cannot be kept (a full disk under EVENT.BAK): the settings are saved and the menu is
// left as after any save, EVENT.DAT keeps its records, no empty EVENT.BAK is left, and the screen
// says the log was kept.
TEST(SetupMenu, ABackupThatFailsSavesTheSettingsAndKeepsTheLog) {
    SetupRig r("Sa" "q");
    r.h.folder.write("SETUP.DAT", "5\r\n5\r\n");
    r.h.folder.write("EVENT.DAT", "kept\r\n");
    r.h.faults.failNext(FileStep::writeData, "EVENT.BAK", 101);
    ASSERT_TRUE(r.run(runSetupMenu));
    EXPECT_EQ(r.h.folder.read("SETUP.DAT"), "0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n1\r\n");
    EXPECT_EQ(r.h.folder.read("EVENT.DAT"), "kept\r\n");
    EXPECT_FALSE(r.h.folder.exists("EVENT.BAK"));
    EXPECT_EQ(r.h.text(1, 3, 25), "All Options Set and Saved");
    EXPECT_EQ(r.h.text(1, 4, 53), "EVENT.DAT Kept As It Was: Can NOT Add It To EVENT.BAK");
    EXPECT_EQ(r.h.attr(1, 4), 0x0C);
    EXPECT_EQ(r.h.screen().whereY(), 5);
}

TEST(SetupMenu, FailedSaveInARealReadOnlyPlaceKeepsEveryFile) {
    // SETUP.DAT a folder: it can be neither opened for writing nor replaced.
    SetupRig r("q{enter}");
    // No result is injected here: the file system itself refuses. A folder does so even for a user
    // with full rights, whom read-only permission bits would not stop.
    std::filesystem::create_directory(r.h.folder.file("SETUP.DAT"));
    r.h.folder.write("EVENT.DAT", "kept\r\n");
    EXPECT_FALSE(r.run(runSetupMenu));
    EXPECT_TRUE(std::filesystem::is_directory(r.h.folder.file("SETUP.DAT")));
    EXPECT_EQ(r.h.folder.read("EVENT.DAT"), "kept\r\n");
    EXPECT_TRUE(r.cells() == freshMenu());
}

}  // namespace
}  // namespace vex
