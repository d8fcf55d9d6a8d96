/*
 * Turns a phoneme string into timed one-bit samples for the speaker. speak offers the whole string
 * to the clear voice first; if that declines, walkPhonemes cuts it into names, resolveName maps
 * them to table names, and each name's position selects its recording. phonemeSequence and
 * skippedPhonemes use the same two steps, so they agree with the one-bit path. calibrateSpeech
 * sets the delay and step that speakPhoneme reads.
 */
#include "sound/speech.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "sound/clear_voice.hpp"
#include "state/annunciator.hpp"

namespace vex {
namespace {

// The order is tied to the sample store: position p plays the slot at byte 575 * (p - 1), so "B",
// position 4, starts at 1725.
constexpr std::array<std::string_view, kPhonemeCount> kPhonemeTable = {
    "U", "A", " ", "B", "D", "G", "J", "P", "T", "K", "W", "Y", "R", "L", "M", "N", "S", "V",
    "F", "H", "Z", "AW", "AH", "UH", "AE", "OH", "EH", "OO", "IH", "EE", "WH", "SH", "TZ", "TH", "ZH",
};

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }


// Walks a phoneme string as `speak` reads it, handing each name (pause " " included) to `play`.
template <typename Play>
void walkPhonemes(const Text& text, Play&& play) {
    std::string buffer;
    auto flush = [&] {
        if (!buffer.empty()) play(std::string_view(buffer));
        buffer.clear();
    };
    for (char c : text.substr(0, 255)) {
        if (isLetter(c)) {
            buffer += c;
        } else if (c == ' ') {
            flush();
            play(std::string_view(" "));
        } else {
            // Any other character only ends a name: "T-OO T" gives T, OO, a pause, T.
            flush();
        }
    }
    flush();
}

// Calls play twice for "I", once for a table name and not at all for an unknown one. The views
// passed on point at literals, so phonemeSequence may keep them.
template <typename Play>
void resolveName(std::string_view raw, Play&& play) {
    std::string name = asciiUpper(raw);
    if (name == "I") {
        play(std::string_view("AH"));
        play(std::string_view("EE"));
        return;
    }
    int pos = phonemePosition(name);
    if (pos > 0) play(kPhonemeTable[static_cast<size_t>(pos - 1)]);
}

}  // namespace

int phonemePosition(std::string_view name) {
    for (size_t i = 0; i < kPhonemeTable.size(); ++i)
        if (kPhonemeTable[i] == name) return static_cast<int>(i + 1);
    return 0;
}

std::vector<std::string_view> phonemeSequence(const Text& phonemes) {
    std::vector<std::string_view> out;
    walkPhonemes(phonemes, [&](std::string_view raw) { resolveName(raw, [&](std::string_view n) { out.push_back(n); }); });
    return out;
}

std::vector<std::string> skippedPhonemes(const Text& phonemes) {
    std::vector<std::string> out;
    walkPhonemes(phonemes, [&](std::string_view raw) {
        bool played = false;
        resolveName(raw, [&](std::string_view) { played = true; });
        // Copied, because raw views walkPhonemes' buffer, which is cleared after this call.
        if (!played) out.emplace_back(raw);
    });
    return out;
}

std::vector<uint8_t> slotSamples(const uint8_t* slot, size_t bytes, int bitStep) {
    static constexpr int kOrder[8] = {0, 7, 6, 5, 4, 3, 2, 1};
    // A step of 0 would never end the loop below.
    if (bitStep < 1) bitStep = 1;
    std::vector<uint8_t> out;
    out.reserve(bytes * 8 / static_cast<size_t>(bitStep));
    // Step 8 sends only bit 0 of each byte, 575 samples a slot; step 4 sends bits 0 and 4; step 1
    // sends all eight, 4600 samples.
    for (size_t i = 0; i < bytes; ++i)
        for (int k = 0; k < 8; k += bitStep) out.push_back((slot[i] >> kOrder[k]) & 1);
    return out;
}

void playSamples(Annunciator& a, const uint8_t* slot, size_t bytes, uint16_t bitDelay, uint16_t bitStep) {
    double periodMs = (Speaker::kPortWriteUs + bitDelay * Speaker::kLoopTurnUs) / 1000.0;
    a.speaker.playSamples(slotSamples(slot, bytes, bitStep), periodMs);
}

void speakPhoneme(Annunciator& a, std::string_view name) {
    resolveName(name, [&](std::string_view n) {
        int pos = phonemePosition(n);
        playSamples(a, sampleStore() + kSlotBytes * static_cast<size_t>(pos - 1), kSlotBytes, a.speech.bitDelay,
                    a.speech.bitStep);
    });
}

void speak(Annunciator& a, const Text& phonemes) {
    if (speakClearWord(a, phonemes)) return;
    walkPhonemes(phonemes, [&](std::string_view name) { speakPhoneme(a, name); });
}

// Lengthens speech until five pauses last at least 11 ticks, starting from the fastest setting. A
// round that measures 4 ticks raises the delay from 1 to 8.
void calibrateSpeech(Annunciator& a) {
    SpeechTiming& t = a.speech;
    t.bitStep = 8;
    t.bitDelay = 1;
    for (;;) {
        uint32_t before = a.clock.ticks();
        for (int i = 0; i < 5; ++i) speakPhoneme(a, " ");
        uint16_t measured = static_cast<uint16_t>(a.clock.ticks() - before);
        if (measured >= 11) return;
        t.bitDelay = static_cast<uint16_t>(t.bitDelay + (11 - measured));
        // A long delay is traded for more samples per byte: at delay 10 and step 8, the step
        // becomes 4 and the delay starts again at 1. At step 1 only the delay still grows.
        if (t.bitDelay > 8 && t.bitStep > 1) {
            int shift = t.bitDelay / 8;
            t.bitStep = static_cast<uint16_t>(shift >= 4 ? 1 : std::max(1, t.bitStep >> shift));
            t.bitDelay = 1;
        }
    }
}

}  // namespace vex
