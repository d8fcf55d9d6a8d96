#pragma once
#include <cstdint>
#include <memory>

namespace vex {

struct DateTime {
    int year = 2000, month = 1, day = 1, dayOfWeek = 6;  // dayOfWeek 0 = Sunday
    int hour = 0, minute = 0, second = 0;
};

// Platform time: milliseconds since the program started (fractions allowed), the wall date and time
// derived from the start time, and the BIOS tick count (18.2065 Hz since midnight).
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
    virtual bool isVirtual() const = 0;

    void delay(int ms) { if (ms > 0) spend(ms); }
    DateTime now() const;
    uint32_t ticks() const;

protected:
    explicit Clock(int64_t startEpochSeconds) : startEpoch_(startEpochSeconds) {}
    int64_t startEpoch_;  // local wall time at platform time 0, as seconds of a proleptic epoch
};

// Parses "YYYY-MM-DDTHH:MM[:SS]" into local epoch seconds; false when malformed.
bool parseStartTime(const char* text, int64_t& epochSeconds);
// Local wall time of the system clock now, as epoch seconds in the same frame.
int64_t systemLocalEpoch();
DateTime dateTimeFromEpoch(int64_t epochSeconds);

// A termination signal (SIGTERM, SIGHUP) only records its number here; the next delay or wait of the
// real clock ends the run from the program's own thread, so every way out restores the terminal.
void requestStop(int signalNumber);  // async-signal-safe
int stopRequested();                  // 0 when none

std::unique_ptr<Clock> makeRealClock(int64_t startEpochSeconds);
std::unique_ptr<Clock> makeVirtualClock(int64_t startEpochSeconds);

}  // namespace vex
