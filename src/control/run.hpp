#pragma once
// The program's entry: start-up, mode dispatch, usage screen.
#include <string>
#include <vector>

#include "site/site_settings.hpp"
#include "state/annunciator.hpp"

namespace vex {

// Runs the whole program on `platform` with the command-line words and the site links `site` names
// (its MQTT password is wiped once the link holds it); returns the exit code. Every way out (normal
// end, fatal message, Ctrl-C in a tune, the typist done) shuts the platform down.
int runProgram(Platform& platform, const std::vector<std::string>& args, SiteSettings& site);
// The same with no site link.
int runProgram(Platform& platform, const std::vector<std::string>& args);

void startUp(Annunciator& a, const std::vector<std::string>& args);
void showUsageScreen(Annunciator& a);

}  // namespace vex
