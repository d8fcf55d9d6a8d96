#pragma once
// Makes appended lines durable off the caller's thread: the line is written at once (a kill loses
// nothing), and a thread of its own flushes it to the disk within kDelayMs, every line written in
// that window together, so a slow disk never holds up the monitoring loop.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/unique_fd.hpp"

namespace vex {

class Flusher {
public:
    static constexpr int kDelayMs = 100;

    Flusher();
    ~Flusher();  // flushes what is waiting
    Flusher(const Flusher&) = delete;
    Flusher& operator=(const Flusher&) = delete;

    // Takes `fd` (a descriptor of the written file) to flush and close.
    void add(UniqueFd fd);
    // Waits until every line handed over is on the disk; the first failure since the last look
    // (a DOS result code), 0 for none.
    int flushNow();
    // A failure of a flush since the last look, 0 for none; never waits.
    int takeFailure() { return failure_.exchange(0); }
    // True while a line handed over is not yet flushed.
    bool pending();

    // Tests: each flush first waits `ms` (a slow disk); the next flush fails with `code`.
    void injectDelay(int ms) { delayMs_ = ms; }
    void injectFailure(int code) { injectedFailure_ = code; }

private:
    void run();
    std::mutex mutex_;
    std::condition_variable work_, done_;
    std::vector<UniqueFd> fds_;
    bool busy_ = false, urgent_ = false, stop_ = false;
    std::atomic<int> failure_{0};
    std::atomic<int> delayMs_{0}, injectedFailure_{0};
    std::thread thread_;
};

}  // namespace vex
