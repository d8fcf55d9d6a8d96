#pragma once
// The remote annunciator: a read-only HTTP view of the live board for any browser on the site's
// network. It reads the hub on threads of its own; nothing it receives reaches the program.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/expected.hpp"
#include "site/hub.hpp"

namespace vex {

struct WebSettings {
    std::string address;  // the one address it binds
    int port = 0;         // 0: any free port, the system's choice
    std::string token;    // empty: no token asked for
    // How long a socket may stay full (a viewer that does not read) or a read wait, and how long a
    // request's head may take to come whole; shorter in the tests that wait for the cut.
    int ioTimeoutMs = 3000;
    int headDeadlineMs = 5000;
};

class WebView {
public:
    static constexpr int kMaxViewers = 16;

    // Listens on the address; a failure in one line when it cannot.
    static Expected<std::unique_ptr<WebView>> start(SiteHub& hub, const WebSettings& settings);
    ~WebView();  // stops at once: every connection is cut, no thread outlives it

    // At the end of the run: lets every viewer be sent the hub's latest board, for at most waitMs.
    void finish(double waitMs);

    int port() const;
    int viewers() const;
    uint64_t droppedViewers() const;  // viewers cut for not reading

    struct Impl;

private:
    explicit WebView(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vex
