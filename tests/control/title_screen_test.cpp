#include "control/title_screen.hpp"

#include <gtest/gtest.h>

#include <set>

#include "setup/setup_rig.hpp"
#include "sound/music.hpp"
#include "sound/speech.hpp"

namespace vex {
namespace {

using test::SetupRig;

const char* const kTuneParts[17] = {"l64mlt115", "o1eo2ae", "o1eo2ae", "o1eo2ae", "o1eo2ae", "o1fo2ae",
                                    "o1fo2ae",   "o1fo2ae", "o1fo2ae", "o1do2ae", "o1do2ae", "o1do2ae",
                                    "o1do2ae",   "o1eco2d", "o1eco2d", "o1eco2d", "o1eco2d"};

std::vector<int> titleTune() {
    return test::tonesOf([](Sound& s) {
        for (const char* part : kTuneParts) playTune(s, part);
    });
}

// True when `words` come one after another, each a contiguous run, in `spoken` from `from` on.
bool spokenInOrder(const std::vector<std::string>& spoken, std::initializer_list<const char*> words, size_t from = 0) {
    for (const char* w : words) {
        auto p = test::Rig::phonemesOf(w);
        auto at = std::search(spoken.begin() + static_cast<long>(from), spoken.end(), p.begin(), p.end());
        if (at == spoken.end()) return false;
        from = static_cast<size_t>(at - spoken.begin()) + p.size();
    }
    return true;
}

TEST(TitleScreen, ArtKeepsItsShape) {
    const auto& logo = titleLogo();
    std::vector<Text> rows;
    for (auto line : logo) {
        rows.push_back(cp(line));
        EXPECT_EQ(rows.back().size(), 56u);
        EXPECT_EQ(rows.back().find_first_not_of(std::string("\xDB "), 0), std::string::npos);
    }
    auto cell = [&](int x, int y) { return rows[static_cast<size_t>(y - 3)][static_cast<size_t>(x - 15)]; };
    std::set<std::pair<int, int>> used;
    for (auto [x, y] : titleShadingPairs()) {
        ASSERT_TRUE(y >= 3 && y <= 10 && x >= 16 && x + 1 <= 70) << x << "," << y;
        EXPECT_EQ(cell(x, y), ' ') << x << "," << y;
        EXPECT_EQ(cell(x + 1, y), ' ') << x << "," << y;
        bool besideStroke = cell(x - 1, y) == '\xDB' || (y > 3 && cell(x - 1, y - 1) == '\xDB');
        EXPECT_TRUE(besideStroke) << x << "," << y;
        EXPECT_TRUE(used.insert({x, y}).second && used.insert({x + 1, y}).second) << x << "," << y;
        if (y == 10) {
            EXPECT_TRUE(x > 64 || (x + 1 < 58 && (x > 50 || (x + 1 < 46 && (x > 34 || x + 1 < 30)))));
        }
    }
    std::set<uint8_t> chars;
    for (auto line : titleBanner()) {
        Text t = cp(line);
        EXPECT_EQ(t.size(), 54u);
        chars.insert(t.begin(), t.end());
    }
    EXPECT_EQ(chars, (std::set<uint8_t>{' ', 0xDB, 0xDC, 0xDD, 0xDF}));  // space █ ▄ ▌ ▀
}

TEST(TitleScreen, DrawsItsTextsInTheirPlacesAndColours) {
    SetupRig r("{wait 6000}x");
    ASSERT_TRUE(r.run(showTitleScreen));
    auto& h = r.h;
    EXPECT_EQ(h.text(1, 1, 1), "╔");
    EXPECT_EQ(h.text(80, 25, 1), "╝");
    EXPECT_EQ(h.text(1, 13, 1), "║");
    EXPECT_EQ(h.attr(80, 12), 0x0E);
    // Row 1: the presenter line in yellow from column 29, its last word in light red.
    std::string presenter = h.text(29, 1, 27);
    EXPECT_NE(presenter.find("The V.E.X. Makers"), std::string::npos) << presenter;
    EXPECT_EQ(h.attr(29, 1), 0x0E);
    EXPECT_EQ(h.text(48, 1, 7), "Present");
    for (int x = 48; x < 55; ++x) EXPECT_EQ(h.attr(x, 1), 0x0C) << x;
    EXPECT_EQ(h.attr(55, 1), 0x0E);
    // Rows 3 to 10: the logo in light blue with the shading pairs in blue; row 10's words in light red.
    std::set<std::pair<int, int>> shaded;
    for (auto [x, y] : titleShadingPairs()) shaded.insert({x, y});
    struct Word { int x; const char* text; };
    const Word words[3] = {{30, "Voice"}, {46, "Event"}, {58, "eXpress"}};
    for (int y = 3; y <= 10; ++y) {
        Text art = cp(titleLogo()[static_cast<size_t>(y - 3)]);
        for (int x = 15; x <= 70; ++x) {
            Cell c = h.screen().cell(x, y);
            bool inWord = false;
            for (const auto& w : words)
                if (y == 10 && x >= w.x && x < w.x + static_cast<int>(std::string(w.text).size())) inWord = true;
            if (inWord) {
                EXPECT_EQ(c.attr, 0x0C) << x << "," << y;
            } else if (shaded.count({x, y}) || shaded.count({x - 1, y})) {
                EXPECT_EQ(c.ch, shaded.count({x, y}) ? 0xB0 : 0xB1) << x << "," << y;
                EXPECT_EQ(c.attr, 0x01) << x << "," << y;
            } else {
                EXPECT_EQ(c.ch, static_cast<uint8_t>(art[static_cast<size_t>(x - 15)])) << x << "," << y;
                EXPECT_EQ(c.attr, 0x09) << x << "," << y;
            }
        }
    }
    for (const auto& w : words) EXPECT_EQ(h.text(w.x, 10, static_cast<int>(std::string(w.text).size())), w.text);
    for (int y = 12; y <= 14; ++y) {
        EXPECT_EQ(h.text(15, y, 54), std::string(titleBanner()[static_cast<size_t>(y - 12)])) << y;
        EXPECT_EQ(h.attr(15, y), 0x04) << y;
        EXPECT_EQ(h.attr(68, y), 0x04) << y;
    }
    struct Line { int x, y; const char* text; uint8_t attr; } lines[] = {
        {15, 16, "                <<**  Software  **>>                  ", 0x02},
        {20, 20, "* A Home or Business Software Alarm System *", 0x09},
    };
    for (const auto& l : lines) {
        int n = static_cast<int>(std::string(l.text).size());
        EXPECT_EQ(h.text(l.x, l.y, n), l.text) << l.y;
        EXPECT_EQ(h.attr(l.x, l.y), l.attr) << l.y;
        EXPECT_EQ(h.attr(l.x + n - 1, l.y), l.attr) << l.y;
    }
    // The prompt over the version line, in a colour from 0 to 14 on black.
    EXPECT_EQ(h.text(15, 18, 35), "                 Please Press Enter");
    EXPECT_LT(h.attr(32, 18), 0x0F);
    EXPECT_EQ(h.attr(49, 18), h.attr(32, 18));
    // Row 22: the credit from column 21 in light red, naming the makers.
    std::string credit = h.text(21, 22, 59);
    EXPECT_NE(credit.find("The V.E.X. Makers"), std::string::npos) << credit;
    EXPECT_EQ(h.attr(21, 22), 0x0C);
    EXPECT_EQ(h.screen().cursorShape(), CursorShape::hidden);
    // Lasting effects: growing boxes without pauses, the tune state, the key left waiting.
    EXPECT_EQ(h.pf.windows->speed(), 100);
    EXPECT_EQ(h.pf.windows->stepPauseMs(), 0.0);
    EXPECT_EQ(r.a.sound.tune.octave, 2);
    EXPECT_EQ(r.a.sound.tune.defaultLength, 64);
    EXPECT_EQ(r.a.sound.tune.articulation, 8);
    EXPECT_EQ(r.a.sound.tune.tempo, 115);
    EXPECT_TRUE(h.pf.keyboard->keyPressed(0));
    EXPECT_EQ(h.pf.keyboard->readKey(), 'x');
}

// Row 18 holds the date and version in white until the first tune has played; the prompt only
// comes over it after that pass, so a look at the first note is the one that sees it.
TEST(TitleScreen, VersionLineStandsInWhiteAtTheTunesFirstNote) {
    SetupRig r("{wait 6000}x");
    std::string text;
    std::vector<uint8_t> attrs;
    bool seen = false;
    r.h.pf.speaker->addSink(std::make_unique<test::SoundSpy>([&](const SpeakerEvent& e) {
        if (seen || e.kind != SpeakerEvent::Kind::tone) return;
        seen = true;
        text = r.h.text(15, 18, 35);
        for (int x = 15; x < 50; ++x) attrs.push_back(r.h.attr(x, 18));
    }));
    ASSERT_TRUE(r.run(showTitleScreen));
    ASSERT_TRUE(seen);
    EXPECT_EQ(text, "                  04/01/90 VER.1.1 ");
    EXPECT_EQ(attrs, std::vector<uint8_t>(35, 0x0F));
}

// The sounds in order: all the speech first, with its pauses, then the tune three times.
TEST(TitleScreen, SpeechThenThreeTunePassesWithTheirPauses) {
    SetupRig r("{wait 6000}x");
    ASSERT_TRUE(r.run(showTitleScreen));
    auto spoken = r.newPhonemes();
    EXPECT_TRUE(spokenInOrder(spoken, {"P-R-EH-Z-EH-N-T", "TH-UH", "V-EH-K-S", "UH-N-UH-N-S-EE-A-EE-T-OH-R",
                                       "S-OH-F-T-W-EH-R"}));
    // Word by word: the presenter's name and the last word of its line; the logo's "The V.E.X." and
    // the three words of row 10; ANNUNCIATOR and Software; the credit, ending in the makers' name.
    EXPECT_EQ(spoken, test::phonemesOfAll({"TH-UH", "V-EH-K-S", "M-A-EE-K-R-Z", "P-R-EH-Z-EH-N-T",
                                            "TH-UH", "V-EH-K-S",
                                            "V-OH-EE-S", "EE-V-EH-N-T", "EH-K-S-P-R-EH-S",
                                            "UH-N-UH-N-S-EE-A-EE-T-OH-R", "S-OH-F-T-W-EH-R",
                                            "D-EE-Z-I-N-D", "AE-N-D", "B-IH-L-T", "F-OH-R", "Y-OO",
                                            "TH-UH", "V-EH-K-S", "M-A-EE-K-R-Z"}));

    // The silences between the runs of speech: the waits of each step, nothing else.
    const auto& ev = r.h.events();
    std::vector<long> gaps;
    double lastEnd = -1, firstTone = -1;
    for (size_t i = r.eventMark; i < ev.size(); ++i) {
        if (ev[i].kind == SpeakerEvent::Kind::tone) {
            if (firstTone < 0) firstTone = ev[i].ms;
            continue;
        }
        if (ev[i].kind != SpeakerEvent::Kind::samples) continue;
        EXPECT_LT(firstTone, 0) << "speech during the tunes";
        if (lastEnd >= 0 && ev[i].ms - lastEnd > 0.5) gaps.push_back(std::lround(ev[i].ms - lastEnd));
        lastEnd = ev[i].ms + ev[i].durationMs();
    }
    // After "Present" 2000; "The" 100 "V.E.X."; 1000 before the logo words, 30, 30, then 500 and the
    // banner's 100; 100 before "Software"; 1000 + 1000 before the credit; then 100, 200, 200 and 100
    // after each word of the makers' name, the last before the tune.
    EXPECT_EQ(gaps, (std::vector<long>{2000, 100, 1000, 30, 30, 600, 100, 2000, 100, 200, 200, 100, 100}));
    EXPECT_EQ(std::lround(firstTone - lastEnd), 100);

    auto pass = titleTune();
    ASSERT_EQ(pass.size(), 48u);
    std::vector<int> three;
    for (int i = 0; i < 3; ++i) three.insert(three.end(), pass.begin(), pass.end());
    EXPECT_EQ(r.newTones(), three);
}

// Keys typed while the screen is built wait for the tunes, which take one after each note; only a
// key after the third pass ends the screen, and stays for the caller.
TEST(TitleScreen, KeysBeforeAndDuringTheTunesAreLost) {
    struct Case { const char* keys; size_t early; };
    const Case cases[] = {{"{wait 6000}x", 0}, {"{wait 6000}x", 3}, {"{wait 2000}a{wait 1500}b{wait 3000}x", 0}};
    for (const auto& c : cases) {
        SetupRig r(c.keys);
        for (size_t i = 0; i < c.early; ++i) r.h.pf.keyboard->push(Keystroke{static_cast<uint8_t>('1' + i), 0});
        ASSERT_TRUE(r.run(showTitleScreen)) << c.keys;
        EXPECT_EQ(r.newTones().size(), 144u) << c.keys;
        EXPECT_EQ(r.h.pf.keyboard->readKey(), 'x') << c.keys;
        EXPECT_TRUE(r.h.pf.keyboard->bufferEmpty()) << c.keys;
    }
}

TEST(TitleScreen, CtrlCDuringTheTunesEndsTheProgramWithCodeZero) {
    struct Case { const char* keys; size_t notes; };
    const Case cases[] = {{"{ctrl-c}", 1}, {"{wait 4000}{ctrl-c}", 0}};
    for (const auto& c : cases) {
        SetupRig r(c.keys);
        r.h.typist().setEndWhenDone(false);
        int code = -1;
        try {
            showTitleScreen(r.a);
        } catch (const ProgramEnd& end) {
            code = end.code;
        }
        EXPECT_EQ(code, 0) << c.keys;
        auto tones = r.newTones();
        if (c.notes) EXPECT_EQ(tones.size(), c.notes) << c.keys;
        else EXPECT_GT(tones.size(), 96u) << c.keys;  // in the third pass
        EXPECT_LT(tones.size(), 144u) << c.keys;
        EXPECT_EQ(r.h.events().back().kind, SpeakerEvent::Kind::off) << c.keys;
    }
}

// A keyboard that looks at the prompt each time the screen asks whether a key is waiting.
class PromptWatcher final : public Keyboard {
public:
    std::function<void()> onAsk;

protected:
    void pump(bool asking, double) override {
        if (asking && onAsk) onAsk();
    }
};

std::vector<uint8_t> promptColours(int64_t startEpoch, std::vector<uint8_t>* duringTunes = nullptr) {
    test::Harness h("", startEpoch);
    auto watcher = std::make_unique<PromptWatcher>();
    PromptWatcher* w = watcher.get();
    h.pf.keyboard = std::move(watcher);
    Annunciator a(h.pf);
    std::vector<uint8_t> after;
    size_t tones = 0;
    h.pf.speaker->addSink(std::make_unique<test::SoundSpy>([&](const SpeakerEvent& e) {
        if (e.kind == SpeakerEvent::Kind::tone) ++tones;
    }));
    w->onAsk = [&] {
        if (h.text(32, 18, 6) != "Please") return;
        if (tones < 144) {
            if (duringTunes) duringTunes->push_back(h.attr(32, 18));
            return;
        }
        after.push_back(h.attr(32, 18));
        if (after.size() == 300) w->push(Keystroke{13, 28});
    };
    showTitleScreen(a);
    return after;
}

TEST(TitleScreen, PromptIsWhiteThroughTheTunesThenFlickersInRandomColours) {
    std::vector<uint8_t> during;
    auto colours = promptColours(0, &during);
    ASSERT_EQ(colours.size(), 300u);
    EXPECT_FALSE(during.empty());
    for (uint8_t c : during) EXPECT_EQ(c, 0x0F);
    // Still white at the tune's own look after its last note and at the check after the third pass.
    EXPECT_EQ(colours[0], 0x0F);
    EXPECT_EQ(colours[1], 0x0F);
    std::set<uint8_t> seen;
    for (size_t i = 2; i < colours.size(); ++i) {
        EXPECT_LE(colours[i], 14) << int(colours[i]);  // 0 to 14 on black, never blinking
        seen.insert(colours[i]);
    }
    EXPECT_GE(seen.size(), 12u);
    EXPECT_TRUE(seen.count(0));  // black: the prompt vanishes for that moment
    // Seeded from the time of day: the same start gives the same flicker, another start another.
    EXPECT_EQ(promptColours(0), colours);
    int64_t later = 0;
    ASSERT_TRUE(parseStartTime("2024-03-05T09:06:07", later));
    EXPECT_NE(promptColours(later), colours);
}

}  // namespace
}  // namespace vex
