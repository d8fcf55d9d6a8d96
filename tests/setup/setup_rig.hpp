#pragma once
// A system at the start of MENU mode for one set-up test: settings all zero, speech readable back
// phoneme by phoneme, keys typed from a script that ends the run once used up.
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "monitor/monitor_rig.hpp"
#include "platform/program_end.hpp"

namespace vex::test {

struct SetupRig : Rig {
    explicit SetupRig(const std::string& keys = "") {
        a.settings = Settings{};
        h.screen().textColor(lightGrey);
        h.screen().textBackground(black);
        h.screen().clrScr();
        h.typist().setEndWhenDone(true);
        h.type(keys);
        mark();
    }
    // Runs `step`; true when it returned, false when the script ran out first.
    bool run(const std::function<void(Annunciator&)>& step) {
        try {
            step(a);
            return true;
        } catch (const ProgramEnd&) {
            return false;
        }
    }
    Screen::Cells cells() { return h.screen().snapshot().cells; }
};

// The tones of several sound operations one after another.
inline std::vector<int> tonesOfAll(std::initializer_list<void (*)(Sound&)> sounds) {
    std::vector<int> all;
    for (auto f : sounds) {
        auto t = tonesOf(f);
        all.insert(all.end(), t.begin(), t.end());
    }
    return all;
}

// The phonemes of several words one after another, as Rig::newPhonemes reads them back.
inline std::vector<std::string> phonemesOfAll(std::initializer_list<const char*> words) {
    std::vector<std::string> all;
    for (auto w : words) {
        auto p = Rig::phonemesOf(w);
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

}  // namespace vex::test
