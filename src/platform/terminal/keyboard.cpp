/*
 * Serves two readers from one keystroke buffer. The console calls split an extended key into a 0
 * and its scan code, while the BIOS pair sees whole keystrokes and ignores a held scan code. An
 * empty buffer is filled through the backend's pump(), and the console calls run the ask hook
 * before that. readLine edits a line on top of readKey.
 */
#include "platform/terminal/keyboard.hpp"

#include "platform/terminal/screen.hpp"

namespace vex {

bool Keyboard::keyPressed(double waitMs) {
    if (heldScan_ >= 0) return true;
    if (buffer_.empty()) {
        if (askHook_) askHook_();
        pump(true, waitMs);
    }
    return !buffer_.empty();
}

uint8_t Keyboard::readKey() {
    if (heldScan_ >= 0) {
        auto s = static_cast<uint8_t>(heldScan_);
        heldScan_ = -1;
        return s;
    }
    // Once per request, not once per 20 ms turn of the wait below.
    if (buffer_.empty() && askHook_) askHook_();
    while (buffer_.empty()) pump(true, 20.0);
    Keystroke k = buffer_.front();
    buffer_.pop_front();
    // Up arrow (0, 72) returns 0 now and 72 on the next call; -1 marks nothing held.
    if (k.ch == 0) heldScan_ = k.scan;
    return k.ch;
}

bool Keyboard::biosKeyWaiting() {
    if (buffer_.empty()) pump(false, 0.0);
    return !buffer_.empty();
}

void Keyboard::biosTakeKey() {
    if (!buffer_.empty()) buffer_.pop_front();
}

Text Keyboard::readLine(Screen& screen, int maxLength, int echoLength) {
    Text line;
    auto rubOut = [&] {
        // Removed before the test: with echoLength 3, dropping the fourth character leaves 3 and
        // touches nothing, dropping the third leaves 2 and blanks its cell.
        line.pop_back();
        // A character past the echoed ones was never shown: nothing to rub out on the screen.
        if (static_cast<int>(line.size()) >= echoLength) return;
        int x = screen.whereX(), y = screen.whereY();
        if (x > 1) {
            screen.gotoXY(x - 1, y);
            screen.write(" ");
            screen.gotoXY(x - 1, y);
        }
    };
    for (;;) {
        uint8_t c = readKey();
        if (c == 0) {  // extended keys have no place in a line
            // Takes the held scan code, which would otherwise be read as a typed character.
            readKey();
            continue;
        }
        if (c == key::enter) break;
        if (c == key::backspace || c == 127) {
            if (!line.empty()) rubOut();
            continue;
        }
        if (c == key::escape) {
            while (!line.empty()) rubOut();
            continue;
        }
        if (c < 32 || static_cast<int>(line.size()) >= maxLength) continue;
        line += static_cast<char>(c);
        if (static_cast<int>(line.size()) <= echoLength) screen.write(Text(1, static_cast<char>(c)));
    }
    screen.writeLn();
    return line;
}

}  // namespace vex
