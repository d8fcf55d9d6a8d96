#include "monitor/operator_keys.hpp"

#include "control/annunciator.hpp"

namespace vex {

void flushKeyboard(Annunciator& a) {
    while (a.keyboard.biosKeyWaiting()) a.keyboard.biosTakeKey();
}

void handleOperatorKey(Annunciator& a) {
    a.lastKey = a.keyboard.readKey();
    flushKeyboard(a);
}

}  // namespace vex
