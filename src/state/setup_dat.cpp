#include "state/setup_dat.hpp"

#include <string>

#include "platform/files/files.hpp"
#include "state/annunciator.hpp"

namespace vex {
namespace {

const char* const kSetupFile = "SETUP.DAT";
const char* const kEventFile = "EVENT.DAT";
const char* const kEventBackup = "EVENT.BAK";

}  // namespace

int16_t* settingsField(Settings& s, int i) {
    int16_t* fields[7] = {&s.alarmSoundStyle, &s.resetSoundStyle, &s.printerRecording, &s.fileRecording,
                          &s.voiceOn,         &s.autoAcknowledge, &s.autoReset};
    return fields[i];
}

Text settingsFileText(const Settings& settings) {
    Settings s = settings;
    Text out;
    for (int i = 0; i < 7; ++i) out += std::to_string(*settingsField(s, i)) + "\r\n";
    return out;
}

int readSetupDat(Files& files, Settings& settings) {
    TextReader r = files.openRead(kSetupFile);
    if (r.result != 0) return r.result;
    for (int i = 0; i < 7; ++i) {
        *settingsField(settings, i) = r.readInt();
        r.skipLine();
    }
    return 0;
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

}  // namespace vex
