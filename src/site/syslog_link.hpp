#pragma once
// The system log as a site link: every record the board hands over goes out, whatever the recording
// switches say, with the hub's sequence number. Its own thread; the loop never waits for the log.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/files/system_log.hpp"
#include "site/hub.hpp"

namespace vex {

// The system log's message for one record.
LogEvent logEventOf(const SiteRecord& r);

class SyslogLink {
public:
    // At most `capacity` records wait for the log; more are dropped and counted as lost.
    SyslogLink(SiteHub& hub, SystemLog& log, size_t capacity = 1024);
    ~SyslogLink();
    SyslogLink(const SyslogLink&) = delete;
    SyslogLink& operator=(const SyslogLink&) = delete;

    // Sends what still waits, then ends the thread; records dropped on the way are counted as lost.
    void stop();
    // For tests: waits up to waitMs until the record with that sequence number was handled.
    bool waitHandled(uint32_t sequence, double waitMs);

private:
    void run();

    SiteHub& hub_;
    SystemLog& log_;
    std::shared_ptr<SiteHub::Reader> reader_;
    std::mutex mutex_;
    std::condition_variable handledCv_;
    uint32_t handled_ = 0;
    bool stopped_ = false;
    std::thread thread_;
};

}  // namespace vex
