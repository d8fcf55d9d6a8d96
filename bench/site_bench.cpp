// The DEMO loop's pass rate with the site links at their worst, beside the same passes with every
// link off, in one run: an MQTT broker stopped with SIGSTOP (the link's backlog and queue fill and
// records are dropped, never waited for), and a Modbus server with eight clients polling every 10 ms.
// Three workloads: passes that change nothing (a watching board), a change every 100 passes, and a
// record (alarm, acknowledgement or return) with a board change on every pass (the worst case). The
// broker is the system's mosquitto on a loopback port (another when its own is taken).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

#include "board_fixture.hpp"
#include "monitor/demo_loop.hpp"
#include "site/modbus_link.hpp"
#include "site/mqtt_link.hpp"

extern char** environ;

namespace {

using vex::bench::report;

std::string fileText(const std::string& path) {
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The system's mosquitto on a loopback port below the range the kernel hands out for port 0 (so only
// a program that names a port can take it); when that one is taken after all, another. False when
// mosquitto is missing or fails otherwise.
bool startBroker(const std::string& folder, pid_t& pid, int& port) {
    std::mt19937 pick(std::random_device{}());
    const std::string conf = folder + "/mosquitto.conf", log = folder + "/broker.log";
    for (int attempt = 0; attempt < 50; ++attempt) {
        port = 10000 + static_cast<int>(pick() % 20000);
        std::ofstream(conf) << "listener " << port << " 127.0.0.1\nallow_anonymous true\npersistence false\n";
        posix_spawn_file_actions_t io;
        posix_spawn_file_actions_init(&io);
        posix_spawn_file_actions_addopen(&io, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&io, 1, 2);
        const char* argv[] = {"mosquitto", "-c", conf.c_str(), nullptr};
        const int rc = posix_spawnp(&pid, "mosquitto", &io, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&io);
        if (rc != 0) return false;
        for (int wait = 0; wait < 3000; ++wait) {  // 60 s at most
            const std::string said = fileText(log);
            if (said.find(" running") != std::string::npos) return true;
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                if (said.find("Address already in use") == std::string::npos) return false;
                break;  // another port
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return false;
}

int connectTo(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

vex::Settings silentAutomatic() { return vex::Settings{0, 0, 0, 0, 0, 1, 1}; }  // sequence S, silent

// The passes of a board that watches: nothing changes (the common case), then a point changes
// every `every` passes (1: the worst case, a record on every pass).
void passes(benchmark::State& state, vex::bench::Board& d) {
    vex::Annunciator& a = *d.a;
    const int every = static_cast<int>(state.range(0));
    const double t0 = a.clock.nowMs();
    long n = 0;
    a.monitoring = true;
    for (auto _ : state) {
        if (every > 0 && n % every == 0) a.point(3).simulatedInput = (n / every) % 2 == 0;
        ++n;
        vex::demoPass(a);
    }
    report(state, a, t0);
    state.counters["records"] = static_cast<double>(a.hub.lastSequence());
}

void BM_SitePassesLinksOff(benchmark::State& state) {
    vex::bench::Board d(silentAutomatic(), true);
    passes(state, d);
}
BENCHMARK(BM_SitePassesLinksOff)->Arg(0)->Arg(100)->Arg(1);

void BM_SitePassesBrokerStopped(benchmark::State& state) {
    vex::bench::Board d(silentAutomatic(), true);
    pid_t broker = 0;
    int port = 0;
    if (!startBroker(d.folder, broker, port)) {
        state.SkipWithError("mosquitto did not start (is it installed?)");
        return;
    }
    vex::MqttOptions o;
    o.host = "127.0.0.1";
    o.port = port;
    auto link = std::make_unique<vex::MqttLink>(d.a->hub, o, "");
    if (auto started = link->start(); !started) {
        state.SkipWithError(started.error().c_str());
        ::kill(broker, SIGKILL);
        ::waitpid(broker, nullptr, 0);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // connected, then frozen
    ::kill(broker, SIGSTOP);
    passes(state, d);
    state.counters["records dropped"] = static_cast<double>(link->eventsDropped());
    ::kill(broker, SIGKILL);
    ::waitpid(broker, nullptr, 0);
    link->stop();
}
BENCHMARK(BM_SitePassesBrokerStopped)->Arg(0)->Arg(100)->Arg(1);

void BM_SitePassesEightModbusClients(benchmark::State& state) {
    vex::bench::Board d(silentAutomatic(), true);
    vex::ModbusLink link(d.a->hub, vex::ModbusOptions{"127.0.0.1", 0});
    if (auto started = link.start(); !started) {
        state.SkipWithError(started.error().c_str());
        return;
    }
    std::atomic<bool> done{false};
    std::atomic<uint64_t> answers{0};
    std::vector<std::thread> clients;
    clients.reserve(8);
    for (int c = 0; c < 8; ++c) {
        clients.emplace_back([&] {
            const int s = connectTo(link.port());
            const uint8_t ask[] = {0, 1, 0, 0, 0, 6, 1, 4, 0, 0, 0, 10};  // input registers 0-9
            uint8_t buf[64];
            while (!done && s >= 0) {
                if (::send(s, ask, sizeof ask, MSG_NOSIGNAL) != sizeof ask || ::recv(s, buf, sizeof buf, 0) <= 0) break;
                ++answers;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (s >= 0) ::close(s);
        });
    }
    passes(state, d);
    done = true;
    for (auto& t : clients) t.join();
    state.counters["answers/s"] = benchmark::Counter(static_cast<double>(answers), benchmark::Counter::kIsRate);
    link.stop();
}
BENCHMARK(BM_SitePassesEightModbusClients)->Arg(0)->Arg(100)->Arg(1);

// Off again at the end, so a drift of the machine over the run shows.
void BM_SitePassesLinksOffAgain(benchmark::State& state) {
    vex::bench::Board d(silentAutomatic(), true);
    passes(state, d);
}
BENCHMARK(BM_SitePassesLinksOffAgain)->Arg(0)->Arg(100)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
