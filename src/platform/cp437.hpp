#pragma once
// Texts inside the program are code page 437 byte strings; source literals are UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

namespace vex {

using Text = std::string;  // CP437 bytes

// UTF-8 glyph of a CP437 byte (0-255), as the screen shows it.
std::string_view cp437Glyph(uint8_t byte);
// Unicode code point of a CP437 byte.
char32_t cp437CodePoint(uint8_t byte);
// Converts a UTF-8 string to CP437; characters without a CP437 glyph become '?'.
Text cp(std::string_view utf8);
// Converts CP437 bytes to UTF-8, every byte as its glyph (no control characters).
std::string toUtf8(const Text& text);
// Outside text (a setting's value, a path) made safe for a message on a terminal: printable ASCII
// stays; a backslash becomes two and every other byte \xHH, so no escape sequence reaches the terminal.
std::string escapedForMessage(std::string_view bytes);
// ASCII letters a-z made capitals, every other byte as it is (DOS names, phoneme names, mode words).
std::string asciiUpper(std::string_view bytes);

// A point's legend: at most this many characters on the board, in LEGEND.DAT and in a record.
constexpr size_t kLegendLength = 18;

}  // namespace vex
