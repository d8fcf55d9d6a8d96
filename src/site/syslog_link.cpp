/*
 * Carries the hub's records to the system log on a thread of its own. The constructor opens a
 * reader on the hub and starts the thread, which converts each record with logEventOf, logs it and
 * publishes its sequence number for waitHandled. Closing the reader in stop is what lets the
 * thread end.
 */
#include "site/syslog_link.hpp"

#include <pthread.h>

#include <chrono>

namespace vex {

LogEvent logEventOf(const SiteRecord& r) {
    LogEvent e;
    switch (r.kind) {
    case RecordKind::alarm: e.severity = LogSeverity::alert; break;
    case RecordKind::fault: e.severity = LogSeverity::error; break;
    default: e.severity = LogSeverity::notice; break;
    }
    e.kind = recordKindName(r.kind);
    e.point = r.point;
    e.channel = r.channel;
    e.legend = r.legend;
    e.when = r.when;
    e.utcOffsetMinutes = r.utcOffsetMinutes;
    return e;
}

SyslogLink::SyslogLink(SiteHub& hub, SystemLog& log, size_t capacity)
    : hub_(hub), log_(log), reader_(hub.openReader(capacity)) {
    thread_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "vex-syslog");
        run();
    });
}

SyslogLink::~SyslogLink() { stop(); }

void SyslogLink::run() {
    bool told = false;
    SiteRecord r;
    // Asleep until a record comes; once stopped, what waits is sent before the thread ends.
    for (;;) {
        // False on a reader still open means the hour ran out, so the wait starts again.
        if (!reader_->next(r, 3600e3)) {
            if (reader_->closed()) break;
            continue;
        }
        // The hub is told of the first failure only; a record that failed still counts as handled
        // below.
        if (!log_.record(logEventOf(r), r.sequence) && !told) {
            told = true;
            hub_.logFailed();
        }
        {
            std::lock_guard lock(mutex_);
            handled_ = r.sequence;
        }
        handledCv_.notify_all();
    }
}

void SyslogLink::stop() {
    {
        // Released before the join: run takes this mutex for each record, so joining under it
        // could deadlock.
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
    }
    reader_->close();
    if (thread_.joinable()) thread_.join();
    // The early return above keeps these losses from being counted twice.
    log_.countLost(reader_->dropped());
}

bool SyslogLink::waitHandled(uint32_t sequence, double waitMs) {
    std::unique_lock lock(mutex_);
    return handledCv_.wait_for(lock, std::chrono::duration<double, std::milli>(waitMs),
                               [&] { return handled_ >= sequence; });
}

}  // namespace vex
