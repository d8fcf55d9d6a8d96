#pragma once
// Phoneme speech: one-bit recordings switched through the speaker's data bit in a timed loop.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.hpp"

namespace vex {

struct Sound;

constexpr int kPhonemeCount = 35;
constexpr size_t kSlotBytes = 575;
constexpr int kPausePosition = 3;

// Position 1..35 of a phoneme name (already upper case), 0 when not in the table.
int phonemePosition(std::string_view name);
// The 35 slots of 575 bytes, slot k at byte 575 k.
const uint8_t* sampleStore();

// The names `speak` would play for a string, in order ("I" already turned into AH EE; names not in
// the table left out). For checks and tools.
std::vector<std::string_view> phonemeSequence(const Text& phonemes);
// The names of a string that are not in the table and so stay silent, as written, in order.
std::vector<std::string> skippedPhonemes(const Text& phonemes);

// The samples one slot sends at a bitStep, in the store's bit order: bit 0, then 7 down to 1.
std::vector<uint8_t> slotSamples(const uint8_t* slot, size_t bytes, int bitStep);

void speak(Sound& sound, const Text& phonemes);
void speakPhoneme(Sound& sound, std::string_view name);
void playSamples(Sound& sound, const uint8_t* slot, size_t bytes, uint16_t bitDelay, uint16_t bitStep);
void calibrateSpeech(Sound& sound);

}  // namespace vex
