/*
 * Turns a key script such as "y{wait 500}{enter}" into steps and plays them back as keyboard
 * input. The parser gives back either the whole list or one message, so a bad script yields no
 * steps at all. Playback walks the list through next_: an asking call delivers at most one key,
 * while a pause may span several calls, its end time kept in waitUntil_.
 */
#include "platform/terminal/typist.hpp"

#include <cstdlib>
#include <map>

#include "platform/clock.hpp"
#include "platform/cp437.hpp"
#include "platform/program_end.hpp"

namespace vex {

Expected<std::vector<TypistStep>> parseTypistScript(const std::string& script) {
    // Each pair is the character code, then the scan code; keys without a character have 0 first.
    static const std::map<std::string, Keystroke> names = {
        {"enter", {13, 28}}, {"esc", {27, 1}}, {"bs", {8, 14}}, {"ctrl-c", {3, 46}},
        {"up", {0, key::scanUp}}, {"down", {0, key::scanDown}}, {"left", {0, key::scanLeft}},
        {"right", {0, key::scanRight}}, {"pgup", {0, key::scanPgUp}}, {"pgdn", {0, key::scanPgDn}},
        {"home", {0, key::scanHome}}, {"end", {0, key::scanEnd}}, {"ins", {0, key::scanIns}},
        {"del", {0, key::scanDel}}, {"f1", {0, 59}}, {"f2", {0, 60}}, {"f3", {0, 61}}, {"f4", {0, 62}},
        {"f5", {0, 63}}, {"f6", {0, 64}}, {"f7", {0, 65}}, {"f8", {0, 66}}, {"f9", {0, 67}}, {"f10", {0, 68}},
    };
    std::vector<TypistStep> steps;
    for (size_t i = 0; i < script.size();) {
        if (script[i] == '{') {
            auto close = script.find('}', i);
            if (close == std::string::npos) {
                return unexpected("VEX_KEYS: unclosed '{' at position " + std::to_string(i + 1));
            }
            std::string name = script.substr(i + 1, close - i - 1);
            i = close + 1;
            if (name.rfind("wait ", 0) == 0) {
                std::string num = name.substr(5);
                char* end = nullptr;
                long ms = std::strtol(num.c_str(), &end, 10);
                // strtol stops at the first character that is no digit, so "5x" fails on *end, and
                // a number too large for long comes back as LONG_MAX and fails the upper limit.
                if (num.empty() || *end != '\0' || ms < 0 || ms > 86400000) {
                    return unexpected("VEX_KEYS: bad pause {" + escapedForMessage(name) + "}");
                }
                steps.push_back(TypistStep{{}, static_cast<double>(ms)});
                continue;
            }
            auto it = names.find(name);
            if (it == names.end()) {
                return unexpected("VEX_KEYS: unknown key {" + escapedForMessage(name) + "}");
            }
            steps.push_back(TypistStep{it->second, -1});
            continue;
        }
        auto c = static_cast<uint8_t>(script[i++]);
        steps.push_back(TypistStep{{c, 0}, -1});
    }
    return steps;
}

void TypistKeyboard::pump(bool asking, double waitMs) {
    if (!asking) return;
    for (;;) {
        if (next_ >= steps_.size()) {
            if (endWhenDone_) throw ProgramEnd{0, ""};
            clock_.spend(waitMs);
            return;
        }
        TypistStep& s = steps_[next_];
        if (s.waitMs < 0) {
            push(s.key);
            ++next_;
            return;
        }
        // The end time is set once, so time passing between calls counts too. With waitMs 200, a
        // pause of 500 is spent as 200, 200 and 100, and the third call goes straight on to the
        // next step.
        if (waitUntil_ < 0) waitUntil_ = clock_.nowMs() + s.waitMs;
        double left = waitUntil_ - clock_.nowMs();
        if (left <= 0) {
            waitUntil_ = -1;
            ++next_;
            continue;
        }
        clock_.spend(std::min(left, waitMs));
        if (waitUntil_ - clock_.nowMs() > 0) return;
    }
}

}  // namespace vex
