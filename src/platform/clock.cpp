/*
 * Gives the program its time through one interface with two implementations: a real clock that
 * sleeps on the steady clock and a virtual one whose time moves only when it is spent. Dates pass
 * through a count of days since 1970, converted both ways by integer arithmetic. A stop signal
 * leaves its number in a shared atomic and a byte in a pipe; the clocks' waits test the number and
 * throw ProgramEnd from the waiting thread. The pipe must exist before a long wait can be woken
 * this way; without it, waits fall back to short slices.
 */
#include "platform/clock.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/program_end.hpp"

namespace vex {
namespace {

std::atomic<int> gStopSignal{0};

// Written by requestStop, so a long wait of the real clock ends at once on a stop signal.
std::atomic<int> gStopPipeWrite{-1};
// The byte is never read out, so once a stop is requested this end stays readable and later polls
// return at once.
std::atomic<int> gStopPipeRead{-1};

// If the pipe cannot be made, both ends stay -1. It is non-blocking so that the write in the
// signal handler cannot hang on a full pipe.
void openStopPipe() {
    static std::once_flag once;
    std::call_once(once, [] {
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
        gStopPipeRead.store(fds[0]);
        gStopPipeWrite.store(fds[1]);
    });
}

// The exit status follows the shell's convention: SIGTERM (15) ends the run with 143.
void checkStop() {
    if (int sig = gStopSignal.load()) throw ProgramEnd{128 + sig, ""};
}

// Days from 1970-01-01 to a civil date (Howard Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last. For 2000-03-01, era is 5 and doe
    // 0, giving 5 * 146097 - 719468 = 11017.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

class RealClock final : public Clock {
public:
    RealClock(int64_t start, WallClock wall) : Clock(start), wall_(wall), origin_(std::chrono::steady_clock::now()) {}
    DateTime now() const override {
        if (!wall_) return Clock::now();
        // One conversion per second: the monitoring loop asks on every pass.
        const int64_t t = wall_();
        // shownSecond_ starts at INT64_MIN so that the first reading is converted too.
        if (t != shownSecond_) {
            shownSecond_ = t;
            shown_ = localDateTime(t);
        }
        return shown_;
    }
    double nowMs() const override {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - origin_).count();
    }
    double msIntoSecond() const override {
        if (!wall_) return Clock::msIntoSecond();
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        return static_cast<double>(ts.tv_nsec) / 1e6;
    }
    void spend(double ms) override {
        if (ms <= 0) return;
        // Deadlines run on from the last one, so many short holds add up to the sum of their lengths.
        double now = nowMs();
        // A lag of up to 2 ms is made up, a longer one is not. With the last deadline at 100,
        // spend(10) at 101.5 aims for 110, but at 150 it aims for 158.
        double target = (waited_ ? now : std::max(deadline_, now - 2.0)) + ms;
        waited_ = false;
        deadline_ = target;
        auto when = origin_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double, std::milli>(target));
        // Sleep in slices so a termination signal is seen within 10 ms.
        for (;;) {
            checkStop();
            auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
            if (when <= slice) break;
            std::this_thread::sleep_until(slice);
        }
        std::this_thread::sleep_until(when);
    }
    bool waitInput(int fd, double ms) override {
        checkStop();
        pollfd p{fd, POLLIN, 0};
        // Rounded up, since a wait of 0.3 ms cut to 0 would make the caller spin. The 10 ms cap
        // means false can come before `ms` has passed.
        int r = ::poll(&p, 1, static_cast<int>(std::ceil(std::min(ms, 10.0))));
        waited_ = true;  // the next delay counts from its own start, not from an old deadline
        checkStop();
        return r > 0;
    }
    int waitInputs(int fd, int otherFd, double ms) override {
        const int r = Clock::waitInputs(fd, otherFd, ms);
        waited_ = true;
        return r;
    }
    bool isVirtual() const override { return false; }

private:
    WallClock wall_;
    std::chrono::steady_clock::time_point origin_;
    double deadline_ = 0;
    bool waited_ = false;
    mutable int64_t shownSecond_ = INT64_MIN;
    mutable DateTime shown_;
};

class VirtualClock final : public Clock {
public:
    explicit VirtualClock(int64_t start) : Clock(start) {}
    double nowMs() const override { return now_; }
    // Time that passes at once still ends the run at a stop signal, as the real clock's waits do.
    void spend(double ms) override {
        checkStop();
        if (ms > 0) now_ += ms;
    }
    // Reports no input whatever the descriptor holds; the time is spent in full.
    bool waitInput(int, double ms) override { spend(ms); return false; }
    bool isVirtual() const override { return true; }

private:
    double now_ = 0;
};

}  // namespace

namespace {

extern "C" void onHeadlessStopSignal(int sig) {
    // A second stop signal restores the default action and raises itself again. The signal is
    // blocked while its handler runs, so it takes effect on return.
    if (stopRequested() != 0) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(sig, &dfl, nullptr);
        ::raise(sig);
        return;
    }
    requestStop(sig);
}

}  // namespace

void catchStopSignals() {
    // Opened before the handlers are installed, so the first signal already finds the write end.
    openStopPipe();
    struct sigaction sa{};
    sa.sa_handler = onHeadlessStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : kStopSignals) ::sigaction(sig, &sa, nullptr);
}

void requestStop(int signalNumber) {
    // Stored before the write: a wait woken by the byte must find the number set.
    gStopSignal.store(signalNumber);
    if (int fd = gStopPipeWrite.load(); fd >= 0) {
        [[maybe_unused]] ssize_t n = ::write(fd, "s", 1);
    }
}

