#include <gtest/gtest.h>

#include <cmath>

#include "platform/program_end.hpp"
#include "sound/music.hpp"
#include "support/harness.hpp"

namespace vex {
namespace {

using test::Harness;
using Kind = SpeakerEvent::Kind;

// A tune as (frequency, sounding ms, silent ms) notes.
struct Note {
    int hz;
    double on, off;
    bool operator==(const Note&) const = default;
};

std::vector<Note> notes(Harness& h, double end) {
    std::vector<Note> out;
    const auto& ev = h.events();
    for (size_t i = 0; i < ev.size(); ++i) {
        if (ev[i].kind != Kind::tone) continue;
        double next = i + 1 < ev.size() ? ev[i + 1].ms : end;
        double offEnd = next;
        if (i + 1 < ev.size() && ev[i + 1].kind == Kind::off) offEnd = i + 2 < ev.size() ? ev[i + 2].ms : end;
        out.push_back({ev[i].hz, next - ev[i].ms, offEnd - next});
    }
    return out;
}

std::vector<Note> playFresh(const char* music) {
    Harness h;
    playTune(h.a->sound, music);
    return notes(h, h.now());
}

TEST(Music, NoteTableFollowsTheEqualTemperedRule) {
    Harness h;
    const auto& t = h.a->sound.noteTable;
    static const int semitoneOfLetter[7] = {0, 2, 3, 5, 7, 8, 10};  // A B C D E F G above the row's A
    for (int r = 0; r < 8; ++r)
        for (int j = 1; j <= 7; ++j) {
            int n = 12 * r + semitoneOfLetter[j - 1];
            EXPECT_EQ(t[7 * r + j], std::lround(27.5 * std::pow(2.0, n / 12.0))) << r << "," << j;
            EXPECT_EQ(t[7 * r + j + 60], std::lround(27.5 * std::pow(2.0, (n + 1) / 12.0))) << r << "," << j;
        }
    EXPECT_EQ(t[1], 28);
    EXPECT_EQ(t[116], 6645);
    for (int e : {57, 58, 59, 60, 117, 118, 119, 120}) EXPECT_EQ(t[e], 0);
    // Row 3 as the reference table gives it.
    EXPECT_EQ(std::vector<int>(t.begin() + 22, t.begin() + 29), (std::vector<int>{220, 247, 262, 294, 330, 349, 392}));
    EXPECT_EQ(std::vector<int>(t.begin() + 82, t.begin() + 89), (std::vector<int>{233, 262, 277, 311, 349, 370, 415}));
}

TEST(Music, NoteLengthsArticulationAndDots) {
    struct Case { const char* music; std::vector<Note> expected; } cases[] = {
        {"C", {{262, 438, 62}}},
        {"MSC", {{262, 375, 125}}},
        {"MLC", {{262, 500, 0}}},
        {"C.", {{262, 656, 94}}},
        {"C-", {{262, 438, 62}}},
        {"B#", {{523, 438, 62}}},
        {"E#", {{349, 438, 62}}},
        {"D-", {{277, 438, 62}}},
        {"C100", {{262, 18, 2}}},   // a 1/100 note: 20 ms
        {"MXC", {{262, 438, 62}}},  // MX changes nothing and skips the X
        {"O9A", {{440, 438, 62}}},  // octave 3: its A is row 4's
        {"L0C", {{262, 438, 62}}},
        {"L65C", {{262, 438, 62}}},
        {"T31C", {{262, 438, 62}}},
        {"T256C", {{262, 438, 62}}},
        {"t60c2", {{262, 1750, 250}}},
        {"C0", {}},                 // a note of length 0 plays nothing
        {"C99999999999999", {}},    // nor one too large to hold
        {"M", {}},
        {"o7a", {}},                // an entry never filled: silence
    };
    for (const auto& c : cases) EXPECT_EQ(playFresh(c.music), c.expected) << c.music;
}

TEST(Music, PausesRoundDownTheirOwnWay) {
    for (const char* music : {"P4", "P", "p0", "P65"}) {
        Harness h;
        playTune(h.a->sound, music);
        EXPECT_DOUBLE_EQ(h.now(), 480.0) << music;
    }
    Harness h;
    playTune(h.a->sound, "P4.");
    EXPECT_DOUBLE_EQ(h.now(), 60.0 * 12);
}

std::string dotted(const char* head, int dots, const char* tail = "") {
    return head + std::string(static_cast<size_t>(dots), '.') + tail;
}

// Many dots: the length stays exact while it can be played (up to 65535 ms) and past that the note
// or pause is dropped whole; no count of dots overflows or wraps to a wrong length.
TEST(Music, ManyDotsNeverOverflowOrWrap) {
    struct Case { std::string music; std::vector<Note> expected; double totalMs; } cases[] = {
        {dotted("C", 10), {{262, 25224, 3603}}, 28827},
        {dotted("C", 12), {{262, 56753, 8108}}, 64861},  // the longest that plays
        {dotted("C", 13), {}, 0},
        {dotted("C", 38, "D"), {{294, 438, 62}}, 500},    // wrapped to a wrong length before
        {dotted("C", 91, "D"), {{294, 438, 62}}, 500},    // overflowed before
        {dotted("C", 253, "D"), {{294, 438, 62}}, 500},  // 255 characters, all read
        {dotted("C1", 200), {}, 0},
        {dotted("P4", 12), {}, 64860},
        {dotted("P4", 13), {}, 0},
        {dotted("P", 250, "D"), {{294, 438, 62}}, 500},
    };
    for (const auto& c : cases) {
        Harness h;
        playTune(h.a->sound, c.music);
        EXPECT_EQ(notes(h, h.now()), c.expected) << c.music.size() << " characters: " << c.music.substr(0, 4);
        EXPECT_DOUBLE_EQ(h.now(), c.totalMs) << c.music.substr(0, 4);
        EXPECT_FALSE(h.a->speaker.sounding());
    }
}

TEST(Music, ErrorTuneAndSettingsThatLastBetweenCalls) {
    Harness h;
    errorTune(h.a->sound);
    auto played = notes(h, h.now());
    std::vector<int> hz;
    for (const auto& n : played) {
        hz.push_back(n.hz);
        EXPECT_EQ(n.on, 31);
        EXPECT_EQ(n.off, 0);
    }
    EXPECT_EQ(hz, (std::vector<int>{330, 220, 165, 330, 220, 165, 349, 220, 165, 294, 220, 165, 330, 262, 147, 349,
                                    233, 220}));
    EXPECT_EQ(h.a->sound.tune.octave, 2);
    EXPECT_EQ(h.a->sound.tune.defaultLength, 64);
    EXPECT_EQ(h.a->sound.tune.tempo, 120);
    EXPECT_EQ(h.a->sound.tune.articulation, 8);
    h.events().clear();
    double t0 = h.now();
    playTune(h.a->sound, "C");
    auto c = notes(h, h.now());
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].hz, 131);
    EXPECT_DOUBLE_EQ(h.now() - t0, 31);
    EXPECT_EQ(h.events().back().kind, Kind::off);
}

TEST(Music, CtrlCEndsTheProgramOtherKeysAreSwallowed) {
    Harness h("x");
    playTune(h.a->sound, "CD");
    EXPECT_FALSE(h.a->keyboard.keyPressed(0));  // consumed after the first note
    Harness c("{ctrl-c}");
    int code = -1;
    try {
        playTune(c.a->sound, "CDE");
    } catch (const ProgramEnd& end) {
        code = end.code;
        EXPECT_EQ(end.message, "");
    }
    EXPECT_EQ(code, 0);  // the program ends, with exit code 0
    EXPECT_EQ(test::tonesOnly(c.events()).size(), 1u);
    EXPECT_FALSE(c.a->speaker.sounding());
}

}  // namespace
}  // namespace vex
