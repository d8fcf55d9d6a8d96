/*
 * Paints the closing screen, paced by sound effects and delays, and asks the Y/N questions that
 * choose the next run mode. The two meet in promptDone: a second N calls the closing screen, which
 * sets the flag and so ends the question loop as well as requesting the end of the run.
 */
#include "monitor/exit_screen.hpp"

#include <string_view>

#include "state/annunciator.hpp"
#include "sound/effects.hpp"
#include "text/texts.hpp"

namespace vex {
namespace {

constexpr std::string_view kNotice[2] = {"(C) The V.E.X. Makers", "All Rights Reserved"};
constexpr std::string_view kMaker[3] = {"The V.E.X. Makers", "Annunciator Works", "www.vex-makers.local"};
// The lengths are pinned, so an edit that changes one stops the build.
static_assert(kNotice[0].size() == 21 && kNotice[1].size() == 19);
static_assert(kMaker[0].size() == 17 && kMaker[1].size() == 17 && kMaker[2].size() == 20);

bool isYes(uint8_t k) { return k == 'Y' || k == 'y'; }
bool isNo(uint8_t k) { return k == 'N' || k == 'n'; }

}  // namespace

void showExitScreen(Annunciator& a) {
    Screen& s = a.screen;
    auto say = [&](int x, int y, std::string_view text) {
        s.gotoXY(x, y);
        s.write(Text(text));
    };
    s.clrScr();
    s.textColor(yellow);
    s.textBackground(black);
    s.clrScr();
    say(1, 1, "Thanks for Using The V.E.X.  Ver. 1.1");
    conLowEffect(a.sound);
    drillEffect(a.sound);
    a.clock.delay(200);

    s.textColor(red);
    s.textBackground(black);
    say(1, 12, kNotice[0]);
    say(1, 13, kNotice[1]);
    machEffect(a.sound);
    a.clock.delay(200);

    s.textColor(yellow);
    s.textBackground(red);
    say(1, 6, "The V.E.X.  Ver. 1.1");

    s.textColor(white);
    s.textBackground(black);
    a.clock.delay(300);
    say(1, 8, kMaker[0]);
    havicEffect(a.sound);
    say(1, 9, kMaker[1]);
    say(1, 10, kMaker[2]);

    s.textColor(lightBlue + 16);
    extraEffect(a.sound);
    say(1, 15, "Thanks Again........");

    s.textColor(black);
    s.textBackground(lightGrey);
    // Read only now, so the time shown is later than the key press by the effects and the 700 ms
    // of delays above.
    DateTime now = a.clock.now();
    s.gotoXY(1, 17);
    s.write(" The V.E.X.  OFF at " + timeText(now) + " on " + dateText(now) + " ");
    s.writeLn();
    s.writeLn();

    // quitRequested is tested between passes, so an alarm or demo pass that led here still runs to
    // its end. Both loops clear the flag when they start, so after askNextMode it has to be tested
    // before either is entered.
    a.promptDone = true;
    a.quitRequested = true;
    s.textColor(white);
    a.clock.delay(100);
    buzzCue(a.sound);
}

// Y gives DEMO, N then Y gives ALARM, and N twice leaves runMode as it was. Any other key, at
// either question, starts again from the first.
void askNextMode(Annunciator& a) {
    Screen& s = a.screen;
    s.textBackground(black);
    a.promptDone = false;
    while (!a.promptDone) {
        s.clrScr();
        s.textColor(yellow);
        s.gotoXY(1, 1);
        s.write("Run DEMO MODE? Y/N ");
        s.writeLn();
        uint8_t k = a.keyboard.readKey();
        if (isYes(k)) {
            a.promptDone = true;
            a.runMode = "DEMO";
        }
        if (isNo(k)) {
            s.clrScr();
            s.textColor(lightRed);
            s.gotoXY(1, 1);
            s.write("Run ANNUNCIATOR MODE? Y/N ");
            s.writeLn();
            uint8_t k2 = a.keyboard.readKey();
            if (isYes(k2)) {
                a.promptDone = true;
                a.runMode = "ALARM";
            }
            if (isNo(k2)) showExitScreen(a);
        }
    }
}

}  // namespace vex
