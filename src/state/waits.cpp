#include "state/waits.hpp"

#include <string>

#include "state/annunciator.hpp"

namespace vex {

void flushKeyboard(Annunciator& a) {
    while (a.keyboard.biosKeyWaiting()) a.keyboard.biosTakeKey();
}

void waitForEnter(Annunciator& a) {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0, room = 0;
    const int x = a.screen.whereX(), y = a.screen.whereY();
    if (a.windows.topInside(x1, y1, x2, y2) && x >= x1 && x <= x2 && y >= y1 && y <= y2) room = x2 - x + 1;
    a.keyboard.readLine(a.screen, room);
}

void waitToGoOn(Annunciator& a) {
    const int seconds = a.pf.unattendedSeconds;
    if (seconds <= 0) {
        waitForEnter(a);
        return;
    }
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    const bool inWindow = a.windows.topInside(x1, y1, x2, y2);
    // In the frame's own colours; closing the window puts the frame back.
    const uint8_t attr = inWindow ? a.screen.cell(x2 + 1, y2 + 1).attr : 0x07;
    const double end = a.clock.nowMs() + seconds * 1000.0;
    const size_t width = std::to_string(seconds).size() + 4;
    for (;;) {
        const double left = end - a.clock.nowMs();
        if (left <= 0) break;
        const int shown = static_cast<int>((left + 999.999) / 1000.0);
        if (inWindow) {
            // Right-aligned in the width of the first count, so no digit of a longer one stays behind.
            Text count = " " + Text(std::to_string(shown)) + " s ";
            count.insert(0, width > count.size() ? width - count.size() : 0, ' ');
            a.screen.writeAt(x2 - static_cast<int>(count.size()), y2 + 1, count, attr);
        }
        if (a.keyboard.keyPressed(left - (shown - 1) * 1000.0)) {
            if (a.keyboard.readKey() == 0) a.keyboard.readKey();  // an extended key is one key
            break;
        }
    }
}

}  // namespace vex
