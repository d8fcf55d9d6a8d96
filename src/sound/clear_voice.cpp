#include "sound/clear_voice.hpp"

#include "state/annunciator.hpp"

namespace vex {
namespace {

constexpr int kLegendPauseMs = 200;  // the comma in "three, Boiler Room Temp"

// Each string exactly as its caller speaks it (letters and separators decide the one-bit phonemes).
// "errer" is a spelling the engine says more plainly than "error" (which the recogniser hears as "enter").
const std::vector<ClearWord> kVocabulary = {
    {"Wh-UH-N", "one"}, {"T-OO", "two"}, {"Th-R-EE", "three"}, {"F-OH-R", "four"}, {"F-ah-EE-V", "five"},
    {"S-IH-K-S", "six"}, {"S-EH-V-EH-N", "seven"}, {"A-EE-T", "eight"},
    {"P-UH-L-EE-Z", "please"}, {"EH-N-T-R", "enter"}, {"L-EH-J-IH-N", "legend"}, {"N-AH-W", "now"},
    {"n-eh-k-s-t", "next"}, {"L-eh-S-T", "last"}, {"B-UH-T", "but"}, {"N-AH-T", "not"}, {"L-EE-S-T", "least"},
    {"D-IH-S-K", "disk"}, {"EH-R-oh-R", "errer"}, {"P-R-IH-N-T-R", "printer"}, {"V-OH-EE-S", "voice"},
    {"AH-N", "on"}, {"UH-F", "off"}, {"R-EE-S-EH-T", "reset"}, {"l-i-ee-n", "line"}, {"eh-ee", "A"},
    {"b-ee", "B"}, {"V-R-S-IH-N", "version"}, {"P-OH-EE-N-T", "point"},
    {"UH-N-UH-N-S-EE-A-EE-T-OH-R", "annunciator"}, {"d-eh-m-m-oh", "demo"},
    {"s-ih-m-y-oo-l-a-ee-s-ih-n", "simulation"}, {"TH-UH", "the"}, {"V-EH-K-S", "vex"},
    {"S-OH-F-T-W-EH-R", "software"},
    // The title screen's credits.
    {"M-A-EE-K-R-Z", "makers"}, {"P-R-EH-Z-EH-N-T", "present"}, {"EE-V-EH-N-T", "event"},
    {"EH-K-S-P-R-EH-S", "express"}, {"D-EE-Z-I-N-D", "designed"}, {"AE-N-D", "and"}, {"B-IH-L-T", "built"},
    {"Y-OO", "you"},
};

ClearVoice::Pcm synthesised(SpeechEngine& engine, const std::string& text) {
    auto pcm = engine.say(text);
    if (pcm.empty()) return nullptr;
    return std::make_shared<const std::vector<int16_t>>(std::move(pcm));
}

// Code page 437 bytes that are text to be read: ASCII's printable ones, the accented letters, the
// Greek and the few signs that have a spoken name (° ± ² ½ ¼).
bool speakable(uint8_t b) {
    if (b >= 0x20 && b < 0x7f) return true;
    if (b >= 0x80 && b <= 0xad) return true;
    if (b >= 0xe0 && b <= 0xef) return true;
    return b == 0xf1 || b == 0xf8 || b == 0xfd;
}

}  // namespace

const std::vector<ClearWord>& clearVocabulary() { return kVocabulary; }

std::string_view clearWordText(const Text& phonemes) {
    for (const auto& w : kVocabulary)
        if (w.phonemes == phonemes) return w.text;
    return {};
}

std::string legendSpeechText(const Text& legend) {
    std::string out;
    bool blank = true;  // no blank at the start, none doubled
    for (char c : legend.substr(0, kLegendLength)) {
        auto b = static_cast<uint8_t>(c);
        if (!speakable(b) || b == ' ') {
            if (!blank) out += ' ';
            blank = true;
            continue;
        }
        out += b < 0x80 ? std::string(1, c) : std::string(cp437Glyph(b));
        blank = false;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

void startClearVoice(Annunciator& a) {
    SpeechEngine* engine = a.pf.speechEngine;
    if (!engine) return;
    auto voice = std::make_shared<ClearVoice>();
    voice->speakLegend = a.pf.speakLegend;
    for (const auto& w : kVocabulary)
        if (auto pcm = synthesised(*engine, std::string(w.text))) voice->words.emplace(Text(w.phonemes), pcm);
    a.clearVoice = std::move(voice);
}

void prepareLegendSpeech(Annunciator& a) {
    if (!a.clearVoice || !a.clearVoice->speakLegend || !a.pf.speechEngine) return;
    for (int i = 1; i <= 8; ++i) {
        const Text& legend = a.point(i).legend;
        if (a.clearVoice->legends.count(legend)) continue;
        a.clearVoice->legends.emplace(legend, synthesised(*a.pf.speechEngine, legendSpeechText(legend)));
    }
}

bool speakClearWord(Annunciator& a, const Text& phonemes) {
    if (!a.clearVoice) return false;
    auto it = a.clearVoice->words.find(phonemes);
    if (it == a.clearVoice->words.end()) return false;
    a.speaker.playPcm(it->second);
    return true;
}

bool speakLegend(Annunciator& a, const Text& legend) {
    if (!a.clearVoice || !a.clearVoice->speakLegend) return false;
    auto it = a.clearVoice->legends.find(legend);
    if (it == a.clearVoice->legends.end() && a.pf.speechEngine)  // a legend changed since they were loaded
        it = a.clearVoice->legends.emplace(legend, synthesised(*a.pf.speechEngine, legendSpeechText(legend))).first;
    if (it == a.clearVoice->legends.end() || !it->second) return false;
    a.clock.delay(kLegendPauseMs);
    a.speaker.playPcm(it->second);
    return true;
}

}  // namespace vex
