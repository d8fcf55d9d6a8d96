/*
 * Runs the user's command once for each wanted hub record, and again at intervals for an alarm
 * that stays unacknowledged. One thread does the work in run(): take() turns items from the hub
 * into queued jobs, startJobs() spawns them up to a limit, and poll() then waits for output,
 * exits, new items, the stop signal or the next due time. A command's slot is held until it has
 * been reaped and both its pipes are closed. stop() raises a flag, wakes the thread and joins it;
 * queued and running commands get one more timeout period before they are dropped or killed.
 */
#include "site/notify_link.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/unique_fd.hpp"
#include "site/links.hpp"

namespace vex {
namespace {

// A longer line is logged as its first 256 bytes and the rest is skipped up to the newline.
constexpr size_t kMaxLine = 256;      // bytes of one output line that reach the log
constexpr int kMaxLinesPerRun = 32;   // lines of one run that reach the log; the rest is read and let go

std::string pointText(const SiteRecord& r) {
    if (r.panelNote) return "";
    if (r.channel == 'A' || r.channel == 'B') return std::string(1, r.channel);
    return std::to_string(r.point);
}

int pidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
    // The descriptor becomes readable when the process ends, which lets poll() wait for exits
    // beside the pipes. On -1 the command still runs, and run() looks at it every 50 ms instead.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    // The -1 makes a second call harmless, and for a command's pipes it is also the mark that the
    // output is finished.
    fd = -1;
}

// A pipe whose ends close themselves; false with errno set.
bool makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return true;
}

// No shell and no argument but the path; stdin from /dev/null, stdout and stderr to the two pipes,
// no other descriptor, default signals and no mask. A failure says the system's reason.
Expected<pid_t> spawn(const std::string& path, const std::vector<std::string>& env, std::array<int, 2>& readEnds) {
    // The write ends must close in this process when the function returns: while a copy stayed
    // open here, reading would never reach the end of the output.
    UniqueFd outRead, outWrite, errRead, errWrite;
    if (!makePipe(outRead, outWrite) || !makePipe(errRead, errWrite)) return unexpected(std::strerror(errno));
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // The actions run in the order they are added, so the pipes are copied to 1 and 2 before
    // everything from 3 up is closed. The copies do not inherit close-on-exec and so survive into
    // the command.
    posix_spawn_file_actions_adddup2(&fa, outWrite.get(), 1);
    posix_spawn_file_actions_adddup2(&fa, errWrite.get(), 2);
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);  // SIGPIPE and SIGXFSZ are ignored here
    // A session of its own: its process group is killed whole, and it has no controlling terminal,
    // so nothing it runs can read the operator's keys or draw on the board through /dev/tty.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    // These pointers lead into the strings of env, which must stay unchanged until posix_spawn has
    // returned. The list ends with a null pointer, as exec requires.
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    // posix_spawn returns the error number itself, so errno is not looked at here.
    const int err = posix_spawn(&pid, path.c_str(), &fa, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (err != 0) return unexpected(std::strerror(err));
    // Released so that the read ends outlive this function; from here the caller owns them. They
    // are non-blocking because readOutput() reads until nothing is left, while the command's own
    // ends stay blocking.
    readEnds = {outRead.release(), errRead.release()};
    for (int fd : readEnds) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return pid;
}

}  // namespace

std::vector<std::string> notifyEnvironment(const NotifyOptions& o, const SiteRecord& r, std::string_view kind, int repeat) {
    // The kept variables come first and the event's own are appended. VEX_EVENT_REPEAT is 0 for
    // the record itself and 1, 2 and so on for its repeats.
    std::vector<std::string> env = o.keptEnvironment;
    env.push_back("VEX_EVENT_KIND=" + std::string(kind));
    env.push_back("VEX_EVENT_POINT=" + pointText(r));
    // Every CP437 byte as its glyph: the text the user typed, with no control byte in it.
    env.push_back("VEX_EVENT_LEGEND=" + toUtf8(r.legend));
    env.push_back("VEX_EVENT_TIME=" + isoTime(r.when, r.utcOffsetMinutes));
    env.push_back("VEX_EVENT_SEQUENCE=" + std::to_string(r.sequence));
    env.push_back("VEX_EVENT_REPEAT=" + std::to_string(repeat));
    env.push_back("VEX_PANEL=" + o.panel);
    return env;
}

