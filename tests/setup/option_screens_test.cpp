/*
 * Runs the five option pages, each against a SetupRig fed with scripted keys, and checks what a
 * page draws, stores, plays, speaks and leaves behind when it closes. When the script holds no key
 * for a page, run returns false and the screen can be inspected as it stands while waiting; when
 * the page gets its key, run returns true and the checks turn to the settings, the sounds and the
 * restored screen. A new rig is built for each case, so neither settings nor sounds carry over
 * from one to the next.
 */
#include "setup/option_screens.hpp"

#include <gtest/gtest.h>

#include "state/settings.hpp"
#include "monitor/operator_keys.hpp"
#include "setup/setup_rig.hpp"
#include "sound/effects.hpp"

namespace vex {
namespace {

using test::SetupRig;
using test::tonesOfAll;

using ScreenFn = void (*)(Annunciator&);

// What one page must show. The name labels failures, but it also selects the long-last-line check
// by comparing with "sequence", so renaming that entry would change what is expected of row 15.
struct Page {
    const char* name;
    ScreenFn screen;
    // A row's place in the vector is its screen row less one, so blank rows need an entry too, or
    // the later ones would be checked one row too high.
    std::vector<std::pair<int, std::string>> rows;  // rows 1 to 14: column (0 empty) and text
};

// The table is built once, on the first call, and lives until the program ends, so callers may
// keep references into it.
const std::vector<Page>& pages() {
    static const std::vector<Page> all = [] {
        std::vector<std::pair<int, std::string>> alarm = {
            {6, "***************************  ALARM SOUND STYLE  **********************"},
            {6, "The ALARM SOUND STYLE is simple \"What does the sound , sound like!\"."},
            {6, "This you will have to try out until you find one you like."},
            {6, "The Following Modes are available. Please Choose by Letter your Choice"},
            {0, ""},
            {5, "(D) (DRILL STYLE)"},
            {5, "(C) (CON-LOW)"},
            {5, "(E) (EXTRA)"},
            {5, "(M) (MACH)"},
            {5, "(H) (HAVIC)"},
            {5, "(N) (NONE)"},
            {0, ""},
            {0, ""},
            {6, "Please choose your Choice of Audio (D,C,E,M,H,or N)"},
        };
        // The reset page has the alarm page's rows apart from the heading and the first sentence.
        // It is copied from it, so a change to the shared letters or prompt above counts for both
        // pages.
        auto reset = alarm;
        reset[0].second = "***************************  RESET SOUND STYLE  **********************";
        reset[1].second = "The RESET SOUND STYLE is simple \"What does the sound , sound like!\".";
        return std::vector<Page>{
            {"recorder", recorderModeScreen,
             {{6, "*************************** EVENT RECORDER MODE **********************"},
              {6, "The EVENT RECORDER MODE is the MODE in which The V.E.X.  records the"},
              {6, "events(ALARMS)."},
              {6, "The Following Modes are available. Please Choose by Letter your Choice."},
              {0, ""},
              {5, "(P) (PRINTER MODE)--All ALARMS are recorded to the Printer(LPT1:) at"},
              {25, "Time of the ALARM.The TIME,DATE,LEGEND,STATUS are"},
              {25, "RECORDED."},
              {5, "(F) (FILE MODE)-----Same as PRINTER MODE except all info RECORDED to"},
              {25, "file.(EVENT.DAT) for Latter retrival."},
              {5, "(C) (COMBO MODE)----BOTH PRINTER and FILE MODE are executed."},
              {5, "(N) (NO MODE)-------No RECORDER MODE executed."},
              {0, ""},
              {6, "Please choose your Choice of MODE (P,F,C,or N)"}}},
            {"voice", voiceScreen,
             {{6, "****************************** VOICE ALARM ***************************"},
              {6, "AUDIO comes in the form of two ways. FIRST, you must choose whether or"},
              {6, "not you wish to have VOICE Annunciation for Alarm. SECOND, you must"},
              {6, "Choose the style of audio sound of alarm. Choose by Letter your Choice."},
              {0, ""},
              {5, "(V) (VOICE)----Choosing (V) allows Voice Annunciation for Alarm."},
              {20, "(in the form of verbal ONE,TWO,THREE.....EIGHT)"},
              {0, ""},
              {5, "(N) (NO VOICE)-Choosing (N) Turns off Voice Option."},
              {0, ""},
              {5, "(PLEASE NOTE: You May have both Voice and Audio)"},
              {0, ""},
              {0, ""},
              {6, "Please choose your Choice of MODE (V or N)"}}},
            {"alarm", alarmSoundScreen, alarm},
            {"reset", resetSoundScreen, reset},
            {"sequence", sequenceScreen,
             {{6, "***************************  SEQUENCE OF ALARM  **********************"},
              {6, "The SEQUENCE OF ALARM is how the lights for the points react when an"},
              {6, "alarm point turns true."},
              {6, "The Following Modes are available. Please Choose by Letter your Choice"},
              {0, ""},
              {5, "(F) (FULL ALARM)---Alarm Flash Red, Return to Normal Flash Yellow."},
              {5, "(A) (ALARM FLASH)--Alarm Flash Red, Auto Reset to Normal."},
              {5, "(S) (STATUS)-------ON Red OFF Green.(ON/OFF INDICATOR,NO FLASH"},
              {0, ""},
              {0, ""},
              {0, ""},
              {0, ""},
              {0, ""},
              {6, "Please choose your Choice of SEQUENCE (F,A,or S)"}}},
        };
    }();
    return all;
}

// Each page while it waits for its key: rows 1 to 14 as 80-character lines in red, blue and black on
// light grey, the banner on row 25, the rest cleared in blue on light grey.
TEST(OptionScreens, PagesShowTheirRowsInTheirColours) {
    for (const auto& page : pages()) {
        SetupRig r;  // no key: the page is left waiting
        // Row 1's text starts at column 6, so its first five cells must be blank. This word lies
        // in the first four and would show up in the row comparison if the page failed to cover
        // it.
        r.h.screen().writeAt(1, 1, "menu", 0x1F);
        EXPECT_FALSE(r.run(page.screen)) << page.name;
        // Stops the test before the loop below could index past a table entry that is too short.
        ASSERT_EQ(page.rows.size(), 14u);
        for (int row = 1; row <= 14; ++row) {
            auto [column, text] = page.rows[static_cast<size_t>(row - 1)];
            // Columns count from 1: {25, "RECORDED."} becomes 24 spaces, the 9 characters, then 47
            // spaces of padding to reach 80. Column 0 needs its own branch, since 0 - 1 converted
            // to size_t would ask for an enormous string.
            std::string line = column == 0 ? "" : std::string(static_cast<size_t>(column - 1), ' ') + text;
            line.resize(80, ' ');
            EXPECT_EQ(r.h.text(1, row, 80), line) << page.name << " row " << row;
            // The high digit 7 is the light grey background; the low digit is the text colour, 4
            // red, 0 black, 1 blue. Sampling columns 1, 40 and 80 shows that the colour covers the
            // padding as well as the words, blank rows included.
            uint8_t want = row == 1 ? 0x74 : row == 14 ? 0x70 : 0x71;
            for (int x : {1, 40, 80}) EXPECT_EQ(r.h.attr(x, row), want) << page.name << " row " << row << " x " << x;
        }
        // The sequence page's last line is 83 characters: three more spaces in black on row 15.
        bool longLast = std::string(page.name) == "sequence";
        // 83 - 80 leaves 3 characters over, so column 3 is the last cell in the prompt's colour
        // and column 4 the first that keeps the cleared one. The extra characters are spaces, so
        // only the attribute can reveal them; the text check on row 15 passes either way.
        EXPECT_EQ(r.h.attr(3, 15), longLast ? 0x70 : 0x71) << page.name;
        EXPECT_EQ(r.h.attr(4, 15), 0x71) << page.name;
        EXPECT_EQ(r.h.text(1, 15, 80), std::string(80, ' ')) << page.name;
        std::string banner = r.h.text(1, 25, 79);
        EXPECT_NE(banner.find("The V.E.X."), std::string::npos) << page.name;
        EXPECT_NE(banner.back(), ' ') << page.name;
        EXPECT_EQ(r.h.attr(1, 25), 0x74) << page.name;
        EXPECT_EQ(r.h.attr(79, 25), 0x74) << page.name;
        EXPECT_EQ(r.h.attr(80, 25), 0x71) << page.name;  // 79 characters: no scroll
        EXPECT_EQ(r.h.screen().cursorShape(), CursorShape::hidden) << page.name;
        // The waiting page is one open window; KeyTables checks that the count is back to 0 after
        // the key.
        EXPECT_EQ(r.h.pf.windows->openWindows(), 1) << page.name;
    }
}

// One key per page: what it stores, the sound it plays first and the words it speaks.
TEST(OptionScreens, KeyTables) {
    // One key script and its whole expected outcome. Tones and words are compared in full and in
    // order, so an empty list demands silence.
    struct Case {
        ScreenFn screen;
        const char* keys;
        Settings settings;  // `start` but for the fields `with` names
        std::vector<int> tones;
        std::vector<const char*> words;
    };
    // 9 is a value that none of the pages stores, so a field that was wrongly written, even with
    // 0, differs from one that was left alone.
    const Settings start{9, 9, 9, 9, 9, 9, 9};
    using Field = int16_t Settings::*;
    const Field alarmSound = &Settings::alarmSoundStyle, resetSound = &Settings::resetSoundStyle,
                printer = &Settings::printerRecording, file = &Settings::fileRecording, voice = &Settings::voiceOn,
                autoAck = &Settings::autoAcknowledge, autoReset = &Settings::autoReset;
    // Builds the expected settings from a copy of start with one or two fields changed; a null
    // field2 means there is no second one. In field order, with(printer, 1, file, 0) gives 9, 9,
    // 1, 0, 9, 9, 9.
    auto with = [&](Field field, int16_t value, Field field2 = nullptr, int16_t value2 = 0) {
        Settings s = start;
        s.*field = value;
        if (field2) s.*field2 = value2;
        return s;
    };
    // Letters count in either case, and a key outside a page's own table closes it with the
    // settings unchanged, even when another page knows that letter: N does nothing on the sequence
    // page. The voice page speaks its first word before reading the key, so Escape still yields
    // one word, while V and N add two more. Style N stores 0 and plays no sample.
    const Case cases[] = {
        {recorderModeScreen, "P", with(printer, 1, file, 0), {}, {}},
        {recorderModeScreen, "p", with(printer, 1, file, 0), {}, {}},
        {recorderModeScreen, "F", with(printer, 0, file, 1), {}, {}},
        {recorderModeScreen, "c", with(printer, 1, file, 1), {}, {}},
        {recorderModeScreen, "N", with(printer, 0, file, 0), {}, {}},
        {recorderModeScreen, "{esc}", start, {}, {}},
        {recorderModeScreen, "{enter}", start, {}, {}},
        {recorderModeScreen, "Q", start, {}, {}},
        {voiceScreen, "V", with(voice, 1), {}, {"V-OH-EE-S", "V-OH-EE-S", "AH-N"}},
        {voiceScreen, "v", with(voice, 1), {}, {"V-OH-EE-S", "V-OH-EE-S", "AH-N"}},
        {voiceScreen, "n", with(voice, 0), {}, {"V-OH-EE-S", "V-OH-EE-S", "UH-F"}},
        {voiceScreen, "{esc}", start, {}, {"V-OH-EE-S"}},
        {voiceScreen, "P", start, {}, {"V-OH-EE-S"}},
        {alarmSoundScreen, "D", with(alarmSound, 1), tonesOfAll({drillEffect}), {}},
        {alarmSoundScreen, "c", with(alarmSound, 2), tonesOfAll({conLowEffect}), {}},
        {alarmSoundScreen, "E", with(alarmSound, 3), tonesOfAll({extraEffect}), {}},
        {alarmSoundScreen, "m", with(alarmSound, 4), tonesOfAll({machEffect}), {}},
        {alarmSoundScreen, "H", with(alarmSound, 5), tonesOfAll({havicEffect}), {}},
        {alarmSoundScreen, "n", with(alarmSound, 0), {}, {}},
        {alarmSoundScreen, "{enter}", start, {}, {}},
        {alarmSoundScreen, "V", start, {}, {}},
        {resetSoundScreen, "d", with(resetSound, 1), tonesOfAll({drillEffect}), {}},
        {resetSoundScreen, "C", with(resetSound, 2), tonesOfAll({conLowEffect}), {}},
        {resetSoundScreen, "e", with(resetSound, 3), tonesOfAll({extraEffect}), {}},
        {resetSoundScreen, "M", with(resetSound, 4), tonesOfAll({machEffect}), {}},
        {resetSoundScreen, "h", with(resetSound, 5), tonesOfAll({havicEffect}), {}},
        {resetSoundScreen, "N", with(resetSound, 0), {}, {}},
        {resetSoundScreen, "{esc}", start, {}, {}},
        {sequenceScreen, "F", with(autoAck, 0, autoReset, 0), {}, {}},
        {sequenceScreen, "a", with(autoAck, 0, autoReset, 1), {}, {}},
        {sequenceScreen, "S", with(autoAck, 1, autoReset, 1), {}, {}},
        {sequenceScreen, "{enter}", start, {}, {}},
        {sequenceScreen, "N", start, {}, {}},
    };
    for (const auto& c : cases) {
        SetupRig r(c.keys);
        r.a.settings = start;
        // Gives the screen something to restore: over a blank screen, a page that merely cleared
        // itself on closing would pass the comparison with before.
        r.h.screen().writeAt(1, 1, "menu beneath", 0x1F);
        auto before = r.cells();
        ASSERT_TRUE(r.run(c.screen)) << c.keys;
        // Comparing the file text covers all seven fields at once, so a page that also disturbs a
        // setting belonging to another page fails here.
        EXPECT_EQ(settingsFileText(r.a.settings), settingsFileText(c.settings)) << c.keys;
        EXPECT_EQ(r.newTones(), c.tones) << c.keys;
        std::vector<std::string> words;
        // The rig reports phonemes as one flat list, so the expected words are broken up and
        // joined in the order spoken.
        for (auto w : c.words)
            for (auto& p : test::Rig::phonemesOf(w)) words.push_back(p);
        EXPECT_EQ(r.newPhonemes(), words) << c.keys;
        EXPECT_TRUE(r.cells() == before) << c.keys;  // closed: what lay beneath is back
        EXPECT_EQ(r.h.pf.windows->openWindows(), 0) << c.keys;
    }
}

// A key typed ahead, before the page is drawn (held in the keyboard already), is dropped: the page
// takes the key typed once it shows.
TEST(OptionScreens, KeysTypedAheadOfAPageAreDropped) {
    // The two keys of a case would store different settings, so the result tells which one the
    // page took. On the recorder page P would set printerRecording, while F sets only
    // fileRecording.
    struct Case {
        ScreenFn screen;
        char ahead, typed;
        Settings settings;
    } cases[] = {
        {recorderModeScreen, 'P', 'F', {.fileRecording = 1}},
        {voiceScreen, 'N', 'V', {.voiceOn = 1}},
        {alarmSoundScreen, 'D', 'N', Settings{}},
        {resetSoundScreen, 'M', 'N', Settings{}},
        {sequenceScreen, 'S', 'A', {.autoReset = 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.ahead) + " ahead of " + c.typed);
        SetupRig r(std::string(1, c.typed));
        // Two copies are pushed, so a page that dropped just one waiting key would still take the
        // other and fail.
        r.h.typist().push({static_cast<uint8_t>(c.ahead), 0});
        r.h.typist().push({static_cast<uint8_t>(c.ahead), 0});
        ASSERT_TRUE(r.run(c.screen));
        EXPECT_EQ(settingsFileText(r.a.settings), settingsFileText(c.settings));
        EXPECT_TRUE(r.newTones().empty());  // no sample of a style typed ahead
        EXPECT_TRUE(r.h.typist().bufferEmpty());
    }
}

// KeyTables starts with voiceOn at 9; this covers the real off and on values. With no key to read,
// the only phonemes are those spoken ahead of it, and they must be the same for 0 and 1.
TEST(OptionScreens, VoiceIsSpokenBeforeTheKeyWhateverTheVoiceSetting) {
    for (int16_t voice : {0, 1}) {
        SetupRig r;  // no key: the page waits after its word
        r.a.settings.voiceOn = voice;
        EXPECT_FALSE(r.run(voiceScreen));
        EXPECT_EQ(r.newPhonemes(), test::Rig::phonemesOf("V-OH-EE-S")) << voice;
    }
}

// An extended key closes a page on its 0; the scan code is the next reader's character.
TEST(OptionScreens, ExtendedKeysLeaveTheirScanCodeForTheNextReader) {
    // The alarm and reset values expected after both pages have run one after the other on the
    // same keys.
    struct Case {
        const char* keys;
        int16_t alarm, reset;
        std::vector<int> tones;
    };
    // An extended key arrives as 0 and then its scan code. For {right} the alarm page closes on
    // the 0, and the reset page reads 77, which is "M", and stores 4. In "d{left}" the letter is
    // used up first, so it is the reset page that meets the 0 and closes unchanged.
    const Case cases[] = {
        {"{down}", 9, 9, {}},                           // "P" is in neither table
        {"{right}", 9, 4, tonesOfAll({machEffect})},    // "M": the reset page takes it at once
        {"d{left}", 1, 9, tonesOfAll({drillEffect})},   // the alarm page took "d"; "K" is nothing
        {"{f1}", 9, 9, {}},                             // ";"
    };
    for (const auto& c : cases) {
        SetupRig r(c.keys);
        r.a.settings = Settings{9, 9, 9, 9, 9, 9, 9};
        // Both pages run inside one call so that the second is the next reader after the first.
        // The {right} case also requires that flushKeyboard, called between them, leaves a pending
        // scan code in place; if it dropped the code, the reset page would never see its "M".
        ASSERT_TRUE(r.run([](Annunciator& a) {
            alarmSoundScreen(a);
            flushKeyboard(a);
            resetSoundScreen(a);
            flushKeyboard(a);
        })) << c.keys;
        EXPECT_EQ(r.a.settings.alarmSoundStyle, c.alarm) << c.keys;
        EXPECT_EQ(r.a.settings.resetSoundStyle, c.reset) << c.keys;
        EXPECT_EQ(r.newTones(), c.tones) << c.keys;
    }
}

}  // namespace
}  // namespace vex
