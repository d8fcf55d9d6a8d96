#pragma once
// The clear voice (VEX_VOICE=clear): every word of the vocabulary, and with VEX_SPEAK_LEGEND the
// points' legends, spoken by libespeak-ng at full resolution in place of the one-bit recordings.
// The words are synthesised once at start; speech keeps its moments, pauses and pace.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.hpp"

namespace vex {

struct Annunciator;

// A phoneme string the program speaks and the English the engine is given for it.
struct ClearWord {
    std::string_view phonemes;
    std::string_view text;
};
// Every phoneme string the program speaks, each once.
const std::vector<ClearWord>& clearVocabulary();
// The English of a phoneme string, empty when it is not a word of the vocabulary (it stays one-bit).
std::string_view clearWordText(const Text& phonemes);

// What the engine is given for a legend: its first 18 characters as UTF-8, each byte that is not
// printable text (a control byte, a box or shade character) a blank, blanks run together.
std::string legendSpeechText(const Text& legend);

struct ClearVoice {
    using Pcm = std::shared_ptr<const std::vector<int16_t>>;
    std::map<Text, Pcm, std::less<>> words;    // by phoneme string
    std::map<Text, Pcm, std::less<>> legends;  // by legend
    bool speakLegend = false;
};

// With the platform's engine, synthesises the vocabulary into a.clearVoice; without one, nothing
// (the one-bit voice speaks).
void startClearVoice(Annunciator& a);
// Synthesises the eight legends now loaded, so an alarm painting does not wait for the engine.
void prepareLegendSpeech(Annunciator& a);
// Speaks a word of the vocabulary with the clear voice; false (nothing played) for any other string
// or with the one-bit voice.
bool speakClearWord(Annunciator& a, const Text& phonemes);
// Speaks a legend as words (VEX_SPEAK_LEGEND=on with the clear voice); false when it is not spoken.
bool speakLegend(Annunciator& a, const Text& legend);

}  // namespace vex