// Both limits are at least 1: with no slot a job could never start, and with no queue each one
// would be dropped. The reader is opened here, before the thread exists, and its arguments use o_,
// which must therefore be declared ahead of reader_.
NotifyLink::NotifyLink(SiteHub& hub, NotifyOptions options, SystemLog* log, size_t maxRunning, size_t queueLimit)
    : hub_(hub),
      o_(std::move(options)),
      log_(log),
      maxRunning_(std::max<size_t>(1, maxRunning)),
      queueLimit_(std::max<size_t>(1, queueLimit)),
      reader_(hub.openReader(256, o_.repeatSeconds > 0, true)) {}

NotifyLink::~NotifyLink() {
    // The thread polls stopFd_, so it has to be joined before the descriptor is closed.
    stop();
    closeFd(stopFd_);
}

Expected<void> NotifyLink::start() {
    stopFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stopFd_ < 0) return unexpected(std::string("VEX_NOTIFY: cannot start: ") + std::strerror(errno));
    thread_ = std::thread([this] { run(); });
    return {};
}

void NotifyLink::stop() {
    if (stopped_) return;
    stopped_ = true;
    // Set before the write, so the woken thread finds the flag up. The join can last about as long
    // as the command timeout, since running commands are allowed to end.
    stopping_ = true;
    if (stopFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
}

void NotifyLink::log(LogSeverity severity, const std::string& text) {
    if (!log_) return;
    LogEvent e;
    e.severity = severity;
    e.panelNote = true;
    e.kind = "NOTIFY";
    e.legend = cp(text);
    const DateTime now = localDateTime(systemWallClock());
    e.when = now;
    e.utcOffsetMinutes = utcOffsetMinutes(now);
    // A failed write is passed on to the hub and not tried again.
    if (!log_->record(e, hub_.nextSequence())) hub_.logFailed();
}

void NotifyLink::drop(uint32_t sequence, std::string_view kind, const char* why) {
    // Counted first, so the total in the message includes this record.
    ++dropped_;
    log(LogSeverity::error, "notify: record " + std::to_string(sequence) + " (" + std::string(kind) +
                                ") was not told: " + why + "; " + counted(dropped_, "record", "records") +
                                " not told so far");
}

void NotifyLink::enqueue(Job job) {
    // Counted before the limit is checked, so told_ includes jobs dropped here and report() can
    // give "dropped of total". With a full queue it is the new job that goes; older ones keep
    // their place.
    ++told_;
    if (queue_.size() >= queueLimit_) {
        drop(job.sequence, job.kind, "the queue was full");
        return;
    }
    queue_.push_back(std::move(job));
}

void NotifyLink::take(const SiteItem& item, Steady::time_point now) {
    if (item.kind == SiteItem::Kind::point) {
        // An alarm is unacknowledged while its light is AL; any other light ends its repeats.
        if (item.point.light != 2) unacknowledged_[static_cast<size_t>(item.index - 1)].on = false;
        return;
    }
    if (item.kind != SiteItem::Kind::record) return;
    const SiteRecord& r = item.record;
    const std::string kind = r.panelNote ? "NOSOUND" : std::string(recordKindName(r.kind));
    // This stands before the wants() test, so an alarm is watched for repeats even when its own
    // kind is not wanted. A new alarm on the same point replaces the old one and restarts both the
    // count and the interval.
    if (o_.repeatSeconds > 0 && !r.panelNote && r.kind == RecordKind::alarm && r.point >= 1 && r.point <= 8) {
        Unacknowledged& u = unacknowledged_[static_cast<size_t>(r.point - 1)];
        u.on = true;
        u.repeats = 0;
        u.alarm = r;
        u.due = now + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(o_.repeatSeconds));
    }
    if (!o_.wants(kind)) return;
    enqueue(Job{notifyEnvironment(o_, r, kind, 0), r.sequence, kind});
}

