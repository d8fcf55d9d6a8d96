#include "control/monitor_flow.hpp"

#include <gtest/gtest.h>

#include <map>

#include "monitor/monitor_rig.hpp"
#include "platform/program_end.hpp"
#include "recorder/event_recorder.hpp"
#include "setup/legends.hpp"
#include "sound/effects.hpp"
#include "sound/music.hpp"

namespace vex {
namespace {

using test::Harness;
using test::tonesOf;

// A keyboard that shows the test the screen each time the program waits for a key: at every read
// it keeps a snapshot and types Enter; at the monitoring loop's first key-waiting test it types the
// keys of `loopKeys`, one per test, and then ends the run.
class ProbeKeyboard final : public Keyboard {
public:
    ProbeKeyboard(Screen& screen, std::string loopKeys) : screen_(screen), loopKeys_(std::move(loopKeys)) {}
    std::vector<Screen::Snapshot> reads;
    std::vector<Screen::Snapshot> loopAsks;

protected:
    void pump(bool asking, double waitMs) override {
        if (!asking) return;
        if (waitMs >= 20.0) {  // a read that blocks until a key comes
            reads.push_back(screen_.snapshot());
            push(Keystroke{13, 28});
            return;
        }
        if (waitMs < 1.0) return;  // the tune player's look between notes
        loopAsks.push_back(screen_.snapshot());
        if (next_ < loopKeys_.size()) {
            push(Keystroke{static_cast<uint8_t>(loopKeys_[next_++]), 0});
            return;
        }
        throw ProgramEnd{0, ""};
    }

private:
    Screen& screen_;
    std::string loopKeys_;
    size_t next_ = 0;
};

struct FlowRig {
    Harness h;
    ProbeKeyboard* keys = nullptr;

