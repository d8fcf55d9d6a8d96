/*
 * Gets appended data onto the disk from a background thread, so callers need not wait for it.
 * Descriptors queue up under the mutex; the thread takes the whole queue as one batch and syncs it
 * with the lock released.
 */
#include "platform/files/flusher.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "platform/files/io_codes.hpp"

namespace vex {

Flusher::Flusher() : thread_([this] { run(); }) {}

// Descriptors still queued are synced before the join returns, as run leaves only on an empty
// queue.
Flusher::~Flusher() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    thread_.join();
}

void Flusher::add(UniqueFd fd) {
    {
        std::lock_guard lock(mutex_);
        fds_.push_back(std::move(fd));
    }
    work_.notify_all();
}

int Flusher::flushNow() {
    std::unique_lock lock(mutex_);
    urgent_ = true;
    work_.notify_all();
    // A batch being synced has already left fds_, so busy_ must be clear too.
    done_.wait(lock, [&] { return fds_.empty() && !busy_; });
    urgent_ = false;
    return failure_.exchange(0);
}

bool Flusher::pending() {
    std::lock_guard lock(mutex_);
    return !fds_.empty() || busy_;
}

void Flusher::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stop_ || !fds_.empty(); });
        if (fds_.empty()) return;  // stopping, nothing left
        // The window: lines written meanwhile go with this flush.
        work_.wait_for(lock, std::chrono::milliseconds(kDelayMs), [&] { return stop_ || urgent_; });
        std::vector<UniqueFd> batch;
        batch.swap(fds_);
        busy_ = true;
        lock.unlock();
        if (int ms = delayMs_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        int code = injectedFailure_.exchange(0);
        for (const UniqueFd& fd : batch)
            if (code == 0 && ::fdatasync(fd.get()) != 0) code = io::fromErrno(errno);
        batch.clear();
        lock.lock();
        busy_ = false;
        if (code != 0) {
            int none = 0;
            // Stored only over 0: with 5 waiting, a later 7 is dropped.
            failure_.compare_exchange_strong(none, code);
        }
        done_.notify_all();
    }
}

}  // namespace vex
