#pragma once
// DEMO mode: the number keys 1 to 8 stand in for the eight inputs.

namespace vex {

struct Annunciator;

// Polls until quitRequested is set.
void runDemoLoop(Annunciator& a);
// Turns the simulated input of the point whose digit lastKey is on or off, then flushes the keyboard.
void handleDemoKey(Annunciator& a);
// One pass of the loop (for tests and benchmarks).
void demoPass(Annunciator& a);

}  // namespace vex