    // SETUP.DAT lines (empty: no file) and whether LEGEND.DAT exists.
    FlowRig(const std::string& setup, bool legendFile, const std::string& loopKeys = "") {
        auto kb = std::make_unique<ProbeKeyboard>(*h.pf.screen, loopKeys);
        keys = kb.get();
        h.pf.keyboard = std::move(kb);
        h.a = std::make_unique<Annunciator>(h.pf);
        if (!setup.empty()) h.folder.write("SETUP.DAT", setup);
        if (legendFile)
            h.folder.write("LEGEND.DAT", "Front Door\r\nBack Door\r\nVoice Option\r\nGarage\r\nSmoke\r\nWater\r\n"
                                         "Freezer\r\nEvent Recorder\r\n");
        h.folder.write("EVENT.DAT", "");
        h.a->windows.saveScreen(1);  // the black screen of the start-up
    }
    Annunciator& a() { return *h.a; }
    void run(bool demo = true) {
        try {
            runMonitorFlow(*h.a, demo);
            FAIL() << "the loop returned";
        } catch (const ProgramEnd&) {
        }
    }
    static std::string text(const Screen::Snapshot& s, int x, int y, int n) {
        Text t;
        for (int i = 0; i < n; ++i) t += static_cast<char>(s.cells[static_cast<size_t>(y - 1)][static_cast<size_t>(x - 1) + static_cast<size_t>(i)].ch);
        return toUtf8(t);
    }
    static uint8_t attr(const Screen::Snapshot& s, int x, int y) {
        return s.cells[static_cast<size_t>(y - 1)][static_cast<size_t>(x - 1)].attr;
    }
    std::vector<int> tones() {
        std::vector<int> hz;
        for (const auto& e : test::tonesOnly(h.events())) hz.push_back(e.hz);
        return hz;
    }
};

std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const std::string kSetupPrinterOn = "1\r\n2\r\n1\r\n0\r\n1\r\n0\r\n0\r\n";
const std::string kSetupAllOff = "1\r\n2\r\n0\r\n0\r\n1\r\n0\r\n0\r\n";

TEST(MonitorFlow, DemoWithoutSetupOrLegendFilesInOrder) {
    FlowRig r("", false);
    std::string loading;
    uint8_t loadingAttr = 0;
    r.h.pf.speaker->addSink(std::make_unique<test::SoundSpy>([&](const SpeakerEvent& e) {
        if (e.kind == SpeakerEvent::Kind::tone && e.hz == 700 && loading.empty()) {
            loading = r.h.text(1, 1, 35);
            loadingAttr = r.h.attr(1, 1);
        }
    }));
    r.run();
    EXPECT_EQ(loading, "* Loading Data and Monitor Screen *");
    EXPECT_EQ(loadingAttr, 0xF0);  // blinking black on light grey

    // Every sound of the flow, in order (the speech is not a tone).
    auto conLow = tonesOf(conLowEffect), buzz = tonesOf(buzzCue), warble = tonesOf(warbleCue);
    auto beep = tonesOf(beepCue), drill = tonesOf(drillEffect);
    EXPECT_EQ(r.tones(), join({conLow, buzz, warble, beep, warble, conLow, warble, warble,  // board, legends
                               drill, buzz, buzz, beep,                                     // settings notice
                               drill, beep}));                                              // ready window

    ASSERT_EQ(r.keys->reads.size(), 3u);
    const auto& legendNotice = r.keys->reads[0];
    EXPECT_EQ(FlowRig::text(legendNotice, 2, 2, 49), " << Disk ERROR >> Can NOT Read LEGEND.DAT File.. ");
    EXPECT_EQ(FlowRig::text(legendNotice, 2, 3, 49), " Using DEFAULT Legends.......................... ");
    EXPECT_EQ(FlowRig::text(legendNotice, 2, 4, 49), "               *** PRESS ENTER ***               ");
    EXPECT_EQ(FlowRig::attr(legendNotice, 2, 2), 0x4E);
    EXPECT_EQ(FlowRig::text(legendNotice, 1, 1, 1), "╒");
    EXPECT_EQ(FlowRig::text(legendNotice, 21, 12, 15), "Choice of Audio");  // defaults shown under the notice
    EXPECT_EQ(FlowRig::attr(legendNotice, 21, 12), 0x09);

    const auto& settingsNotice = r.keys->reads[1];
    EXPECT_EQ(FlowRig::text(settingsNotice, 2, 2, 39), " *Can NOT Open SETUP.DAT file to READ* ");
    EXPECT_EQ(FlowRig::attr(settingsNotice, 2, 2), 0xCF);  // blinking white on red
    EXPECT_EQ(FlowRig::text(settingsNotice, 2, 3, 39), " Using Default Settings of The V.E.X.  ");
    EXPECT_EQ(FlowRig::attr(settingsNotice, 2, 3), 0x4F);
    EXPECT_EQ(FlowRig::text(settingsNotice, 70, 1, 3), "(Q)");  // the command bar is drawn

    const auto& ready = r.keys->reads[2];
    EXPECT_EQ(FlowRig::text(ready, 12, 11, 55), "********************** DEMO MODE **********************");
    EXPECT_EQ(FlowRig::text(ready, 12, 13, 55), "Use Number Keys 1 thru 8 To Initiate  Alarm Simulation ");
    EXPECT_EQ(FlowRig::text(ready, 12, 14, 55), "********************* PRESS ENTER *********************");
    EXPECT_EQ(FlowRig::attr(ready, 12, 11), 0x70);
    EXPECT_EQ(FlowRig::text(ready, 10, 10, 1), "╓");
    EXPECT_EQ(FlowRig::attr(ready, 10, 10), 0xF0);  // 0 on 15
    // The P and F letters are blank cells on red until the ready window is answered.
    EXPECT_EQ(FlowRig::text(ready, 34, 1, 1), " ");
    EXPECT_EQ(FlowRig::text(ready, 51, 1, 1), " ");
    EXPECT_EQ(FlowRig::attr(ready, 34, 1) & 0x70, 0x40);
    EXPECT_EQ(FlowRig::attr(ready, 51, 1) & 0x70, 0x40);
    // Information area.
    EXPECT_EQ(FlowRig::text(ready, 2, 22, 1), "╒");
    EXPECT_EQ(FlowRig::attr(ready, 2, 22), 0x0E);
    EXPECT_EQ(FlowRig::text(ready, 3, 21, 76), std::string(76, ' '));
    EXPECT_EQ(FlowRig::attr(ready, 3, 21), 0x1E);
    EXPECT_EQ(FlowRig::attr(ready, 78, 21), 0x1E);
    EXPECT_EQ(FlowRig::text(ready, 3, 23, 17), "INFORMATION LINE:");
    EXPECT_EQ(FlowRig::attr(ready, 3, 23), 0x20);
    EXPECT_EQ(FlowRig::text(ready, 20, 23, 29), std::string(29, ' '));
    EXPECT_EQ(FlowRig::attr(ready, 20, 23), 0x70);
    EXPECT_EQ(FlowRig::attr(ready, 48, 23), 0x70);
    EXPECT_EQ(FlowRig::text(ready, 49, 23, 30), "│ERR/OPTION:                  ");
    EXPECT_EQ(FlowRig::attr(ready, 49, 23), 0x4E);
    EXPECT_EQ(FlowRig::attr(ready, 78, 23), 0x4E);

    // At the first key test of the loop: window closed, letters light red, every point normal.
    ASSERT_GE(r.keys->loopAsks.size(), 1u);
    const auto& board = r.keys->loopAsks[0];
    EXPECT_EQ(FlowRig::text(board, 34, 1, 1), "P");
    EXPECT_EQ(FlowRig::attr(board, 34, 1), 0x4C);
    EXPECT_EQ(FlowRig::text(board, 51, 1, 1), "F");
    EXPECT_EQ(FlowRig::attr(board, 51, 1), 0x4C);
    EXPECT_EQ(FlowRig::text(board, 9, 12, 1), "│");  // the board line under the closed window
    EXPECT_EQ(FlowRig::text(board, 6, 21, 4), "DEMO");
    for (int i = 1; i <= 8; ++i) {
        const auto& p = r.a().point(i);
        EXPECT_EQ(FlowRig::text(board, p.position.statusColumn, p.position.row, 4), "░░░░");
        EXPECT_EQ(r.a().point(i).legend, defaultLegends()[static_cast<size_t>(i)]);
        EXPECT_EQ(p.lightState, lightNormal);
        EXPECT_EQ(p.recordState, recordNone);
    }
    EXPECT_EQ(board.shape, CursorShape::hidden);
    EXPECT_EQ(r.a().settings.alarmSoundStyle, 1);
    EXPECT_EQ(r.a().settings.voiceOn, 1);
    EXPECT_EQ(r.a().recorderMode, 0);
    EXPECT_EQ(r.a().voiceKeyEnabled, 1);
    EXPECT_EQ(r.a().demoMode, 1);
    EXPECT_EQ(r.a().showUsage, 0);
    // The finished screen is saved for the X key.
    r.a().windows.restoreScreen(2, Slide::fromRight);
    EXPECT_EQ(FlowRig::text(r.h.screen().snapshot(), 34, 1, 1), "P");
    EXPECT_EQ(r.h.attr(34, 1), 0x4C);
}

TEST(MonitorFlow, DemoSaysItsTwoWordsFiftyMillisecondsApart) {
    FlowRig r(kSetupAllOff, true);
    r.run();
    auto words = test::spokenWords(r.h.events());
    ASSERT_GE(words.size(), 2u);
    EXPECT_EQ(words[0].phonemes, test::Rig::phonemesOf("d-eh-m-m-oh").size());
    EXPECT_EQ(words[1].phonemes, test::Rig::phonemesOf("s-ih-m-y-oo-l-a-ee-s-ih-n").size());
    EXPECT_NEAR(words[1].start - words[0].end, 50, 1e-6);
}

TEST(MonitorFlow, PrinterOffShowsNoPrinterWindow) {
    FlowRig r(kSetupAllOff, true);
    r.run();
    ASSERT_EQ(r.keys->reads.size(), 1u);  // the ready window only
    EXPECT_EQ(FlowRig::text(r.keys->reads[0], 12, 11, 10), "**********");
    EXPECT_TRUE(r.h.printer().lines.empty());
    EXPECT_EQ(r.a().printerReady, 1);
    EXPECT_EQ(FlowRig::attr(r.keys->loopAsks[0], 34, 1), 0x4C);
    EXPECT_EQ(r.a().point(3).legend, "Voice Option");
}

TEST(MonitorFlow, APrinterThatWorksPrintsTheHeaderOnce) {
    FlowRig r(kSetupPrinterOn, true);
    r.run();
    ASSERT_EQ(r.keys->reads.size(), 2u);
    const auto& setup = r.keys->reads[0];
    EXPECT_EQ(FlowRig::text(setup, 12, 11, 55), "******************** PRINTER SETUP ********************");
    EXPECT_EQ(FlowRig::attr(setup, 12, 11), 0x71);
    EXPECT_EQ(FlowRig::text(setup, 12, 13, 55), "        Please Turn on Printer and Align Paper!        ");
    EXPECT_EQ(FlowRig::attr(setup, 12, 13), 0x70);
    EXPECT_EQ(FlowRig::attr(setup, 12, 14), 0x71);
    EXPECT_EQ(FlowRig::attr(setup, 10, 10), 0xF1);
    EXPECT_EQ(r.h.printer().lines.size(), 11u);
    EXPECT_EQ(r.a().settings.printerRecording, 1);
    EXPECT_EQ(r.a().printerKeyEnabled, 1);
    EXPECT_EQ(r.a().recorderMode, 3);
    EXPECT_EQ(FlowRig::attr(r.keys->loopAsks[0], 34, 1), 0x4E);  // P stays yellow
    EXPECT_EQ(FlowRig::attr(r.keys->loopAsks[0], 51, 1), 0x4C);  // F light red
}

// A run killed while it wrote left half a record at the end of EVENT.DAT: monitoring starts by
// cutting it off, so this run's records begin on lines of their own; whole lines stay as they were.
TEST(MonitorFlow, MonitoringStartsByCuttingATornLastRecord) {
    const std::string whole = "Voice Option          Status: *ALARM on Tue., Mar.  5, 2024 at  9:05 am\r\n";
    ASSERT_EQ(whole.size(), 73u);
    for (bool demo : {true, false}) {
        SCOPED_TRACE(demo ? "DEMO" : "ALARM");
        FlowRig r(kSetupAllOff, true);
        r.h.folder.write("IOSET.DAT", "50\r\n100\r\n150\r\n50\r\n100\r\n150\r\n50\r\n100\r\n150\r\n50\r\n100\r\n150\r\n");
        r.h.folder.write("EVENT.DAT", whole + "Voice Option          Sta");
        r.run(demo);
        EXPECT_EQ(r.h.folder.read("EVENT.DAT"), whole);
    }
}

// A missing sound device is noted where it hides no failure: the printer given up at the start
// keeps "Printer Mode OFF" in the field, on the board and after the X redraw.
TEST(MonitorFlow, NoSoundDeviceLeavesThePrinterGivenUpInTheField) {
    FlowRig r(kSetupPrinterOn, true, "X");
    r.h.pf.noSoundDevice = "no ALSA device";
    r.h.printer().results = {152, 152};
    r.run();
    ASSERT_GE(r.keys->loopAsks.size(), 2u);
    for (size_t i : {size_t{0}, r.keys->loopAsks.size() - 1}) {
        EXPECT_EQ(FlowRig::text(r.keys->loopAsks[i], 63, 23, 16), "Printer Mode OFF") << i;
        EXPECT_EQ(FlowRig::attr(r.keys->loopAsks[i], 63, 23), 0x4C) << i;
    }
    EXPECT_TRUE(r.a().soundNoted);
}

// Without a failure the same start shows the sound note.
TEST(MonitorFlow, NoSoundDeviceIsNotedInTheFieldWhenNothingOutranksIt) {
    FlowRig r(kSetupPrinterOn, true);
    r.h.pf.noSoundDevice = "no ALSA device";
    r.run();
    EXPECT_EQ(FlowRig::text(r.keys->loopAsks[0], 63, 23, 16), "NO SOUND DEVICE ");
}

TEST(MonitorFlow, APrinterThatFailsTwiceIsGivenUp) {
    FlowRig r(kSetupPrinterOn, true);
    r.h.printer().results = {152, 152};
    r.run();
    ASSERT_EQ(r.keys->reads.size(), 4u);
    const auto& lastTry = r.keys->reads[1];
    EXPECT_EQ(FlowRig::text(lastTry, 12, 11, 55), "******************** PRINTER ERROR ********************");
    EXPECT_EQ(FlowRig::attr(lastTry, 12, 11), 0x74);
    EXPECT_EQ(FlowRig::text(lastTry, 12, 13, 55), "Check Your Printer Connections then Press ENTER......  ");
    EXPECT_EQ(FlowRig::attr(lastTry, 12, 14), 0x74);
    EXPECT_EQ(FlowRig::text(lastTry, 35, 12, 9), "LAST TRY!");
    EXPECT_EQ(FlowRig::attr(lastTry, 35, 12), 0xCE);
    EXPECT_EQ(FlowRig::attr(lastTry, 10, 10), 0xF4);
    EXPECT_EQ(FlowRig::text(lastTry, 63, 23, 16), " PRINTER ERROR! ");  // the first attempt's note
    const auto& sorry = r.keys->reads[2];
    EXPECT_EQ(FlowRig::text(sorry, 4, 3, 31), "SORRY,Only LPT1: Supported (CK)");
    EXPECT_EQ(FlowRig::attr(sorry, 4, 3), 0x4E);
    EXPECT_EQ(FlowRig::text(sorry, 2, 2, 1), "╔");
    EXPECT_EQ(FlowRig::text(r.keys->reads[3], 12, 11, 10), "**********");  // then the ready window
    const auto& board = r.keys->loopAsks[0];
    EXPECT_EQ(FlowRig::text(board, 63, 23, 16), "Printer Mode OFF");
    EXPECT_EQ(FlowRig::attr(board, 63, 23), 0x4C);
    EXPECT_EQ(FlowRig::attr(board, 34, 1), 0x4C);
    EXPECT_EQ(r.a().settings.printerRecording, 0);
    EXPECT_EQ(r.a().printerKeyEnabled, 0);
    EXPECT_EQ(r.a().recorderMode, 0);
    EXPECT_TRUE(r.h.printer().lines.empty());
    // An error tune for each failed attempt.
    auto tune = tonesOf(errorTune);
    size_t first = 0, second = 0;
    ASSERT_TRUE(test::containsRun(r.tones(), tune, 0, &first));
    EXPECT_TRUE(test::containsRun(r.tones(), tune, first + tune.size(), &second));
}

// While each header is printed the printer window says "  WAIT!  ": blinking black on light grey in
// the set-up window, blinking yellow on red in the last try. Seen as each failure's error tune starts.
TEST(MonitorFlow, ThePrinterWindowsSayWaitWhileTheHeaderIsPrinted) {
    FlowRig r(kSetupPrinterOn, true);
    r.h.printer().results = {152, 152};
    std::vector<std::pair<std::string, uint8_t>> atTone;
    r.h.pf.speaker->addSink(std::make_unique<test::SoundSpy>([&](const SpeakerEvent& e) {
        if (e.kind == SpeakerEvent::Kind::tone) atTone.emplace_back(r.h.text(35, 12, 9), r.h.attr(35, 12));
    }));
    r.run();
    auto tune = tonesOf(errorTune);
    size_t first = 0, second = 0;
    ASSERT_TRUE(test::containsRun(r.tones(), tune, 0, &first));
    ASSERT_TRUE(test::containsRun(r.tones(), tune, first + tune.size(), &second));
    EXPECT_EQ(atTone[first].first, "  WAIT!  ");
    EXPECT_EQ(atTone[first].second, 0xF0);
    EXPECT_EQ(atTone[second].first, "  WAIT!  ");
    EXPECT_EQ(atTone[second].second, 0xCE);
    for (int i = 1; i < 9; ++i) EXPECT_EQ(FlowRig::attr(r.keys->reads[1], 35 + i, 12), 0xCE);  // LAST TRY! too
}

TEST(MonitorFlow, APrinterThatFailsOnceThenWorksPrintsTheHeaderOnce) {
    FlowRig r(kSetupPrinterOn, true);
    r.h.printer().results = {152};
    r.run();
    ASSERT_EQ(r.keys->reads.size(), 3u);  // setup, last try, ready
    EXPECT_EQ(FlowRig::text(r.keys->reads[1], 35, 12, 9), "LAST TRY!");
    const auto& lines = r.h.printer().lines;
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[6], std::string(29, '*') + " EVENT RECORDER " + std::string(31, '*'));
    EXPECT_EQ(r.a().settings.printerRecording, 1);
    EXPECT_EQ(r.a().printerKeyEnabled, 1);
    const auto& board = r.keys->loopAsks[0];
    EXPECT_EQ(FlowRig::text(board, 63, 23, 16), std::string(16, ' '));  // the failure note cleared
    EXPECT_EQ(FlowRig::attr(board, 34, 1), 0x4E);
}

// Text typed at every wait for Enter (more than a line can hold, with Backspace and Escape) is taken
// and discarded, echoes only inside the window that asks, and leaves the finished board and saved
// screen 2 exactly as a run that only pressed Enter.
TEST(MonitorFlow, TextTypedAtTheNoticesNeverReachesTheBoard) {
    struct Case {
        const char* what;
        std::string setup;
        bool legendFile;
        std::vector<int> printerResults;
        int notices;
    } cases[] = {
        {.what = "empty folder: legends and settings notices, ready window", .setup = "", .legendFile = false,
         .printerResults = {}, .notices = 3},
        {.what = "printer failing twice: setup, last try, sorry, ready", .setup = kSetupPrinterOn, .legendFile = true,
         .printerResults = {152, 152}, .notices = 4},
    };
    const std::string junk = "Typed{bs}{esc}" + std::string(300, '#') + "{enter}";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        struct Run {
            Screen::Snapshot end, saved;
            std::vector<Screen::Snapshot> atBeep;  // at the first tone of every beep
        };
        auto run = [&](const std::string& perNotice) {
            std::string keys;
            // Each notice's keys come after the sounds before it, so no tune takes them.
            for (int i = 0; i < c.notices; ++i) keys += "{wait 8000}" + perNotice;
            Harness h(keys + "{wait 5}");
            h.typist().setEndWhenDone(true);  // the run ends in the loop once the keys are used up
            if (!c.setup.empty()) h.folder.write("SETUP.DAT", c.setup);
            if (c.legendFile) h.folder.write("LEGEND.DAT", "Front Door\r\n");
            h.printer().results = c.printerResults;
            h.a->windows.saveScreen(1);
            Run out;
            const int beepHz = tonesOf(beepCue).front();
            double lastBeep = -1000;
            h.pf.speaker->addSink(std::make_unique<test::SoundSpy>([&](const SpeakerEvent& e) {
                if (e.kind != SpeakerEvent::Kind::tone || e.hz != beepHz) return;
                if (h.now() - lastBeep > 100) out.atBeep.push_back(h.screen().snapshot());
                lastBeep = h.now();
            }));
            try {
                runMonitorFlow(*h.a, true);
            } catch (const ProgramEnd&) {
            }
            EXPECT_TRUE(h.typist().done());
            out.end = h.screen().snapshot();
            h.a->windows.restoreScreen(2, Slide::fromRight);
            out.saved = h.screen().snapshot();
            return out;
        };
        Run plain = run("{enter}"), typed = run(junk);
        EXPECT_TRUE(typed.end.cells == plain.end.cells);
        EXPECT_TRUE(typed.saved.cells == plain.saved.cells);
        // The ready window is answered with its beep while it is still open: the echo stands inside
        // it, after its last line, up to the frame.
        ASSERT_FALSE(typed.atBeep.empty());
        const auto& ready = typed.atBeep.back();
        EXPECT_EQ(FlowRig::text(ready, 12, 14, 58), "********************* PRESS ENTER *********************###");
        EXPECT_EQ(FlowRig::text(ready, 70, 14, 1), "║");
        EXPECT_EQ(FlowRig::text(ready, 71, 14, 10), FlowRig::text(plain.atBeep.back(), 71, 14, 10));
    }
}

