#include "control/monitor_flow.hpp"

#include "control/annunciator.hpp"

namespace vex {

void runMonitorFlow(Annunciator& a, bool demo) { a.demoMode = demo ? 1 : 0; }
void preparePrinter(Annunciator&) {}

}  // namespace vex
