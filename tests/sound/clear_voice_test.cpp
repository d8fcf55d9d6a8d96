#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "control/run.hpp"
#include "platform/program_end.hpp"
#include "monitor/alarm_loop.hpp"
#include "setup/legends.hpp"
#include "sound/clear_voice.hpp"
#include "sound/speech.hpp"
#include "state/clear_voice_start.hpp"
#include "support/harness.hpp"

namespace vex {
namespace {

using test::Harness;
using Kind = SpeakerEvent::Kind;

SpeechEngine& engine() {
    const auto e = SpeechEngine::start();
    if (!e) throw std::runtime_error("libespeak-ng does not start (make deps installs it): " + e.error());
    return **e;
}

// A harness whose platform has the clear voice (or not), as VEX_VOICE sets it.
struct Voiced {
    explicit Voiced(bool clear, const std::string& keys = "", bool legend = false) : h(keys) {
        if (clear) h.pf.speechEngine = &engine();
        h.pf.speakLegend = legend;
    }
    Harness h;
};

bool speech(const SpeakerEvent& e) { return e.kind == Kind::samples || e.kind == Kind::pcm; }

// The run with its speech taken out: every tone and off at its time less the speech before it, and
// each stretch of speech (phonemes or words back to back) as one mark at that reduced time. Two
// voices that speak at the same moments with the same pauses give the same timeline.
struct Mark {
    char what;  // 't' tone, 'o' off, 's' speech
    int hz;
    double ms;
    bool clear;  // a speech mark: played as recorded words
    bool silent = true;  // a speech mark of pauses only (the calibration's)
    bool operator==(const Mark& o) const {
        return what == o.what && hz == o.hz && std::abs(ms - o.ms) < 1e-6;
    }
};
std::vector<Mark> timeline(const std::vector<SpeakerEvent>& events) {
    std::vector<Mark> out;
    double spoken = 0, runEnd = -1;
    for (const auto& e : events) {
        if (speech(e)) {
            if (out.empty() || out.back().what != 's' || std::abs(e.ms - runEnd) > 1e-6)
                out.push_back({'s', 0, e.ms - spoken, false});
            if (e.kind == Kind::pcm) out.back().clear = true;
            if (e.kind == Kind::pcm || std::count(e.bits->begin(), e.bits->end(), 1) > 0) out.back().silent = false;
            spoken += e.durationMs();
            runEnd = e.ms + e.durationMs();
            continue;
        }
        out.push_back({e.kind == Kind::tone ? 't' : 'o', e.hz, e.ms - spoken, false});
    }
    return out;
}

std::string describe(const Mark& m) {
    return std::string(1, m.what) + (m.hz ? std::to_string(m.hz) : "") + "@" + std::to_string(m.ms);
}

TEST(ClearVoice, EveryWordOfTheVocabularyPlaysAsOneRecordedRunWhereTheOneBitWordStarts) {
    ASSERT_GE(clearVocabulary().size(), 35u);
    for (const auto& w : clearVocabulary()) {
        Voiced onebit(false), clear(true);
        for (Voiced* v : {&onebit, &clear}) {
            startClearVoice(*v->h.a);
            v->h.a->clock.spend(7);
            v->h.a->speaker.tone(800);  // a tone sounding before the word sounds again after it
            speak(v->h.a->sound, Text(w.phonemes));
        }
        const auto& one = onebit.h.events();
        const auto& ev = clear.h.events();
        ASSERT_GE(one.size(), 3u) << w.phonemes;
        EXPECT_EQ(one[1].kind, Kind::samples) << w.phonemes;
        ASSERT_EQ(ev.size(), 3u) << w.phonemes;
        EXPECT_EQ(ev[1].kind, Kind::pcm) << w.phonemes;
        EXPECT_DOUBLE_EQ(ev[1].ms, one[1].ms) << w.phonemes;
        // Words take their own time: a fifth of a second to a second and a half, all of it played.
        EXPECT_GT(ev[1].durationMs(), 150.0) << w.phonemes;
        EXPECT_LT(ev[1].durationMs(), 1500.0) << w.phonemes;
        EXPECT_DOUBLE_EQ(clear.h.now(), ev[1].ms + ev[1].durationMs()) << w.phonemes;
        EXPECT_EQ(ev[2].kind, Kind::tone);
        EXPECT_EQ(ev[2].hz, 800);
        EXPECT_DOUBLE_EQ(ev[2].ms, clear.h.now());
    }
}

TEST(ClearVoice, AStringThatIsNoWordStaysOneBit) {
    for (const char* s : {"Th-R-QQ", "th-r-ee", "Th-R-EE ", "AH", "S.H3SH"}) {
        Voiced onebit(false), clear(true);
        for (Voiced* v : {&onebit, &clear}) {
            startClearVoice(*v->h.a);
            speak(v->h.a->sound, s);
        }
        EXPECT_EQ(clearWordText(s), "") << s;
        ASSERT_EQ(clear.h.events().size(), onebit.h.events().size()) << s;
        for (const auto& e : clear.h.events()) EXPECT_EQ(e.kind, Kind::samples) << s;
    }
}

// Whole flows, spoken by both voices: the same sounds at the same moments of the speech-free
// timeline, every word of the one-bit run a recorded word in the clear run (the calibration's
// silent pauses stay one-bit in both).
TEST(ClearVoice, WholeFlowsSpeakAtTheOneBitMomentsWithTheSamePauses) {
    struct Flow {
        const char* name;
        std::string keys;
        std::function<void(Annunciator&)> run;
    };
    const Flow flows[] = {
        {"MENU: start-up, title screen, set-up menu, the exit screen", "{wait 6000}{enter}qnN",
         [](Annunciator& a) { runProgram(a.pf, {"MENU"}); }},
        {"DEMO: an alarm spoken, acknowledged, reset, the voice off and on",
         "{enter}{enter}{enter}3{wait 3000}a{wait 2000}3{wait 3000}r{wait 500}v{wait 500}v{wait 500}q",
         [](Annunciator& a) { runProgram(a.pf, {"DEMO"}); }},
        {"the legend editor's requests", "{enter}{enter}{enter}{enter}{enter}{enter}{enter}{enter}",
         [](Annunciator& a) {
             startClearVoice(a);
             editLegends(a);
         }},
        {"line errors on both channels", "",
         [](Annunciator& a) {
             startClearVoice(a);
             a.settings.voiceOn = 1;
             a.lineErrorArmedA = a.lineErrorArmedB = 1;
             showLineInputError(a, true, true);
         }},
    };
    for (const auto& f : flows) {
        std::vector<Mark> marks[2];
        for (int clear = 0; clear < 2; ++clear) {
            Voiced v(clear == 1, f.keys);
            v.h.typist().setEndWhenDone(true);
            try {
                f.run(*v.h.a);
            } catch (const ProgramEnd&) {
                // a used-up script ends a flow that is driven alone
            }
            marks[clear] = timeline(v.h.events());
        }
        const auto& one = marks[0];
        const auto& clear = marks[1];
        ASSERT_EQ(one.size(), clear.size()) << f.name;
        size_t words = 0;
        for (size_t i = 0; i < one.size(); ++i) {
            ASSERT_TRUE(one[i] == clear[i]) << f.name << ": mark " << i << " " << describe(one[i]) << " against "
                                            << describe(clear[i]);
            if (one[i].what == 's') words += clear[i].clear;
        }
        EXPECT_GT(words, 0u) << f.name;
        // Every stretch of speech but the calibration's silent pauses is recorded words.
        for (size_t i = 0; i < clear.size(); ++i) {
            if (clear[i].what != 's') continue;
            EXPECT_TRUE(clear[i].clear || clear[i].silent) << f.name << ": one-bit speech at mark " << i;
        }
    }
}

TEST(ClearVoice, LegendTextIsItsPrintableCharactersAsPlainWords) {
    struct Case { Text legend; std::string text; } cases[] = {
        {"Boiler Room Temp", "Boiler Room Temp"},
        {"  Sump   Pump  ", "Sump Pump"},
        {"\x1b[2J\x07PUMP\r\nX", "[2J PUMP X"},                 // control bytes are blanks
        {"<speak>Hi there</speak>", "<speak>Hi there</s"},      // the first 18 characters, markup as it is
        {"[[h@l'oU]] Door", "[[h@l'oU]] Door"},
        {cp("Caf\xc3\xa9 \xe2\x95\x90\xe2\x95\x90 Freezer"), "Caf\xc3\xa9 Freezer"},  // a box character is a blank
        {cp("20\xc2\xb0 Room"), "20\xc2\xb0 Room"},
        {"\x01\x02\x03", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(legendSpeechText(c.legend), c.text) << c.legend;
}

// Markup in a legend is read, not obeyed: as SSML this one is a nine-second silence.
TEST(ClearVoice, AHostileLegendIsSpokenAsPlainWords) {
    Voiced v(true, "", true);
    startClearVoice(*v.h.a);
    const Text hostile = "<break time='9s'/>";
    ASSERT_EQ(hostile.size(), kLegendLength);
    for (const Text& legend : {hostile, Text("\x1b]0;x\x07<audio src=x>")}) {
        v.h.events().clear();
        ASSERT_TRUE(speakLegend(v.h.a->sound, legend)) << legend;
        ASSERT_EQ(v.h.events().size(), 1u);
        const SpeakerEvent& e = v.h.events().front();
        EXPECT_EQ(e.kind, Kind::pcm);
        EXPECT_GT(e.durationMs(), 500.0) << legend;   // words were spoken
        EXPECT_LT(e.durationMs(), 5000.0) << legend;  // and no pause was obeyed
    }
}

TEST(ClearVoice, TheLegendFollowsThePointsNumberOnceInEveryAlarmPainting) {
    for (bool legendOn : {false, true}) {
        Voiced v(true, "", legendOn);
        Annunciator& a = *v.h.a;
        startClearVoice(a);
        a.settings.voiceOn = 1;
        a.point(3).legend = "Boiler Room Temp";
        prepareLegendSpeech(a);
        const double begin = v.h.now();
        speak(a.sound, a.point(3).numberWord);
        bool spoken = speakLegend(a.sound, a.point(3).legend);
        EXPECT_EQ(spoken, legendOn);
        std::vector<SpeakerEvent> words;
        for (const auto& e : v.h.events())
            if (e.kind == Kind::pcm) words.push_back(e);
        ASSERT_EQ(words.size(), legendOn ? 2u : 1u);
        EXPECT_DOUBLE_EQ(words[0].ms, begin);
        if (legendOn) {
            EXPECT_DOUBLE_EQ(words[1].ms, words[0].ms + words[0].durationMs() + 200);  // "three, Boiler Room Temp"
            EXPECT_GT(words[1].durationMs(), words[0].durationMs());
        }
    }
}

}  // namespace
}  // namespace vex