// The finished DEMO board at the loop's first look for a key, cell by cell: text, and attributes
// coded one letter per cell.
TEST(MonitorFlow, TheFinishedDemoBoardCellByCell) {
    const std::map<char, uint8_t> colour = {
        {'.', 0x01},  // background glyph, blue on black
        {'W', 0x0F},  // board box, white on black
        {'T', 0x4E},  // yellow on red: title, command-bar keys, ERR/OPTION field, banner
        {'l', 0x4C},  // light red on red: command-bar words, P and F with their recording off
        {'g', 0x0A},  // light green: NO cells and the key box's normal sample
        {'b', 0x09},  // light blue legends
        {'k', 0x74},  // red on light grey: key box frame and its AL
        {'s', 0x71},  // blue on light grey: key box texts
        {'r', 0x04},  // red on black: alarm and acknowledged samples
        {'y', 0x0E},  // yellow on black: return sample, information frame
        {'c', 0x1E},  // clock bar, yellow on blue
        {'D', 0xCE},  // DEMO tag, blinking yellow on red
        {'i', 0x20},  // "INFORMATION LINE:", black on green
        {'f', 0x70},  // information field, light grey
        {'a', 0x7C},  // AA sample, light red on light grey
        {'n', 0x7E},  // RN sample, yellow on light grey
        {'o', 0x72},  // NO sample, green on light grey
    };
    const std::pair<const char*, const char*> rows[25] = {
        {"(A)cknowledge,(R)eset to Normal,(P)rinter Toggle,(F)ile Event Toggle,(Q)uit SYS ",
         "TTTlllllllllllTTTlllllllllllllllTlTllllllllllllllTlTlllllllllllllllllTTTllllllll"},
        {"░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
         "................................................................................"},
        {"░░╔══════════════════════════════════════════════════════════════════════════╗░░",
         "..WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.."},
        {"░░║                      The V.E.X.   ANNUNCIATOR SYSTEM            Ver 1.1  ║░░",
         "..WTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTW.."},
        {"░░╠═════╤════╤════╤════════════════════╦╦═════╤════╤════╤════════════════════╣░░",
         "..WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.."},
        {"░░║Line#│Stat│Code│       Legend       ║║Line#│Stat│Code│       Legend       ║░░",
         "..WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.."},
        {"░░╠═════╪════╪════╪════════════════════╬╬═════╪════╪════╪════════════════════╣░░",
         "..WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.."},
        {"░░║  1  │░░░░│ NO │ Front Door         ║║  5  │░░░░│ NO │ Smoke              ║░░",
         "..WWWWWWWggggWWggWWWbbbbbbbbbbWWWWWWWWWWWWWWWWWggggWWggWWWbbbbbWWWWWWWWWWWWWWW.."},
        {"░░╟─────┼────┼────┼────────────────────╢╟─────┼────┼────┼────────────────────╢░░",
         "..WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.."},
        {"░░║  2  │░░░░│ NO │ Back Door          ║║  6  │░░░░│ NO │ Water              ║░░",
         "..WWWWWWWggggWWggWWWbbbbbbbbbWWWWWWWWWWWWWWWWWWggggWWggWWWbbbbbWWWWWWWWWWWWWWW.."},
        {"░░╟─────┼────┼────┼────────────────────╢╟─────┼────┼────┼────────────────────╢░░",
         "..WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.."},
        {"░░║  3  │░░░░│ NO │ Voice Option       ║║  7  │░░░░│ NO │ Freezer            ║░░",
         "..WWWWWWWggggWWggWWWbbbbbbbbbbbbWWWWWWWWWWWWWWWggggWWggWWWbbbbbbbWWWWWWWWWWWWW.."},
        {"░░╟─────┼────┼────┼────────────────────╢╟─────┼────┼────┼────────────────────╢░░",
         "..WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.."},
        {"░░║  4  │░░░░│ NO │ Garage             ║║  8  │░░░░│ NO │ Event Recorder     ║░░",
         "..WWWWWWWggggWWggWWWbbbbbbWWWWWWWWWWWWWWWWWWWWWggggWWggWWWbbbbbbbbbbbbbbWWWWWW.."},
        {"░░╚═════╧════╧════╧════════════════════╩╩═════╧════╧════╧════════════════════╝░░",
         "..WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.."},
        {"░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
         "................................................................................"},
        {"░░╓──────────────>STAT<────────────────╖╓─────────────>CODE<─────────────────╖░░",
         "..kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk.."},
        {"░░║ ███=Alarm(Flash)▒▒▒=Return to Norm ║║ AL=Alarm      RN=Return to Norm    ║░░",
         "..kkrrrsssssssssssssyyyssssssssssssssskkkkkksssssskkkkkknnssssssssssssssskkkkk.."},
        {"░░║ ▓▓▓=Alarm(Ack)  ░░░=Norm State     ║║ AA=Alarm(Ack) NO=Norm State        ║░░",
         "..kkrrrssssssssssskkgggssssssssssskkkkkkkkaassssssssssskoossssssssssskkkkkkkkk.."},
        {"░░╙────────────────────────────────────╜╙────────────────────────────────────╜░░",
         "..kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk.."},
        {"░░   DEMO    Date:Tue., Mar.  5, 2024   Current Time is: 9:05 am              ░░",
         "..cccDDDDccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc.."},
        {"░╒════════════════════════════════════════════════════════════════════════════╕░",
         ".yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy."},
        {"░│INFORMATION LINE:                             │ERR/OPTION:                  │░",
         ".yiiiiiiiiiiiiiiiiifffffffffffffffffffffffffffffTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTy."},
        {"░╘════════════════════════════════════════════════════════════════════════════╛░",
         ".yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy."},
        {"░  The V.E.X.  Eight Point Alarm Annunciator  Ver 1.1   (C) The V.E.X. Makers  ░",
         ".TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT."},
    };
    FlowRig r(kSetupAllOff, true);
    r.run();
    ASSERT_GE(r.keys->loopAsks.size(), 1u);
    const auto& board = r.keys->loopAsks[0];
    for (int y = 1; y <= 25; ++y) {
        SCOPED_TRACE("row " + std::to_string(y));
        const auto& [text, codes] = rows[y - 1];
        EXPECT_EQ(FlowRig::text(board, 1, y, 80), text);
        std::string seen;
        for (int x = 1; x <= 80; ++x) {
            uint8_t at = FlowRig::attr(board, x, y);
            char code = '?';
            for (const auto& [c, v] : colour)
                if (v == at) code = c;
            seen += code;
        }
        EXPECT_EQ(seen, codes);
    }
}

