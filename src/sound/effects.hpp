#pragma once
// The fixed tone effects and cues of the PC speaker.

namespace vex {

struct Sound;

void playSoundStyle(Sound& sound, int style);  // 1 drill, 2 con-low, 3 extra, 4 mach, 5 havic; else nothing
void drillEffect(Sound& sound);
void conLowEffect(Sound& sound);
void extraEffect(Sound& sound);
void machEffect(Sound& sound);
void havicEffect(Sound& sound);
void buzzCue(Sound& sound);
void hiLoCue(Sound& sound);
void warbleCue(Sound& sound);
void beepCue(Sound& sound);

}  // namespace vex
