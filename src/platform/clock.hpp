#pragma once
#include <csignal>
#include <cstdint>
#include <memory>

namespace vex {

struct DateTime {
    int year = 2000, month = 1, day = 1, dayOfWeek = 6;  // dayOfWeek 0 = Sunday
    int hour = 0, minute = 0, second = 0;
    // The zone's offset from UTC at this instant, when the time was read from the system's clock; a
    // wall time alone cannot give it in the hour that a change to winter time repeats.
    bool offsetKnown = false;
    int utcOffsetMinutes = 0;
};

// Platform time: milliseconds since the program started (fractions allowed) on a monotonic clock, the
// date and time, and the BIOS tick count (18.2065 Hz since midnight). The date and time follow the
// system's local wall clock, read afresh on every call, so a daylight-saving change, a clock
// correction or a suspend shows at once; a clock given a start (VEX_START, the virtual clock) runs
// on from that start with platform time instead.
class Clock {
public:
    static constexpr double kTicksPerSecond = 18.2065;

    virtual ~Clock() = default;
    virtual double nowMs() const = 0;
    // Lets `ms` pass (real: sleeps until the deadline, never spins; virtual: advances at once).
    virtual void spend(double ms) = 0;
    // Waits up to `ms` for input on `fd` (real clock) or lets `ms` pass (virtual). Returns true when
    // the descriptor became readable.
    virtual bool waitInput(int fd, double ms) = 0;
    // Waits up to `ms` for input on either descriptor (-1: none); bit 0 / bit 1 of the result tell
    // which became readable. On the real clock a stop signal cuts the wait short however long it is.
    virtual int waitInputs(int fd, int otherFd, double ms);
    virtual bool isVirtual() const = 0;

    void delay(int ms) { if (ms > 0) spend(ms); }
    // Date and time from one reading: a caller that needs both takes them from one DateTime.
    virtual DateTime now() const;
    // Milliseconds already gone of the second now() shows, 0 to under 1000.
    virtual double msIntoSecond() const;
    uint32_t ticks() const;

protected:
    explicit Clock(int64_t startEpochSeconds) : startEpoch_(startEpochSeconds) {}
    int64_t startEpoch_;  // local wall time at platform time 0, as seconds of a proleptic epoch
};

// The system's wall clock as seconds since 1970 (UTC); replaceable in tests.
using WallClock = int64_t (*)();
int64_t systemWallClock();
// Local date and time of a wall-clock reading, in the time zone in force.
DateTime localDateTime(int64_t utcSeconds);

// Parses "YYYY-MM-DDTHH:MM[:SS]" into local epoch seconds; false when malformed.
bool parseStartTime(const char* text, int64_t& epochSeconds);
// Local wall time of the system clock now, as epoch seconds in the same frame.
int64_t systemLocalEpoch();
DateTime dateTimeFromEpoch(int64_t epochSeconds);

// A termination signal (SIGTERM, SIGHUP) only records its number here; the next delay or wait of the
// real clock ends the run from the program's own thread, so every way out restores the terminal.
void requestStop(int signalNumber);  // async-signal-safe
int stopRequested();                  // 0 when none
// Signals that end the program by default and can wait for its next step.
inline constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                       SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR, SIGIO};
// Without a terminal (headless runs): each stop signal only requests the stop, so the run ends
// through the same path as on a terminal (owed records, screen file, sound outputs); a second one
// while the first waits ends the process at once.
void catchStopSignals();

// With `wall` the date and time are read from it on every call; without, they run on from the start.
std::unique_ptr<Clock> makeRealClock(int64_t startEpochSeconds, WallClock wall = nullptr);
std::unique_ptr<Clock> makeVirtualClock(int64_t startEpochSeconds);

}  // namespace vex