TEST(MonitorFlow, DemoWithSequenceSLeavesTheVKeyWithoutEffect) {
    FlowRig r("1\r\n2\r\n0\r\n0\r\n1\r\n1\r\n1\r\n", true, "V");
    r.run();
    ASSERT_GE(r.keys->loopAsks.size(), 2u);
    EXPECT_EQ(r.a().settings.voiceOn, 0);
    EXPECT_EQ(r.a().settings.alarmSoundStyle, 0);
    EXPECT_EQ(r.a().settings.resetSoundStyle, 0);
    EXPECT_EQ(r.a().voiceKeyEnabled, 0);
    EXPECT_EQ(r.a().lastKey, 'V');
    // Nothing after the V: the note field is as the information line drew it and no sound followed.
    EXPECT_EQ(r.h.text(63, 23, 16), std::string(16, ' '));
    auto ready = join({tonesOf(drillEffect), tonesOf(beepCue)});
    auto t = r.tones();
    ASSERT_GE(t.size(), ready.size());
    EXPECT_TRUE(std::equal(ready.begin(), ready.end(), t.end() - static_cast<long>(ready.size())));
    EXPECT_EQ(r.h.folder.read("SETUP.DAT"), "1\r\n2\r\n0\r\n0\r\n1\r\n1\r\n1\r\n");
}

