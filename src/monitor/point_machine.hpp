#pragma once
// The annunciator logic of one point: light and record states, painting, sounds, speech, records.

namespace vex {

struct Annunciator;

// One step of point i's state machine for the current pass; the caller has set its inputActive.
void evaluatePoint(Annunciator& a, int i);
void acknowledgeAll(Annunciator& a);
void resetAll(Annunciator& a);
// Handles every waiting key (with the DEMO key handler in DEMO mode).
void drainKeys(Annunciator& a);

}  // namespace vex
