#pragma once
// Events to the system log: one RFC 5424 message per record, over a UNIX datagram socket, sent
// without ever waiting, so a missing or full log never holds up monitoring.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/clock.hpp"
#include "platform/cp437.hpp"
#include "platform/unique_fd.hpp"

namespace vex {

enum class LogSeverity : int { alert = 1, error = 3, warning = 4, notice = 5 };

struct LogEvent {
    LogSeverity severity = LogSeverity::notice;
    std::string_view kind;  // ALARM, ACKNOWLEDGED, RETURN, FAULT or RESTORE; also the message's MSGID
    int point = 0;          // 1 to 8 for a point's record
    char channel = 0;       // 'A' or 'B' for a channel's line record (then no point)
    Text legend;            // CP437; for a panel note, its text
    bool panelNote = false; // a fault of the panel itself (no sound device): no point or channel
    DateTime when;          // local wall time
    int utcOffsetMinutes = 0;
};

// The parts of the header that stay the same for the run.
struct LogOrigin {
    std::string host = "-";  // printable ASCII, no blanks
    std::string app = "thevexv1";
    long pid = 0;
};

// The whole datagram: header, structured data, and the legend as text.
std::string syslogMessage(const LogEvent& e, uint32_t sequence, const LogOrigin& origin);
// An SD-PARAM value: '"', '\' and ']' escaped with a backslash.
std::string sdParamValue(std::string_view utf8);
// "2024-03-05T09:05:00+01:00".
std::string isoTime(const DateTime& t, int offset);
// The offset from UTC, in minutes, that the time carries; for a wall time alone (a given start) the
// zone's offset at that wall time, which in a repeated hour is its first.
int utcOffsetMinutes(const DateTime& local);
// A host name as the header may carry it: "-" when it has nothing printable.
std::string headerHost(std::string_view name);

class SystemLog {
public:
    // Paths longer than a socket address can hold are refused by the settings check before this.
    // A socket that is not there is looked for again at most once per `retrySeconds`.
    explicit SystemLog(std::string path, double retrySeconds = 1.0);
    SystemLog(const SystemLog&) = delete;
    SystemLog& operator=(const SystemLog&) = delete;

    // Formats and sends one event; false when it could not go out at once (counted).
    bool record(const LogEvent& e);
    // The same with the sequence number the records were given elsewhere (one count for every link).
    bool record(const LogEvent& e, uint32_t sequence);
    // Records that never reached this log (dropped on the way) count as lost in the report.
    void countLost(uint64_t n) {
        std::lock_guard lock(mutex_);
        records_ += n;
        failures_ += n;
    }
    uint64_t failures() const {
        std::lock_guard lock(mutex_);
        return failures_;
    }
    // "3 of 5 records were not sent to the system log at PATH (no socket there, or it was full)";
    // "1 of 1 record was not sent ...".
    std::string lossReport() const;
    uint32_t lastSequence() const {
        std::lock_guard lock(mutex_);
        return sequence_;
    }
    const std::string& path() const { return path_; }
    LogOrigin& origin() { return origin_; }

    static constexpr size_t kMaxPath = 107;

private:
    bool connectSocket();
    bool connectDue();
    bool recordLocked(const LogEvent& e, uint32_t sequence);

    // The log's own thread sends the records; a panel note may come from the loop: one at a time.
    mutable std::mutex mutex_;
    std::string path_;
    LogOrigin origin_;
    UniqueFd fd_;
    bool connected_ = false;
    double retrySeconds_;
    double nextConnect_ = 0;  // steady seconds
    uint32_t sequence_ = 0;
    uint64_t records_ = 0;
    uint64_t failures_ = 0;
};

}  // namespace vex