TEST(MonitorFlow, AlarmSpeaksItsWordAndShowsItsOwnTexts) {
    FlowRig r(kSetupAllOff, true);
    r.h.folder.write("IOSET.DAT", "50\r\n100\r\n150\r\n50\r\n100\r\n150\r\n50\r\n100\r\n150\r\n50\r\n100\r\n150\r\n");
    r.h.folder.write("GAMEPORT.SIM", "00000000\r\n");  // the wiring, every contact at rest
    r.run(false);
    EXPECT_EQ(r.a().demoMode, 0);
    EXPECT_EQ(r.a().showUsage, 0);

    // The word comes first, then the beep, then the sounds the two modes share.
    const auto& ev = r.h.events();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.front().kind, SpeakerEvent::Kind::samples);
    auto conLow = tonesOf(conLowEffect), buzz = tonesOf(buzzCue), warble = tonesOf(warbleCue);
    auto beep = tonesOf(beepCue), drill = tonesOf(drillEffect);
    EXPECT_EQ(r.tones(), join({beep, conLow, buzz, warble, beep, warble, warble, warble,  // board, legends, bar
                               drill, beep,                                                // ready window
                               buzz, beep}));                                              // IOSET.DAT read

    ASSERT_FALSE(r.keys->reads.empty());
    const auto& ready = r.keys->reads.back();
    EXPECT_EQ(FlowRig::text(ready, 12, 11, 55), "********************* ANNUNCIATOR *********************");
    EXPECT_EQ(FlowRig::text(ready, 12, 13, 55), "Ready To Activate ANNUNCIATOR System, PRESS <<ENTER>>  ");

    ASSERT_FALSE(r.keys->loopAsks.empty());
    const auto& board = r.keys->loopAsks.front();
    EXPECT_EQ(FlowRig::text(board, 3, 23, 17), "INFORMATION LINE:");
    EXPECT_EQ(FlowRig::text(board, 20, 23, 29), std::string(29, ' '));
    for (int x = 20; x <= 48; ++x) EXPECT_EQ(FlowRig::attr(board, x, 23), 0x70) << x;
    EXPECT_EQ(FlowRig::text(board, 49, 23, 30), "│ERR\\OPTION:                  ");
    EXPECT_EQ(FlowRig::attr(board, 49, 23), 0x4E);
    EXPECT_EQ(FlowRig::text(board, 16, 21, 26), "Date: Tue., Mar.  5, 2024 ");
    EXPECT_EQ(FlowRig::text(board, 34, 1, 1), "P");
    EXPECT_EQ(FlowRig::attr(board, 34, 1), 0x4C);  // recording off and not switchable: light red
    EXPECT_EQ(FlowRig::attr(board, 51, 1), 0x4C);
    EXPECT_EQ(r.a().ioReference[2], 100);
}

TEST(MonitorFlow, AlarmWithoutIoSetEndsOnItsNotice) {
    FlowRig r(kSetupAllOff, true);
    runMonitorFlow(r.a(), false);  // returns: no pass runs
    EXPECT_TRUE(r.keys->loopAsks.empty());
    EXPECT_EQ(r.h.text(1, 1, 59), "Cant Find \"IOSET.DAT\" File, Run PORTCAL.EXE First to Create");
    EXPECT_EQ(r.a().quitRequested, 1);
}

}  // namespace
}  // namespace vex
