/*
 * Fills the run's settings from SETUP.DAT and, when the reader returns anything but 0, applies
 * defaults behind a notice that waits to be dismissed.
 */
#include "control/settings.hpp"

#include "state/annunciator.hpp"
#include "state/run_switches.hpp"
#include "state/setup_dat.hpp"
#include "sound/effects.hpp"
#include "state/waits.hpp"

namespace vex {
namespace {

void showSettingsNotice(Annunciator& a) {
    Screen& s = a.screen;
    drillEffect(a.sound);
    a.windows.openWindow(1, 1, 41, 5, 14, 4, Frame::doubleHorizontal);
    s.textColor(white + 16);
    s.textBackground(red);
    s.gotoXY(2, 2);
    s.write(" *Can NOT Open SETUP.DAT file to READ* ");
    s.textColor(white);
    s.textBackground(red);
    buzzCue(a.sound);
    buzzCue(a.sound);
    s.gotoXY(2, 3);
    s.write(" Using Default Settings of The V.E.X.  ");
    applyDefaultSettings(a);
    s.gotoXY(2, 4);
    s.write("        ** PRESS ENTER **              ");
    // Keys typed while the cues played are dropped, or one of them could end the wait before the
    // notice is read.
    flushKeyboard(a);
    waitToGoOn(a);
    a.windows.closeWindow();
    // Columns 34 and 51 are the cells where the P and F keys write their letters; both are blanked
    // here.
    a.screen.writeAt(34, 1, " ", WindowKit::attribute(white, red));
    a.screen.writeAt(51, 1, " ", WindowKit::attribute(white, red));
    beepCue(a.sound);
}

}  // namespace

void loadSettings(Annunciator& a) {
    if (readSetupDat(*a.pf.files, a.settings) != 0) showSettingsNotice(a);
}

}  // namespace vex