void NotifyLink::startJobs() {
    // A command that cannot start takes no slot and is not retried; the loop goes on to the next
    // job. The deadline counts from the start of the command, so time spent in the queue does not
    // shorten it.
    while (!queue_.empty() && running_.size() < maxRunning_) {
        Job job = std::move(queue_.front());
        queue_.pop_front();
        auto r = std::make_unique<Running>();
        const auto pid = spawn(o_.path, job.env, r->out);
        if (!pid) {
            ++failed_;
            log(LogSeverity::error, "notify: " + o_.path + " could not start for record " + std::to_string(job.sequence) +
                                        " (" + job.kind + "): " + pid.error());
            continue;
        }
        r->pid = *pid;
        ++started_;
        r->pidFd = pidfdOpen(r->pid);
        r->deadline = Steady::now() + std::chrono::seconds(o_.timeoutSeconds);
        r->sequence = job.sequence;
        r->kind = job.kind;
        running_.push_back(std::move(r));
    }
}

void NotifyLink::logLine(Running& r, int stream, std::string line) {
    if (r.linesLogged > kMaxLinesPerRun) return;
    if (++r.linesLogged > kMaxLinesPerRun) {
        log(LogSeverity::notice, "notify: record " + std::to_string(r.sequence) + ": more output, not logged");
        return;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++outputLines_;
    log(stream == 0 ? LogSeverity::notice : LogSeverity::error,
        "notify: record " + std::to_string(r.sequence) + (stream == 0 ? " stdout: " : " stderr: ") + line);
}

void NotifyLink::readOutput(Running& r, int stream) {
    int& fd = r.out[static_cast<size_t>(stream)];
    std::string& partial = r.partial[static_cast<size_t>(stream)];
    bool& skipping = r.skipping[static_cast<size_t>(stream)];
    char buf[4096];
    for (;;) {
        // Reads until the pipe is empty for now (EAGAIN) or at its end. An unfinished line waits
        // in partial for the next call; at the end, or on a read error, it is logged as it stands
        // and the descriptor is closed.
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            if (!partial.empty()) logLine(r, stream, std::move(partial));
            partial.clear();
            closeFd(fd);
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buf[i];
            if (c == '\n') {
                if (!skipping) logLine(r, stream, std::move(partial));
                partial.clear();
                skipping = false;
            } else if (!skipping) {
                partial += c;
                // Of a 300-byte line, 256 bytes are logged and the other 44 skipped. The newline
                // then only ends the skipping, so a line of exactly 256 bytes is not followed by
                // an empty one.
                if (partial.size() >= kMaxLine) {
                    logLine(r, stream, std::move(partial));
                    partial.clear();
                    skipping = true;
                }
            }
        }
    }
}

void NotifyLink::killGroup(Running& r) {
    // The group is killed only once, although run() calls this on each pass after the deadline.
    // The negative pid names the whole group, whose number is the command's pid because it was
    // started in a session of its own.
    if (r.killedAtTimeout) return;
    r.killedAtTimeout = true;
    ::kill(-r.pid, SIGKILL);
    ++killed_;
    log(LogSeverity::error, "notify: the command for record " + std::to_string(r.sequence) + " (" + r.kind +
                                ") did not end within " + std::to_string(o_.timeoutSeconds) + " s: killed");
    // Closed without reading further, so that a process which left the group and still holds a
    // pipe cannot keep the slot taken.
    for (int& fd : r.out) closeFd(fd);
}

