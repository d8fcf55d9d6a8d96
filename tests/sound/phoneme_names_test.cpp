#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sound/speech.hpp"

namespace vex {
namespace {

// The names the player leaves silent, as the string writes them, so a tool can warn of a slip.
TEST(PhonemeNames, SkippedNamesAreTheOnesThePlayerLeavesSilent) {
    using V = std::vector<std::string>;
    struct Case {
        const char* phonemes;
        V skipped;
    } cases[] = {
        {"Th-R-EE", {}},
        {"Th-R-QQ", {"QQ"}},
        {"ai-IA-nt", {"ai", "IA", "nt"}},  // written case kept; two letters not in the table
        {"i-I", {}},                       // "I" is spoken as AH EE
        {"ABC X.EE", {"ABC", "X"}},        // three letters; a single letter not in the table
        {"  --  ", {}},                    // pauses and separators only
        {"", {}},
        {"S3Q4SH", {"Q"}},                 // digits separate names
    };
    for (const auto& c : cases) EXPECT_EQ(skippedPhonemes(c.phonemes), c.skipped) << '"' << c.phonemes << '"';
}

TEST(PhonemeNames, OnlyTheFirst255CharactersAreRead) {
    std::string s(254, '-');
    s += "QQ";  // "Q" at 255 is read, the second Q is past the end
    EXPECT_EQ(skippedPhonemes(s), std::vector<std::string>{"Q"});
}

}  // namespace
}  // namespace vex
