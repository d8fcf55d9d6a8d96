/*
 * Fills the settings with defaults and turns them into the switches a run consults. The demo
 * overrides edit the settings only, so a derivation must follow them for the switches to change.
 */
#include "state/run_switches.hpp"

#include "state/annunciator.hpp"

namespace vex {
namespace {

// The pair table shared by the two derivations; false when a switch is neither 0 nor 1.
bool recorderPair(const Settings& s, bool& printerKey, bool& fileKey, int16_t& mode) {
    int p = s.printerRecording, f = s.fileRecording;
    // Any other value in either option returns before the outputs are written, so the caller's
    // earlier values stand.
    if ((p != 0 && p != 1) || (f != 0 && f != 1)) return false;
    printerKey = p == 1;
    fileKey = f == 1;
    // Both on gives 1, file only 2, printer only 3, neither 0.
    mode = p == 1 ? (f == 1 ? 1 : 3) : (f == 1 ? 2 : 0);
    return true;
}

}  // namespace

void applyDefaultSettings(Annunciator& a) {
    a.settings = Settings{1, 2, 0, 0, 1, 0, 0};
    a.fileKeyEnabled = false;
    a.printerKeyEnabled = false;
    a.recorderMode = 0;
}

void deriveRunSwitches(Annunciator& a) {
    if (a.settings.voiceOn == 1) a.voiceKeyEnabled = true;
    if (a.settings.voiceOn == 0) a.voiceKeyEnabled = false;
    recorderPair(a.settings, a.printerKeyEnabled, a.fileKeyEnabled, a.recorderMode);
}

void recomputeRecorderMode(Annunciator& a) {
    // The two keys land in locals and are dropped; only the mode changes.
    bool p = false, f = false;
    recorderPair(a.settings, p, f, a.recorderMode);
}

void applyDemoOverrides(Annunciator& a) {
    Settings& s = a.settings;
    if (s.autoAcknowledge == 1 && s.autoReset == 1) {
        s.alarmSoundStyle = 0;
        s.resetSoundStyle = 0;
        s.voiceOn = 0;
    }
    if (s.autoReset == 1) s.resetSoundStyle = 0;
}

}  // namespace vex
