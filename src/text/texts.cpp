/*
 * Formats dates and times as text, padding one-digit days and hours with a space so the columns
 * hold still, and joins both into a cached clock line. The other helpers upper-case and pad text.
 */
#include "text/texts.hpp"

#include <string>

namespace vex {
namespace {
const char* const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[13] = {"", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}  // namespace

Text dateText(const DateTime& dt) {
    std::string day = std::to_string(dt.day);
    if (day.size() == 1) day = " " + day;
    // The remainders keep too large values inside the tables: month 13 gives 12 % 12 + 1 = 1, Jan.
    Text t = std::string(kDayNames[dt.dayOfWeek % 7]) + "., " + kMonthNames[(dt.month - 1) % 12 + 1] + ". " + day +
             ", " + std::to_string(dt.year);
    return t.substr(0, kMaxText);
}

Text timeText(const DateTime& dt) {
    int hour = dt.hour;
    const char* suffix = hour < 12 ? "am" : "pm";
    // Midnight, hour 0, shows as 12 am; noon stays 12 pm and 13 becomes 1.
    if (hour == 0) hour = 12;
    else if (hour > 12) hour -= 12;
    std::string h = std::to_string(hour), m = std::to_string(dt.minute);
    if (h.size() == 1) h = " " + h;
    if (m.size() == 1) m = "0" + m;
    return h + ":" + m + " " + suffix;
}


Text upperCased(const Text& text) { return asciiUpper(std::string_view(text).substr(0, kMaxText)); }

Text spaces(uint8_t count) { return Text(count, ' '); }

Text padRight(const Text& text, uint8_t width) {
    if (text.size() >= width) return text;
    return text + spaces(static_cast<uint8_t>(width - text.size()));
}

const Text& clockLine(const DateTime& now, ClockLineStyle style) {
    struct Cache {
        // No real date matches -1, so the first call builds the line.
        DateTime shown{-1};
        Text line;
    };
    // One slot per style and thread. The returned reference changes its text when a later call
    // with that style meets another minute, so copy it to keep it.
    static thread_local Cache caches[2];
    Cache& c = caches[style == ClockLineStyle::demo ? 0 : 1];
    if (now.year != c.shown.year || now.month != c.shown.month || now.day != c.shown.day ||
        now.hour != c.shown.hour || now.minute != c.shown.minute) {
        c.shown = now;
        c.line = style == ClockLineStyle::demo
                     ? "Date:" + dateText(now) + "   Current Time is:" + timeText(now) + Text(12, ' ')
                     : "Date: " + dateText(now) + " Current Time is: " + timeText(now) + Text(12, ' ');
    }
    return c.line;
}

}  // namespace vex
