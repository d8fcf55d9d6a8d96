// Passes per second of the DEMO loop with the web view on, its board handed to the hub after every
// pass, with no viewer and with sixteen viewers reading /events, in the same run. Point 3 changes on
// every pass, so every pass sends the viewers an event.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "board_fixture.hpp"
#include "monitor/demo_loop.hpp"
#include "site/web/web_view.hpp"

namespace {

struct Viewers {
    std::vector<int> fds;
    std::vector<std::thread> readers;
    std::atomic<uint64_t> bytes{0};
    Viewers(int port, int n) {
        for (int i = 0; i < n; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) continue;
            const char req[] = "GET /events HTTP/1.1\r\nHost: bench\r\n\r\n";
            [[maybe_unused]] ssize_t w = ::send(fd, req, sizeof req - 1, 0);
            fds.push_back(fd);
            readers.emplace_back([this, fd] {
                char buf[65536];
                for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) bytes += static_cast<uint64_t>(n);
            });
        }
    }
    ~Viewers() {
        for (int fd : fds) ::shutdown(fd, SHUT_RDWR);
        for (auto& t : readers) t.join();
        for (int fd : fds) ::close(fd);
    }
};

void BM_DemoPassWithWebViewers(benchmark::State& state) {
    vex::bench::Board d(vex::Settings{0, 0, 0, 0, 0, 0, 0}, true);
    auto started = vex::WebView::start(d.a->hub, vex::WebSettings{"127.0.0.1", 0, ""});
    if (!started) {
        state.SkipWithError(started.error().c_str());
        return;
    }
    const std::unique_ptr<vex::WebView>& web = *started;
    Viewers viewers(web->port(), static_cast<int>(state.range(0)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    double t0 = d.a->clock.nowMs();
    int n = 0;
    for (auto _ : state) {
        d.a->point(3).simulatedInput = (n++ / 50) % 2;
        vex::demoPass(*d.a);
        vex::handBoardToSite(*d.a);
    }
    vex::bench::report(state, *d.a, t0);
    state.counters["viewers"] = static_cast<double>(web->viewers());
    state.counters["KiB to viewers"] = static_cast<double>(viewers.bytes.load()) / 1024.0;
}
BENCHMARK(BM_DemoPassWithWebViewers)->Arg(0)->Arg(16)->Arg(0)->Arg(16)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
