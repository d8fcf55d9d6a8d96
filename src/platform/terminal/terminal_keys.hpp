#pragma once
// Terminal input to PC keystrokes: control bytes, UTF-8 text converted to CP437, and the escape
// sequences of xterm, VT220, rxvt and the Linux console for the cursor, editing and function keys.
// Pure: the terminal keyboard feeds it the bytes it reads, tests feed it byte strings.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/keyboard.hpp"

namespace vex {

class KeyDecoder {
public:
    // How long a lone ESC waits for the rest of a sequence before it counts as the Escape key.
    static constexpr double kEscapeWaitMs = 25.0;

    // Decodes `bytes`, appending whole keystrokes to `out`. A sequence cut off at the end is kept
    // until the next feed or `expire`.
    void feed(std::string_view bytes, std::vector<Keystroke>& out);
    // True while a cut-off escape or UTF-8 sequence waits for more bytes.
    bool pending() const { return !pending_.empty(); }
    // Nothing more came in time: a waiting ESC is the Escape key and what followed it is typed as is;
    // a cut-off UTF-8 character is dropped.
    void expire(std::vector<Keystroke>& out);

    // The CP437 byte of a typed Unicode character; 0 when it has none a key can give.
    static uint8_t cp437FromCodePoint(char32_t c);

private:
    // Decodes from `pos`; returns how many bytes were used, or 0 when the sequence is cut off.
    size_t decodeOne(std::string_view in, size_t pos, std::vector<Keystroke>& out);

    std::string pending_;
};

class Clock;

// The keyboard of a terminal: reads `fd` (raw mode, set up by the renderer) without ever blocking,
// decodes with a KeyDecoder, and waits for input through `clock`. A stop signal ends the run from
// here as from the clock.
std::unique_ptr<Keyboard> makeTerminalKeyboard(Clock& clock, int fd);

}  // namespace vex
