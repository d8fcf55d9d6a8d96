#include "state/settings.hpp"

#include <string>

#include "state/annunciator.hpp"

namespace vex {
namespace {

const char* const kSetupFile = "SETUP.DAT";
const char* const kEventFile = "EVENT.DAT";
const char* const kEventBackup = "EVENT.BAK";

int16_t* fieldsInFileOrder(Settings& s, int i) {
    int16_t* fields[7] = {&s.alarmSoundStyle, &s.resetSoundStyle, &s.printerRecording, &s.fileRecording,
                          &s.voiceOn,         &s.autoAcknowledge, &s.autoReset};
    return fields[i];
}

// The pair table shared by the two derivations; false when a switch is neither 0 nor 1.
bool recorderPair(const Settings& s, bool& printerKey, bool& fileKey, int16_t& mode) {
    int p = s.printerRecording, f = s.fileRecording;
    if ((p != 0 && p != 1) || (f != 0 && f != 1)) return false;
    printerKey = p == 1;
    fileKey = f == 1;
    mode = p == 1 ? (f == 1 ? 1 : 3) : (f == 1 ? 2 : 0);
    return true;
}

}  // namespace

int16_t* settingsField(Settings& s, int i) { return fieldsInFileOrder(s, i); }

Text settingsFileText(const Settings& settings) {
    Settings s = settings;
    Text out;
    for (int i = 0; i < 7; ++i) out += std::to_string(*fieldsInFileOrder(s, i)) + "\r\n";
    return out;
}

void applyDefaultSettings(Annunciator& a) {
    a.settings = Settings{1, 2, 0, 0, 1, 0, 0};
    a.fileKeyEnabled = false;
    a.printerKeyEnabled = false;
    a.recorderMode = 0;
}

SaveResult saveSettings(Annunciator& a) {
    Files& files = *a.pf.files;
    if (files.writeWhole(kSetupFile, settingsFileText(a.settings)) != 0) return SaveResult::notSaved;
    files.flushNow();  // the log's last records are on the disk before it is moved
    // Every save starts an empty event log; the old records are added to EVENT.BAK first, and a log
    // that cannot be kept is not emptied.
    if (files.moveToBackup(kEventFile, kEventBackup) == 0) return SaveResult::saved;
    a.pf.endNotes.push_back("EVENT.DAT was not emptied: its records could not be added to EVENT.BAK");
    return SaveResult::savedLogKept;
}

void deriveRunSwitches(Annunciator& a) {
    if (a.settings.voiceOn == 1) a.voiceKeyEnabled = true;
    if (a.settings.voiceOn == 0) a.voiceKeyEnabled = false;
    recorderPair(a.settings, a.printerKeyEnabled, a.fileKeyEnabled, a.recorderMode);
}

void recomputeRecorderMode(Annunciator& a) {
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
