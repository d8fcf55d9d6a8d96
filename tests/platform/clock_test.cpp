#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/clock.hpp"
#include "platform/platform.hpp"
#include "text/texts.hpp"

namespace vex {
namespace {

// A wall clock the test moves, as an operator, an NTP step or a suspend would.
int64_t gWall = 0;
int64_t fakeWall() { return gWall; }

class LocalZone {
public:
    explicit LocalZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old, hadOld_ = true;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~LocalZone() {
        if (hadOld_) ::setenv("TZ", old_.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string old_;
    bool hadOld_ = false;
};

std::string shown(const Clock& c) {
    DateTime t = c.now();
    return dateText(t) + " " + timeText(t) + " :" + std::to_string(t.second);
}

TEST(Clock, TheRealClockReadsTheLocalDateAndTimeOnEveryCall) {
    LocalZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");  // the rule itself: no zone files needed
    auto clock = makeRealClock(0, fakeWall);
    struct Step { int64_t utc; const char* local; } steps[] = {
        {1711846770, "Sun., Mar. 31, 2024  1:59 am :30"},   // 30 s before summer time begins
        {1711846830, "Sun., Mar. 31, 2024  3:00 am :30"},   // an hour skipped at once
        {1711839630, "Sun., Mar. 31, 2024 12:00 am :30"},   // the clock corrected back two hours
        {1735685999, "Tue., Dec. 31, 2024 11:59 pm :59"},   // a suspend over months
        {1735686000, "Wed., Jan.  1, 2025 12:00 am :0"},    // midnight: date and time change together
        {1729990800, "Sun., Oct. 27, 2024  2:00 am :0"},    // winter time: 2 am comes twice
        {1729990799, "Sun., Oct. 27, 2024  2:59 am :59"},
    };
    const double before = clock->nowMs();
    for (const auto& s : steps) {
        gWall = s.utc;
        EXPECT_EQ(shown(*clock), s.local) << s.utc;
    }
    // Platform time, on which every delay runs, is not moved by the wall clock.
    EXPECT_GE(clock->nowMs(), before);
    EXPECT_LT(clock->nowMs() - before, 1000);
}

TEST(Clock, TheRealClockCarriesTheOffsetOfTheInstantItRead) {
    LocalZone newYork("EST5EDT,M3.2.0,M11.1.0");
    auto clock = makeRealClock(0, fakeWall);
    gWall = 1730611800;  // 2024-11-03 05:30Z, 1:30 am summer time
    DateTime summer = clock->now();
    gWall = 1730615400;  // an hour later, 1:30 am again in winter time
    DateTime winter = clock->now();
    EXPECT_EQ(timeText(summer), timeText(winter));
    EXPECT_TRUE(summer.offsetKnown && winter.offsetKnown);
    EXPECT_EQ(summer.utcOffsetMinutes, -240);
    EXPECT_EQ(winter.utcOffsetMinutes, -300);
    // A clock run on from a given start has a wall time only.
    EXPECT_FALSE(makeVirtualClock(0)->now().offsetKnown);
}

TEST(Clock, AGivenStartRunsOnFromTheStartWhateverTheWallClock) {
    LocalZone utc("UTC0");
    int64_t start = 0;
    ASSERT_TRUE(parseStartTime("2024-03-05T09:05:10", start));
    auto real = makeRealClock(start);
    auto virt = makeVirtualClock(start);
    virt->spend(61000);
    EXPECT_EQ(shown(*real), "Tue., Mar.  5, 2024  9:05 am :10");
    EXPECT_EQ(shown(*virt), "Tue., Mar.  5, 2024  9:06 am :11");
}

TEST(Clock, ThePlatformsRealClockFollowsTheSystemUnlessAStartIsGiven) {
    PlatformOptions o;
    o.terminal = false;
    o.sound = {"none"};
    // The system's time just before and just after: a minute's edge may fall between.
    const DateTime before = localDateTime(systemWallClock());
    auto p = makePlatform(o);
    ASSERT_TRUE(p) << p.error();
    const DateTime got = (*p)->clock->now();
    const DateTime after = localDateTime(systemWallClock());
    auto stamp = [](const DateTime& t) { return dateText(t) + " " + timeText(t); };
    EXPECT_TRUE(stamp(got) == stamp(before) || stamp(got) == stamp(after))
        << stamp(got) << " is neither " << stamp(before) << " nor " << stamp(after);

    ASSERT_TRUE(parseStartTime("1999-12-31T23:59", o.startEpoch));
    o.startGiven = true;
    auto q = makePlatform(o);
    ASSERT_TRUE(q) << q.error();
    EXPECT_EQ(dateText((*q)->clock->now()), "Fri., Dec. 31, 1999");
}

}  // namespace
}  // namespace vex
