// What the system log adds to one record: an ALARM record to the printer (in memory) and EVENT.DAT
// (appended, locked and flushed, as every run does) with the log off, with a daemon that reads every
// message, with no daemon at all, and with a daemon whose socket is full. Then the log alone.
// The files go in a folder made in the current directory: start it on the disk that is to be measured.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "state/annunciator.hpp"
#include "state/run_switches.hpp"
#include "recorder/event_recorder.hpp"
#include "site/syslog_link.hpp"

namespace {

enum class Log { off, read, absent, full };

// A datagram socket bound in the bench folder; `drain` reads everything on a thread of its own.
class Daemon {
public:
    Daemon(const std::string& path, bool drain) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        // A daemon that is not there would measure the missing socket instead.
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            std::perror("record_bench: the log daemon's socket");
            std::abort();
        }
        if (drain) {
            timeval tv{0, 20000};
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            reader_ = std::thread([this] {
                char buf[2048];
                while (!stop_) ::recv(fd_, buf, sizeof buf, 0);
            });
        }
    }
    ~Daemon() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        ::close(fd_);
        ::unlink(path_.c_str());
    }

private:
    std::string path_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

struct Recorder {
    std::string folder;
    vex::HeadlessPlatform hp;
    std::unique_ptr<vex::Annunciator> a;
    std::unique_ptr<Daemon> daemon;

    explicit Recorder(Log log) {
        std::string tmpl = (std::filesystem::current_path() / "vexbench-XXXXXX").string();
        folder = ::mkdtemp(tmpl.data()) ? tmpl : ".";
        hp = vex::makeHeadlessPlatform(vex::HeadlessOptions{"", folder, 0});
        a = std::make_unique<vex::Annunciator>(*hp.platform);
        a->settings = vex::Settings{1, 2, 1, 1, 0, 0, 0};  // printer and file recording, voice off
        vex::deriveRunSwitches(*a);
        std::FILE* f = std::fopen((folder + "/EVENT.DAT").c_str(), "w");
        if (f) std::fclose(f);
        a->currentPoint = a->point(3).position;
        a->currentLegend = "Voice Option";
        const std::string sock = folder + "/log.sock";
        if (log == Log::read || log == Log::full) daemon = std::make_unique<Daemon>(sock, log == Log::read);
        if (log != Log::off) {
            hp.platform->systemLog = std::make_unique<vex::SystemLog>(sock);
            // The record only reaches the hub; the log's own thread sends it, as in a run.
            link = std::make_unique<vex::SyslogLink>(a->hub, *hp.platform->systemLog);
        }
    }
    std::unique_ptr<vex::SyslogLink> link;
    ~Recorder() {
        link.reset();
        daemon.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

void BM_Record(benchmark::State& state) {
    Recorder r(static_cast<Log>(state.range(0)));
    for (auto _ : state) {
        vex::recordAlarm(*r.a, 3, r.a->currentLegend);
        r.hp.printer->lines.clear();
    }
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    if (r.link) r.link->stop();
    if (r.hp.platform->systemLog) {
        state.counters["log failures"] = static_cast<double>(r.hp.platform->systemLog->failures());
        state.counters["file on"] = r.a->settings.fileRecording;
    }
}
BENCHMARK(BM_Record)->ArgName("log")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->UseRealTime();

// The log by itself: format and send one message.
void BM_LogOnly(benchmark::State& state) {
    Recorder r(static_cast<Log>(state.range(0)));
    vex::LogEvent e;
    e.kind = "ALARM";
    e.severity = vex::LogSeverity::alert;
    e.point = 3;
    e.legend = "Voice Option";
    e.when = r.a->clock.now();
    e.utcOffsetMinutes = vex::utcOffsetMinutes(e.when);
    for (auto _ : state) benchmark::DoNotOptimize(r.hp.platform->systemLog->record(e));
}
BENCHMARK(BM_LogOnly)->ArgName("log")->Arg(1)->Arg(2)->Arg(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
