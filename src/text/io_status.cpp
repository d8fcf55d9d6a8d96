/*
 * Maps I/O result codes to fixed 16-character messages and shows them on the screen. The tests run
 * in order, so the specific codes 2 and 5 must come before the range 1 to 99 that contains them.
 */
#include "text/io_status.hpp"

#include "platform/terminal/screen.hpp"

namespace vex {

Text ioStatusMessage(int16_t code) {
    if (code == 2) return " FILE NOT FOUND ";
    if (code == 5) return " ACCESS DENIED! ";
    if ((code >= 1 && code <= 99) || code == 151) return " < ** ERROR ** >";
    if (code == 100) return " DISK READ ERROR";
    if (code == 101) return "DISK WRITE ERROR";
    if (code >= 102 && code <= 106) return "   FILE ERROR   ";
    if (code == 150) return " WRITE PROTECTED";
    if (code == 152) return "DEVICE NOT READY";
    if (code >= 153 && code <= 158) return " **** ERROR *** ";
    if (code == 159) return "PRINTER NO PAPER";
    if (code == 160) return " * WRITE ERROR *";
    if (code == 161) return "** READ ERROR **";
    if (code == 162) return " HARDWARE ERROR ";
    return "";
}

void showIoStatus(Screen& screen, int16_t code) {
    screen.textColor(143);
    screen.textBackground(red);
    // Sixteen characters from column 63 end at column 78, short of the right edge.
    screen.gotoXY(63, 23);
    Text message = ioStatusMessage(code);
    if (!message.empty()) screen.write(message);
}

}  // namespace vex
