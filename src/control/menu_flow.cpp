/*
 * Plays the title and a spoken greeting, then runs the set-up menu before asking for the next
 * mode.
 */
#include "control/menu_flow.hpp"

#include "monitor/exit_screen.hpp"
#include "control/title_screen.hpp"
#include "setup/setup_menu.hpp"
#include "sound/effects.hpp"
#include "sound/speech.hpp"
#include "state/annunciator.hpp"

namespace vex {

void runMenuFlow(Annunciator& a) {
    showTitleScreen(a);
    speak(a.sound, "V-R-S-IH-N");
    speak(a.sound, "Wh-UH-N");
    speak(a.sound, "P-OH-EE-N-T");
    speak(a.sound, "Wh-UH-N");
    a.windows.growBox(1, 1, 80, 25, black, black, Frame::single);
    warbleCue(a.sound);
    // runProgram ends with the usage screen while this is still set.
    a.showUsage = false;
    runSetupMenu(a);
    askNextMode(a);
}

}  // namespace vex
