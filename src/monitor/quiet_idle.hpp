#pragma once
// The key-waiting test at the end of a monitoring pass. A pass that changed no screen cell, played
// nothing and saw no input change may sleep until a key comes, an input source changes or the clock
// line's minute is about to turn; every other pass waits the usual millisecond. Only on the real
// clock with a keyboard that wakes on a key: virtual time and scripted runs are unchanged.
#include <array>
#include <cstdint>

namespace vex {

struct Annunciator;
struct IdleMarks;
class GamePort;

// How long after the minute turns a sleeping loop wakes to show it.
inline constexpr double kPastTheMinuteMs = 2.0;
// How long the test may wait, given what the last pass did; also updates the marks.
double idleWaitMs(Annunciator& a, IdleMarks& marks, const std::array<uint16_t, 4>& inputs, GamePort* port);
// keyPressed with that wait; `port` (may be null) also wakes it.
bool idleWaitForKey(Annunciator& a, IdleMarks& marks, const std::array<uint16_t, 4>& inputs, GamePort* port);

}  // namespace vex
