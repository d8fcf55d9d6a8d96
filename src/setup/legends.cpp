#include "setup/legends.hpp"

#include "state/annunciator.hpp"
#include "monitor/operator_keys.hpp"
#include "sound/effects.hpp"

namespace vex {
namespace {

void showLegends(Annunciator& a) {
    for (int i = 1; i <= 8; ++i) {
        const AlarmPoint& p = a.point(i);
        a.screen.textColor(lightBlue);
        a.screen.textBackground(black);
        a.screen.gotoXY(p.position.legendColumn(), p.position.row);
        a.screen.write(p.legend);
    }
}

}  // namespace

const std::array<Text, 9>& defaultLegends() {
    static const std::array<Text, 9> legends = {
        "", "The V.E.X. by", "V.E.X. Developers", "Choice of Audio", "3 Visual Lights", "Choice of Sequence",
        "Voice Option", "8 Input Monitoring", "Event Recorder",
    };
    return legends;
}

void loadLegends(Annunciator& a) {
    TextReader r = a.pf.files->openRead("LEGEND.DAT");
    if (r.result == 0) {
        for (int i = 1; i <= 8; ++i) {
            a.point(i).legend = r.readLine(kLegendLength);
            r.skipLine();
        }
        showLegends(a);
        return;
    }
    Screen& s = a.screen;
    a.windows.openWindow(1, 1, 51, 5, 14, 4, Frame::doubleHorizontal);
    conLowEffect(a);
    s.textColor(yellow);
    s.textBackground(red);
    s.gotoXY(2, 2);
    s.write(" << Disk ERROR >> Can NOT Read LEGEND.DAT File.. ");
    s.gotoXY(2, 3);
    s.write(" Using DEFAULT Legends.......................... ");
    s.gotoXY(2, 4);
    s.write("               *** PRESS ENTER ***               ");
    for (int i = 1; i <= 8; ++i) a.point(i).legend = defaultLegends()[static_cast<size_t>(i)];
    showLegends(a);
    waitForEnter(a);  // the cursor stands after legend 8, outside the notice: nothing is echoed
    a.clock.delay(50);
    a.windows.closeWindow();
}

}  // namespace vex
