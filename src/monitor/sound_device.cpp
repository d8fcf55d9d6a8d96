#include "monitor/sound_device.hpp"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "recorder/event_recorder.hpp"
#include "recorder/log_record.hpp"
#include "state/annunciator.hpp"

namespace vex {
namespace {

void tell(Annunciator& a, const std::string& why) {
    a.soundNoted = true;
    logPanelFault(a, "NOSOUND", "no sound device: " + why);
    showSoundNote(a);
}

}  // namespace

void noteSoundDevice(Annunciator& a) {
    if (!a.soundNoted && !a.pf.noSoundDevice.empty()) tell(a, a.pf.noSoundDevice);
}

void watchSoundDevice(Annunciator& a) {
    if (a.soundNoted) return;
    const std::string why = a.speaker.deviceLost();
    if (why.empty()) return;
    tell(a, why);
    // A terminal on stderr is the board itself: the line waits for the end of the run there.
    const std::string line = "no sound device, the panel goes on without sound: " + why;
    if (::isatty(STDERR_FILENO)) a.pf.endNotes.push_back(line);
    else std::fprintf(stderr, "thevexv1: %s\n", line.c_str());
}

void showSoundNote(Annunciator& a) {
    if (a.soundNoted && !failureNoteShown(a)) a.screen.writeIn(63, 23, kNoSoundNote, 143, red);
}

}  // namespace vex
