#pragma once
// The five option pages of the set-up menu: each explains a group of options and takes one key.

namespace vex {

struct Annunciator;

void recorderModeScreen(Annunciator& a);
void voiceScreen(Annunciator& a);
void alarmSoundScreen(Annunciator& a);
void resetSoundScreen(Annunciator& a);
void sequenceScreen(Annunciator& a);

}  // namespace vex
