#pragma once
// The switches a run derives from the seven options.

namespace vex {

struct Annunciator;

void applyDefaultSettings(Annunciator& a);
void deriveRunSwitches(Annunciator& a);
void recomputeRecorderMode(Annunciator& a);
void applyDemoOverrides(Annunciator& a);

}  // namespace vex
