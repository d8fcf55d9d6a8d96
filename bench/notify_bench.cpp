// Record handed to the hub -> notify command running (its first write arrives), median and p99,
// beside the same command started straight with posix_spawn, in one run. The command is a two-line
// shell script that writes the record's number to a FIFO this benchmark reads.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "site/notify_link.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Blocks until one line (the command's write) arrives on the FIFO.
bool readLine(int fd) {
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n == 1 && c == '\n') return true;
        if (n <= 0) return false;
    }
}

void summary(const char* name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const size_t n = ms.size();
    std::printf("%-34s %4zu runs: median %6.3f ms  p99 %6.3f ms  max %6.3f ms\n", name, n, ms[n / 2],
                ms[std::min(n - 1, n * 99 / 100)], ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 300;
    char tmpl[] = "/tmp/vex-notify-bench-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    const std::string fifo = dir + "/fifo", cmd = dir + "/notify";
    ::mkfifo(fifo.c_str(), 0600);
    std::ofstream(cmd) << "#!/bin/sh\necho \"$VEX_EVENT_SEQUENCE\" >" << fifo << "\n";
    ::chmod(cmd.c_str(), 0755);
    const int fd = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // read and write: never an end of file

    std::vector<double> direct, viaLink;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        pid_t pid = -1;
        char* args[] = {const_cast<char*>(cmd.c_str()), nullptr};
        if (posix_spawn(&pid, cmd.c_str(), nullptr, nullptr, args, environ) != 0 || !readLine(fd)) return 1;
        direct.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        ::waitpid(pid, nullptr, 0);
    }

    vex::SiteHub hub;
    vex::NotifyOptions o;
    o.path = cmd;
    o.kinds = {"ALARM"};
    o.keptEnvironment = {"PATH=/usr/bin:/bin"};
    vex::NotifyLink link(hub, o, nullptr);
    if (auto started = link.start(); !started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return 1;
    }
    vex::SiteRecord r;
    r.point = 3;
    r.legend = "Pump";
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        hub.record(r);
        if (!readLine(fd)) return 1;
        viaLink.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    link.stop();
    ::close(fd);
    std::system(("rm -rf '" + dir + "'").c_str());
    summary("command started with posix_spawn", direct);
    summary("record -> notify command started", viaLink);
    return 0;
}