int Clock::waitInputs(int fd, int otherFd, double ms) {
    const int stopFd = gStopPipeRead.load();
    // With one descriptor the wait goes to waitInput, which on the real clock looks for a stop
    // signal at least every 10 ms.
    if (isVirtual() || stopFd < 0) {
        if (otherFd < 0) return waitInput(fd, ms) ? 1 : 0;
        if (fd < 0) return waitInput(otherFd, ms) ? 2 : 0;
    }
    checkStop();
    // One sleep for the whole wait: the stop pipe wakes it for a signal.
    pollfd p[3] = {{fd, POLLIN, 0}, {otherFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    // Waits over a minute return 0 early, so the caller must check the time itself. poll skips
    // negative descriptors.
    const int r = ::poll(p, 3, static_cast<int>(std::ceil(std::clamp(ms, 0.0, 60000.0))));
    checkStop();
    if (r <= 0) return 0;
    // A hang-up or error counts as readable, otherwise poll would return at once with nothing
    // reported, again and again.
    constexpr short kReady = POLLIN | POLLHUP | POLLERR;
    return (fd >= 0 && (p[0].revents & kReady) ? 1 : 0) | (otherFd >= 0 && (p[1].revents & kReady) ? 2 : 0);
}
int stopRequested() { return gStopSignal.load(); }

DateTime dateTimeFromEpoch(int64_t epochSeconds) {
    // Rounds down before 1970 as well: second -1 gives day -1 and 86399 seconds, or 23:59:59.
    int64_t days = epochSeconds >= 0 ? epochSeconds / 86400 : -((-epochSeconds + 86399) / 86400);
    int64_t secs = epochSeconds - days * 86400;
    // Civil date from days (inverse of daysFromCivil).
    int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    DateTime dt;
    // January and February close the March-based year, so they belong to the next civil one.
    dt.year = static_cast<int>(y + (m <= 2));
    dt.month = static_cast<int>(m);
    dt.day = static_cast<int>(d);
    // Adding 11 keeps the sum positive for negative days: day -1 gives 10 % 7 = 3, a Wednesday.
    dt.dayOfWeek = static_cast<int>((days % 7 + 11) % 7);  // 1970-01-01 was a Thursday (4)
    dt.hour = static_cast<int>(secs / 3600);
    dt.minute = static_cast<int>(secs / 60 % 60);
    dt.second = static_cast<int>(secs % 60);
    return dt;
}

DateTime Clock::now() const {
    return dateTimeFromEpoch(startEpoch_ + static_cast<int64_t>(std::floor(nowMs() / 1000.0)));
}

double Clock::msIntoSecond() const { return std::fmod(std::max(nowMs(), 0.0), 1000.0); }

uint32_t Clock::ticks() const {
    // Counts from the start time plus platform time, so corrections of the wall clock do not move
    // the ticks. Starting at 23:59:59, two seconds later the count is 18.
    double msOfDay = static_cast<double>(((startEpoch_ % 86400) + 86400) % 86400) * 1000.0 + nowMs();
    double day = 86400000.0;
    msOfDay = std::fmod(msOfDay, day);
    return static_cast<uint32_t>(std::floor(msOfDay * kTicksPerSecond / 1000.0));
}

bool parseStartTime(const char* text, int64_t& epoch) {
    int y, mo, d, h, mi, s = 0;
    char tail = 0;
    // `tail` catches trailing text: one more character raises the count and the time is refused.
    // The second scan does this for the form without seconds, where `s` stays 0.
    int n = std::sscanf(text, "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail);
    if (n == 5) {
        n = std::sscanf(text, "%4d-%2d-%2dT%2d:%2d%c", &y, &mo, &d, &h, &mi, &tail);
        if (n != 5) return false;
    } else if (n != 6) {
        return false;
    }
    static const int mdays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before it indexes mdays; February's 29 is settled by the leap year test
    // below.
    if (y < 1980 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > mdays[mo - 1] || h < 0 || h > 23 ||
        mi < 0 || mi > 59 || s < 0 || s > 59)
        return false;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (mo == 2 && d == 29 && !leap) return false;
    epoch = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + s;
    return true;
}

int64_t systemLocalEpoch() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // Local fields are counted as if they were UTC, so dateTimeFromEpoch gives back the same wall
    // time.
    return daysFromCivil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday)) *
               86400 + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

int64_t systemWallClock() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec);
}

DateTime localDateTime(int64_t utcSeconds) {
    const auto t = static_cast<std::time_t>(utcSeconds);
    std::tm tm{};
    DateTime dt;
    // Falls back to UTC fields, with offsetKnown left false.
    if (!localtime_r(&t, &tm)) return dateTimeFromEpoch(utcSeconds);
    dt.year = tm.tm_year + 1900;
    dt.month = tm.tm_mon + 1;
    dt.day = tm.tm_mday;
    dt.dayOfWeek = tm.tm_wday;
    dt.hour = tm.tm_hour;
    dt.minute = tm.tm_min;
    dt.second = std::min(tm.tm_sec, 59);  // a leap second shows as :59
    dt.offsetKnown = true;
    dt.utcOffsetMinutes = static_cast<int>(tm.tm_gmtoff / 60);
    return dt;
}

std::unique_ptr<Clock> makeRealClock(int64_t start, WallClock wall) {
    // The virtual clock needs no pipe for its waits, as they do not sleep.
    openStopPipe();
    return std::make_unique<RealClock>(start, wall);
}
std::unique_ptr<Clock> makeVirtualClock(int64_t start) { return std::make_unique<VirtualClock>(start); }

}  // namespace vex
