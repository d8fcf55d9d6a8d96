#pragma once
// Date, time, upper-case and padding texts.
#include <cstdint>

#include "platform/clock.hpp"
#include "platform/cp437.hpp"

namespace vex {

constexpr size_t kMaxText = 255;

Text dateText(const DateTime& dt);  // "Tue., Mar.  5, 2024"
Text timeText(const DateTime& dt);  // " 9:05 am"
Text upperCased(const Text& text);
Text spaces(uint8_t count);
Text padRight(const Text& text, uint8_t width);  // a longer text comes back unchanged

// The clock bar's line of the DEMO or ALARM loop, which write it on every pass: made again only when
// the minute changes.
enum class ClockLineStyle { demo, alarm };
const Text& clockLine(const DateTime& now, ClockLineStyle style);

}  // namespace vex
