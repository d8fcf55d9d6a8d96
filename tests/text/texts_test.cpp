/*
 * Pins the exact characters of the date, time, padding and I/O status texts, widths included,
 * since they go into fixed screen fields. Dates come from at(), which sets the fields by hand, or
 * from dateTimeFromEpoch, which brings in the clock's calendar too; using both tells a formatting
 * error from a calendar error. The last test writes to a real Screen and reads back its cells,
 * colour and cursor.
 */
#include <gtest/gtest.h>

#include "platform/terminal/screen.hpp"
#include "text/io_status.hpp"
#include "text/texts.hpp"

namespace vex {
namespace {

// The weekday (0 is Sunday) is taken as given and not checked against the date.
DateTime at(int y, int mo, int d, int dow, int h, int mi) {
    DateTime dt;
    dt.year = y, dt.month = mo, dt.day = d, dt.dayOfWeek = dow, dt.hour = h, dt.minute = mi;
    return dt;
}

TEST(Texts, DateTextPadsTheDayAndAlwaysHas19Characters) {
    EXPECT_EQ(dateText(at(2024, 3, 5, 2, 9, 5)), "Tue., Mar.  5, 2024");
    EXPECT_EQ(dateText(at(2024, 11, 15, 5, 0, 0)), "Fri., Nov. 15, 2024");
    EXPECT_EQ(dateText(at(2024, 5, 31, 5, 0, 0)), "Fri., May. 31, 2024");
    // 1 June 2024 was a Saturday, yet 5 is passed and "Fri." expected: dateText prints the weekday
    // field and does not work it out.
    EXPECT_EQ(dateText(at(2024, 6, 1, 5, 8, 4)), "Fri., Jun.  1, 2024");
    // Every day the clock can hold, through a leap year.
    for (int64_t t = 1704067200; t < 1704067200 + 400LL * 86400; t += 86400) {
        // Starts at midnight UTC on 1 January 2024 and steps a day at a time, so 29 February and
        // the turn to 2025 are both covered.
        DateTime dt = dateTimeFromEpoch(t);
        ASSERT_EQ(dateText(dt).size(), 19u) << dt.year << "-" << dt.month << "-" << dt.day;
    }
    EXPECT_EQ(dateText(dateTimeFromEpoch(1709629500)), "Tue., Mar.  5, 2024");  // 2024-03-05 09:05
}

// One date in every month and one on every weekday: each name in its place.
TEST(Texts, EveryMonthAndWeekdayName) {
    // These rows have no Monday or Saturday; the week below supplies them.
    struct Case { int y, mo, d, dow; const char* text; } months[] = {
        {2025, 1, 10, 5, "Fri., Jan. 10, 2025"}, {2025, 2, 11, 2, "Tue., Feb. 11, 2025"},
        {2025, 3, 12, 3, "Wed., Mar. 12, 2025"}, {2025, 4, 13, 0, "Sun., Apr. 13, 2025"},
        {2025, 5, 14, 3, "Wed., May. 14, 2025"}, {2025, 6, 15, 0, "Sun., Jun. 15, 2025"},
        {2025, 7, 16, 3, "Wed., Jul. 16, 2025"}, {2025, 8, 17, 0, "Sun., Aug. 17, 2025"},
        {2025, 9, 18, 4, "Thu., Sep. 18, 2025"}, {2025, 10, 19, 0, "Sun., Oct. 19, 2025"},
        {2025, 11, 20, 4, "Thu., Nov. 20, 2025"}, {2025, 12, 21, 0, "Sun., Dec. 21, 2025"},
    };
    for (const auto& c : months) EXPECT_EQ(dateText(at(c.y, c.mo, c.d, c.dow, 12, 0)), c.text);
    // Sunday 5 July 2026 to Saturday 11 July, at noon: the names also follow the clock's own calendar.
    const char* const week[7] = {"Sun., Jul.  5, 2026", "Mon., Jul.  6, 2026", "Tue., Jul.  7, 2026",
                                 "Wed., Jul.  8, 2026", "Thu., Jul.  9, 2026", "Fri., Jul. 10, 2026",
                                 "Sat., Jul. 11, 2026"};
    // k serves as both day offset and weekday number, which works because the week starts on a
    // Sunday, number 0.
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(dateText(at(2026, 7, 5 + k, k, 12, 0)), week[k]);
        EXPECT_EQ(dateText(dateTimeFromEpoch(1783252800 + 86400LL * k)), week[k]);
    }
}

TEST(Texts, TimeTextUsesTwelveHourClock) {
    // The edges are hour 0, shown as 12 am, and hour 12, shown as 12 pm; 13 becomes 1, with a
    // leading space to keep the width at 8.
    struct Case { int h, m; const char* text; } cases[] = {
        {0, 7, "12:07 am"}, {9, 5, " 9:05 am"}, {12, 0, "12:00 pm"}, {13, 45, " 1:45 pm"},
        {23, 59, "11:59 pm"}, {0, 30, "12:30 am"}, {12, 30, "12:30 pm"}, {13, 30, " 1:30 pm"}, {8, 4, " 8:04 am"},
    };
    for (const auto& c : cases) EXPECT_EQ(timeText(at(2024, 1, 1, 1, c.h, c.m)), c.text);
    for (int h = 0; h < 24; ++h)
        for (int m = 0; m < 60; ++m) ASSERT_EQ(timeText(at(2024, 1, 1, 1, h, m)).size(), 8u);
}

TEST(Texts, UpperCaseAndPadding) {
    EXPECT_EQ(upperCased("menu"), "MENU");
    EXPECT_EQ(upperCased("Demo1"), "DEMO1");
    // The byte is ä in code page 437; it must come back unchanged, not as the byte for Ä.
    EXPECT_EQ(upperCased("\x84"), "\x84");  // ä stays
    EXPECT_EQ(upperCased(""), "");
    EXPECT_EQ(spaces(0), "");
    EXPECT_EQ(spaces(255).size(), 255u);
    EXPECT_EQ(padRight("", 21), Text(21, ' '));
    EXPECT_EQ(padRight(Text(18, 'x'), 21), Text(18, 'x') + "   ");
    // Text already at the asked width gets no padding.
    EXPECT_EQ(padRight("abc", 3), "abc");
}

// The rows sit on both sides of each change in the table: 106 still has a message while 107 has
// none, and 149 has none while 150 does. Codes 2 and 5 stand out from the general error around
// them.
TEST(IoStatus, MessageTableBoundaries) {
    struct Case { int code; const char* message; } cases[] = {
        {0, ""}, {1, " < ** ERROR ** >"}, {2, " FILE NOT FOUND "}, {3, " < ** ERROR ** >"}, {5, " ACCESS DENIED! "},
        {6, " < ** ERROR ** >"}, {99, " < ** ERROR ** >"}, {100, " DISK READ ERROR"}, {101, "DISK WRITE ERROR"},
        {102, "   FILE ERROR   "}, {106, "   FILE ERROR   "}, {107, ""}, {149, ""}, {150, " WRITE PROTECTED"},
        {151, " < ** ERROR ** >"}, {152, "DEVICE NOT READY"}, {153, " **** ERROR *** "}, {158, " **** ERROR *** "},
        {159, "PRINTER NO PAPER"}, {160, " * WRITE ERROR *"}, {161, "** READ ERROR **"}, {162, " HARDWARE ERROR "},
        {163, ""}, {-1, ""},
    };
    for (const auto& c : cases) {
        Text m = ioStatusMessage(static_cast<int16_t>(c.code));
        EXPECT_EQ(m, c.message) << c.code;
        if (!m.empty()) {
            // Sixteen characters fill the field from column 63 to 78, so a new message covers the
            // whole of the old one.
            EXPECT_EQ(m.size(), 16u) << c.code;
        }
    }
}

TEST(IoStatus, ShowsInTheFieldAndLeavesColoursForTheCaller) {
    Screen s;
    s.writeAt(63, 23, "Printer Mode OFF", 0x4C);
    showIoStatus(s, 0);  // no message: the field keeps its note
    EXPECT_EQ(s.textAt(63, 23, 16), "Printer Mode OFF");
    // 0x8F | 0x40 is 0xCF, the same attribute the message's cell has below. Code 0 writes no text
    // but still sets this colour and moves the cursor to the field's start.
    EXPECT_EQ(s.textAttr(), 0x8F | 0x40);
    EXPECT_EQ(s.whereX(), 63);
    EXPECT_EQ(s.whereY(), 23);
    showIoStatus(s, 2);
    EXPECT_EQ(s.textAt(63, 23, 16), " FILE NOT FOUND ");
    // The cell held 0x4C before, so this shows that the message is written in the new colour.
    EXPECT_EQ(s.cell(63, 23).attr, 0xCF);
}

}  // namespace
}  // namespace vex
