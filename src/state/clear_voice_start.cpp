/*
 * Unpacks an annunciator into the arguments of the sound side's same-named overloads; legends are
 * gathered in point order, 1 to 8.
 */
#include "state/clear_voice_start.hpp"

#include <vector>

#include "sound/clear_voice.hpp"
#include "state/annunciator.hpp"

namespace vex {

void startClearVoice(Annunciator& a) { startClearVoice(a.sound, a.pf.speechEngine, a.pf.speakLegend); }

void prepareLegendSpeech(Annunciator& a) {
    std::vector<Text> legends;
    for (int i = 1; i <= 8; ++i) legends.push_back(a.point(i).legend);
    prepareLegendSpeech(a.sound, legends);
}

}  // namespace vex
