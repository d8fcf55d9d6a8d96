#pragma once
// PC keyboard as the system sees it: a BIOS buffer of keystrokes (character, scan code) and the
// console's reader on top, which hands an extended key over as 0 and then holds back its scan code.
#include <cstdint>
#include <deque>
#include <functional>

#include "platform/cp437.hpp"

namespace vex {

class Clock;
class Screen;

namespace key {
enum : uint8_t {
    ctrlC = 3, backspace = 8, enter = 13, escape = 27,
    scanHome = 71, scanUp = 72, scanPgUp = 73, scanLeft = 75, scanRight = 77, scanEnd = 79,
    scanDown = 80, scanPgDn = 81, scanIns = 82, scanDel = 83, scanF1 = 59, scanF10 = 68,
};
}

struct Keystroke {
    uint8_t ch = 0;    // 0 for an extended key
    uint8_t scan = 0;  // scan code, read back only for extended keys
};

class Keyboard {
public:
    virtual ~Keyboard() = default;

    // Console key-waiting test. Sees a held-back scan code; when nothing is waiting it waits up to
    // 1 ms (or `waitMs`) for a key, so loops built on it never spin.
    bool keyPressed(double waitMs = 1.0);
    // Console key read: blocks until a key comes; extended keys give 0, then the scan code.
    uint8_t readKey();
    // BIOS service: is a keystroke in the buffer (the held-back scan code is not), take one out.
    bool biosKeyWaiting();
    void biosTakeKey();
    // Console line input with echo at the cursor: printable characters, Backspace, Escape, Enter.
    // Characters past the first `echoLength` are kept in the line but not shown (a field's width).
    Text readLine(Screen& screen, int maxLength = 255, int echoLength = 255);

    // Called each time the program asks for a key and none is waiting, before it waits: the moment
    // the screen is whole, in every mode. Unset, it costs one test.
    void onAsk(std::function<void()> hook) { askHook_ = std::move(hook); }

    // A key wait also ends when `fd` becomes readable (an input source of the monitoring loop).
    void watchAlso(int fd) { alsoFd_ = fd; }
    // True when a long key wait still answers a key the moment it comes (a terminal); a scripted
    // typist's waits are its own, so loops keep to short ones there.
    virtual bool wakesOnKey() const { return false; }

    // Backends and tests put keystrokes into the buffer.
    void push(Keystroke k) { buffer_.push_back(k); }
    bool bufferEmpty() const { return buffer_.empty(); }

protected:
    // Gives the backend a chance to add keystrokes. `asking` is true when the program asks the
    // console for a key (not for the flush's look). `waitMs` is how long it may wait for one.
    virtual void pump(bool asking, double waitMs) = 0;
    int alsoFd() const { return alsoFd_; }

private:
    std::deque<Keystroke> buffer_;
    int heldScan_ = -1;
    int alsoFd_ = -1;
    std::function<void()> askHook_;
};

}  // namespace vex
