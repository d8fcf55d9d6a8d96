#pragma once
// The notify command as a site link: for every record of the chosen kinds (and an unacknowledged
// alarm again at each repeat period) it runs the command the site names, with no shell and no
// argument, the record in its environment. Its own thread; at most `maxRunning` at once, each killed
// with its process group after the timeout; what does not fit the queue is dropped and counted.
#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/expected.hpp"
#include "platform/system_log.hpp"
#include "site/hub.hpp"
#include "site/notify_settings.hpp"

namespace vex {

// The command's whole environment for one record: VEX_EVENT_*, VEX_PANEL and the kept few.
std::vector<std::string> notifyEnvironment(const NotifyOptions& o, const SiteRecord& r, std::string_view kind, int repeat);

class NotifyLink {
public:
    NotifyLink(SiteHub& hub, NotifyOptions options, SystemLog* log, size_t maxRunning = 4, size_t queueLimit = 32);
    ~NotifyLink();
    NotifyLink(const NotifyLink&) = delete;
    NotifyLink& operator=(const NotifyLink&) = delete;

    Expected<void> start();
    // Runs what waits and lets the running end, for at most the timeout; then kills what still runs
    // and counts what never started as dropped. Idempotent.
    void stop();
    // Lines for stderr at the end: records not told, commands that failed or were killed.
    std::vector<std::string> report() const;

    uint64_t started() const { return started_; }
    uint64_t dropped() const { return dropped_; }
    uint64_t failed() const { return failed_; }
    uint64_t killed() const { return killed_; }
    uint64_t outputLines() const { return outputLines_; }  // lines of the commands' output logged

private:
    using Steady = std::chrono::steady_clock;
    struct Job {
        std::vector<std::string> env;
        uint32_t sequence = 0;
        std::string kind;
    };
    struct Running {
        pid_t pid = -1;
        int pidFd = -1;
        std::array<int, 2> out{-1, -1};  // the command's stdout and stderr
        std::array<std::string, 2> partial;
        std::array<bool, 2> skipping{};  // the rest of an overlong line
        int linesLogged = 0;
        bool reaped = false;
        bool killedAtTimeout = false;
        Steady::time_point deadline;
        uint32_t sequence = 0;
        std::string kind;
    };
    struct Unacknowledged {
        bool on = false;
        int repeats = 0;
        Steady::time_point due;
        SiteRecord alarm;
    };

    void run();
    void take(const SiteItem& item, Steady::time_point now);
    void enqueue(Job job);
    void drop(uint32_t sequence, std::string_view kind, const char* why);
    void startJobs();
    void readOutput(Running& r, int stream);
    void logLine(Running& r, int stream, std::string line);
    void finish(Running& r);
    void killGroup(Running& r);
    void log(LogSeverity severity, const std::string& text);

    SiteHub& hub_;
    NotifyOptions o_;
    SystemLog* log_;
    size_t maxRunning_, queueLimit_;
    std::shared_ptr<SiteHub::Reader> reader_;
    int stopFd_ = -1;
    std::atomic<bool> stopping_{false};
    bool stopped_ = false;
    std::thread thread_;

    std::deque<Job> queue_;
    std::vector<std::unique_ptr<Running>> running_;
    std::array<Unacknowledged, 8> unacknowledged_{};
    uint64_t hubDropped_ = 0;
    std::atomic<uint64_t> told_{0}, started_{0}, dropped_{0}, failed_{0}, killed_{0}, outputLines_{0};
};

}  // namespace vex
