#pragma once
// The headless keyboard: a script of keys typed one at a time, each when the program next asks for a
// key after the previous one was taken. When the script is used up, the next ask ends the run.
#include <string>
#include <vector>

#include "platform/expected.hpp"
#include "platform/terminal/keyboard.hpp"

namespace vex {

class Clock;

struct TypistStep {
    Keystroke key;
    double waitMs = -1;  // >= 0: a pause of that many ms instead of a key
};

// The steps of a typist script; a message on an unknown {name} or a bad pause.
Expected<std::vector<TypistStep>> parseTypistScript(const std::string& script);

class TypistKeyboard final : public Keyboard {
public:
    TypistKeyboard(Clock& clock, std::vector<TypistStep> steps) : clock_(clock), steps_(std::move(steps)) {}
    // When false, a used-up script just leaves the keyboard idle (tests that drive calls themselves).
    void setEndWhenDone(bool end) { endWhenDone_ = end; }
    bool done() const { return next_ >= steps_.size(); }
    void append(const std::vector<TypistStep>& more) { steps_.insert(steps_.end(), more.begin(), more.end()); }

protected:
    void pump(bool asking, double waitMs) override;

private:
    Clock& clock_;
    std::vector<TypistStep> steps_;
    size_t next_ = 0;
    double waitUntil_ = -1;
    bool endWhenDone_ = true;
};

}  // namespace vex