void NotifyLink::finish(Running& r) {
    int status = 0;
    pid_t got;
    do got = ::waitpid(r.pid, &status, WNOHANG);
    while (got < 0 && errno == EINTR);
    // 0 means still running, to be asked again later. An error counts as ended, so the slot comes
    // free, but status then says nothing and is not judged. A command killed at its timeout is
    // already in killed_ and is not counted as failed too.
    if (got == 0) return;
    r.reaped = true;
    closeFd(r.pidFd);
    if (r.killedAtTimeout || got < 0) return;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    ++failed_;
    const std::string how = WIFEXITED(status) ? "exited with status " + std::to_string(WEXITSTATUS(status))
                                              : "ended by signal " + std::to_string(WTERMSIG(status));
    log(LogSeverity::error, "notify: the command for record " + std::to_string(r.sequence) + " (" + r.kind + ") " + how);
}

void NotifyLink::run() {
    std::vector<pollfd> fds;
    // Runs parallel to fds: entry i tells whose descriptor fds[i] is.
    std::vector<std::pair<Running*, int>> owners;  // -1: its pidfd; 0, 1: its stdout, stderr
    Steady::time_point stopBy{};
    bool stopSeen = false;
    for (;;) {
        auto now = Steady::now();
        // Looked at before the reader is emptied, so what the hub was given before stop() is still
        // taken in this same pass.
        if (stopping_ && !stopSeen) {
            stopSeen = true;
            stopBy = now + std::chrono::seconds(o_.timeoutSeconds);
        }
        SiteItem item;
        while (reader_->next(item, 0)) take(item, now);
        // dropped() is a running total, so only the growth is added: after 3 and then 5, the
        // second pass adds 2.
        if (const uint64_t d = reader_->dropped(); d > hubDropped_) {
            dropped_ += d - hubDropped_;
            hubDropped_ = d;
            log(LogSeverity::error, "notify: " + counted(dropped_, "record", "records") +
                                        " not told so far (the board's records came faster than they were taken)");
        }
        // A lost state may be the one that showed an acknowledgement, and the alarm would then
        // repeat without end. The latest states only end repeats here; starting them needs an
        // alarm record.
        if (reader_->takeStatesLost()) {
            const SiteHub::States s = hub_.latestStates();
            for (size_t k = 0; k < 8; ++k)
                if (s.known[k] && s.points[k].light != 2) unacknowledged_[k].on = false;
        }
        if (!stopSeen) {
            for (auto& u : unacknowledged_) {
                if (!u.on || now < u.due) continue;
                ++u.repeats;
                // Counted from the last due time and not from now, so small delays do not add up.
                // With 60 s, a repeat due at 60 but reached at 200 moves to 120, is raised to 200,
                // goes out once more on the next pass, and is then due at 260.
                u.due += std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(o_.repeatSeconds));
                if (u.due < now) u.due = now;  // a late thread does not fire a burst
                enqueue(Job{notifyEnvironment(o_, u.alarm, "UNACKNOWLEDGED", u.repeats), u.alarm.sequence, "UNACKNOWLEDGED"});
            }
        }
        // The queue is emptied before startJobs(), so no command starts once the time is up.
        if (stopSeen && now >= stopBy) {
            while (!queue_.empty()) {
                drop(queue_.front().sequence, queue_.front().kind, "the run ended first");
                queue_.pop_front();
            }
        }
        // A command is done once it has ended and its output is read to the end; its slot is free.
        running_.erase(std::remove_if(running_.begin(), running_.end(),
                                      [](const auto& r) { return r->reaped && r->out[0] < 0 && r->out[1] < 0; }),
                       running_.end());
        startJobs();
        // The deadline also ends a command that has exited while something it started still holds
        // its output open.
        for (auto& r : running_)
            if (now >= r->deadline || (stopSeen && now >= stopBy)) killGroup(*r);
        // Without a pidfd nothing wakes poll() at the exit, so waitpid is asked on each pass.
        for (auto& r : running_)
            if (!r->reaped && (r->pidFd < 0 || r->killedAtTimeout)) finish(*r);
        if (stopSeen && queue_.empty() && running_.empty()) break;

        // The earliest moment at which something falls due by itself; if it stays at max, poll()
        // waits without a limit.
        Steady::time_point wake = Steady::time_point::max();
        for (const auto& r : running_) wake = std::min(wake, r->deadline);
        for (const auto& u : unacknowledged_)
            if (u.on && !stopSeen) wake = std::min(wake, u.due);
        if (stopSeen) wake = std::min(wake, stopBy);
        fds.clear();
        owners.clear();
        fds.push_back({reader_->wakeFd(), POLLIN, 0});
        fds.push_back({stopFd_, POLLIN, 0});
        owners.emplace_back(nullptr, 0);
        owners.emplace_back(nullptr, 0);
        bool tick = false;
        for (auto& r : running_) {
            if (r->pidFd >= 0 && !r->reaped) {
                fds.push_back({r->pidFd, POLLIN, 0});
                owners.emplace_back(r.get(), -1);
            } else if (!r->reaped) {
                tick = true;  // no pidfd: looked at again shortly
            }
            for (int s = 0; s < 2; ++s)
                if (r->out[static_cast<size_t>(s)] >= 0) {
                    fds.push_back({r->out[static_cast<size_t>(s)], POLLIN, 0});
                    owners.emplace_back(r.get(), s);
                }
        }
        int timeout = -1;
        if (wake != Steady::time_point::max()) {
            // The cast cuts off fractions, so 1.7 ms would become 1 and wake the thread too early;
            // the added 1 makes it 2. A moment already past gives 0, and a wait beyond a minute is
            // simply worked out again after 60 s.
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1;
            timeout = static_cast<int>(std::clamp<long long>(ms, 0, 60000));
        }
        if (tick) timeout = timeout < 0 ? 50 : std::min(timeout, 50);
        const int n = ::poll(fds.data(), fds.size(), timeout);
        // On a timeout or an interrupted wait there are no events to look at; the next pass
        // handles whatever is due by time.
        if (n <= 0) continue;
        if (fds[1].revents) {
            uint64_t v = 0;
            // Resets the counter, as otherwise poll() would return at once on every pass while the
            // last commands finish. The stop itself is remembered in stopSeen.
            [[maybe_unused]] ssize_t got = ::read(stopFd_, &v, sizeof v);
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            // The pointer is still good: nothing is removed from running_ between filling owners
            // and this loop.
            Running& r = *owners[i].first;
            if (owners[i].second < 0) finish(r);
            else if (r.out[static_cast<size_t>(owners[i].second)] >= 0) readOutput(r, owners[i].second);
        }
    }
    // Killed ones are reaped before the thread ends.
    for (auto& r : running_) {
        int status = 0;
        if (!r->reaped) ::waitpid(r->pid, &status, 0);
        closeFd(r->pidFd);
        for (int& fd : r->out) closeFd(fd);
    }
    running_.clear();
}

std::vector<std::string> NotifyLink::report() const {
    std::vector<std::string> lines;
    // Records lost in the hub never reached told_, so they are added to the total: 10 jobs with 2
    // dropped, and 3 lost in the hub, read as 5 of 13.
    if (dropped_ > 0)
        lines.push_back(std::to_string(dropped_) + " of " + counted(told_ + hubDropped_, "record was", "records were") +
                        " not given to the notify command (its queue was full, or the run ended first)");
    if (failed_ > 0)
        lines.push_back(counted(failed_, "notify command", "notify commands") +
                        " failed (could not start, or ended with a status not 0); the system log has each");
    if (killed_ > 0)
        lines.push_back(counted(killed_, "notify command was", "notify commands were") + " killed after VEX_NOTIFY_TIMEOUT (" +
                        std::to_string(o_.timeoutSeconds) + " s)");
    return lines;
}

}  // namespace vex
