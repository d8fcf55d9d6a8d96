#pragma once
// The terminal side of a run, apart from the devices it drives, so the terminal backend needs
// nothing of the platform that assembles it.

namespace vex {

// Started before the program touches the screen, stopped on every way out.
class Console {
public:
    virtual ~Console() = default;
    virtual void stop() = 0;  // restores the terminal; idempotent
    // The run was broken off (a signal, Ctrl-C in a tune): stop() leaves the cursor on a fresh line
    // below what the program drew rather than where its cursor stood.
    virtual void leaveOnFreshLine() {}
};

}  // namespace vex
