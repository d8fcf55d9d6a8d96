#pragma once
// The fixed tone effects and cues of the PC speaker.

namespace vex {

struct Annunciator;

void playSoundStyle(Annunciator& a, int style);  // 1 drill, 2 con-low, 3 extra, 4 mach, 5 havic; else nothing
void drillEffect(Annunciator& a);
void conLowEffect(Annunciator& a);
void extraEffect(Annunciator& a);
void machEffect(Annunciator& a);
void havicEffect(Annunciator& a);
void buzzCue(Annunciator& a);
void hiLoCue(Annunciator& a);
void warbleCue(Annunciator& a);
void beepCue(Annunciator& a);

}  // namespace vex
