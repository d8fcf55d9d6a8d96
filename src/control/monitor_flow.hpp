#pragma once
// The flow shared by ALARM and DEMO: monitor screen, settings, printer preparation, ready window,
// then the polling loop.

namespace vex {

struct Annunciator;

void runMonitorFlow(Annunciator& a, bool demo);
// The printer set-up window, its second attempt and the SORRY window.
void preparePrinter(Annunciator& a);

}  // namespace vex
