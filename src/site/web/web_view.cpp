/*
 * Serves the live board over HTTP to a bounded number of viewers. A pump thread copies each newer
 * board from the hub into one shared pointer, and every event stream, held by a worker of its own,
 * waits for that pointer to move and sends the difference from what it sent last. Each connection
 * passes through BoundedPool, which limits how many are held, and ViewServer, which registers it
 * with Connections so that a watchdog can shut it down at its deadline. Board, stop flag and the
 * list of live viewers share one mutex; text is built and written outside it. Shutdown must wake
 * the viewers, the pump and blocked sockets before it joins the threads.
 */
#include "site/web/web_view.hpp"

#include <httplib.h>
#include <poll.h>
#include <pthread.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "site/web/board_text.hpp"
#include "site/web/peer_window.hpp"
#include "site/web/web_page.hpp"

namespace vex {
namespace {

using Steady = std::chrono::steady_clock;

// Sixteen viewers hold a worker each; the rest serve the page, the texts and refusals.
constexpr size_t kWorkers = WebView::kMaxViewers + 8;
// Accepted connections beyond this are closed at once, so a flood can never take the descriptors
// the recorder needs.
constexpr size_t kMaxConnections = kWorkers + 16;
// A plain answer must be read within this (a head within WebSettings::headDeadlineMs).
constexpr auto kAnswerDeadline = std::chrono::seconds(10);
// An idle viewer still hears this often that the panel lives.
constexpr auto kBeat = std::chrono::seconds(2);
// Bounds what the kernel takes in for a viewer that does not read; once it is full, writes block
// and run into the write timeout.
constexpr int kSendBuffer = 32 * 1024;

// Set by BoundedPool around a refused job and read by ViewServer in the same call. Being
// thread-local, it leaves the connections on the workers untouched.
thread_local bool tlRefuse = false;
thread_local int tlSocket = -1;  // the connection this worker serves

// A viewer that leaves this much of what it was sent unread...
constexpr int64_t kUnreadLimit = 4096;
// ...for this long is cut, steady board or not: its place is free for one that reads.
constexpr auto kStallLimit = std::chrono::seconds(5);

// How far the peer's receive window stands below the widest it has shown: what it holds unread.
// 0 where the kernel does not tell the window.
int64_t unreadByPeer(int fd, uint32_t& widest) {
    uint32_t window = 0;
    if (!web::peerWindow(fd, window)) return 0;
    // The widest is raised before the subtraction, so the result is never negative. A window that
    // once stood at 64000 and now stands at 59000 means 5000 bytes unread, which is past
    // kUnreadLimit.
    widest = std::max(widest, window);
    return static_cast<int64_t>(widest) - window;
}

// Every open connection with its deadline; cut (shut down) when the deadline passes or the view stops.
class Connections {
public:
    explicit Connections(std::chrono::milliseconds headDeadline)
        : headDeadline_(headDeadline), watchdog_([this] {
              ::pthread_setname_np(::pthread_self(), "vex-web-cut");
              run();
          }) {}
    // cutAll sets the stop flag first, otherwise the join would wait for a watchdog that never
    // ends.
    ~Connections() {
        cutAll();
        watchdog_.join();
    }

    // False once the view is stopping; the caller then closes the socket without serving it. The
    // watchdog is woken because the new deadline may come before the one it sleeps for.
    bool add(int fd) {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        open_[fd] = Steady::now() + headDeadline_;
        cv_.notify_one();
        return true;
    }
    // Replaces the head's deadline once the request's head has been read. A stream has no end to
    // wait for, so it gets none here and is bounded by the write timeout and the stall check in
    // serve.
    void headRead(int fd, bool stream) {
        std::lock_guard lock(mutex_);
        auto it = open_.find(fd);
        if (it != open_.end()) it->second = stream ? Steady::time_point::max() : Steady::now() + kAnswerDeadline;
        cv_.notify_one();
    }
    // Before the descriptor is closed, so a cut never reaches a number the system has given again.
    void remove(int fd) {
        std::lock_guard lock(mutex_);
        open_.erase(fd);
    }
    void cutAll() {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Shut down, not closed: this wakes a worker blocked on the socket, and that worker
        // remains the one that closes the descriptor.
        for (auto& [fd, deadline] : open_) ::shutdown(fd, SHUT_RDWR);
        cv_.notify_all();
    }

private:
    // Each pass cuts what is overdue and finds the nearest deadline left. The lock is held except
    // while waiting, so the map cannot change during the scan.
    void run() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            auto next = Steady::time_point::max();
            const auto now = Steady::now();
            for (auto& [fd, deadline] : open_) {
                if (deadline <= now) {
                    ::shutdown(fd, SHUT_RDWR);
                    // The entry stays until its worker removes it. Without this reset the passed
                    // deadline would be met again at each pass.
                    deadline = Steady::time_point::max();
                } else if (deadline < next) {
                    next = deadline;
                }
            }
            // No deadline is pending, so only a notification can end this wait.
            if (next == Steady::time_point::max()) cv_.wait(lock);
            else cv_.wait_until(lock, next);
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<int, Steady::time_point> open_;
    bool stopping_ = false;
    const std::chrono::milliseconds headDeadline_;
    // Declared last because its thread starts in the constructor and uses all the members above,
    // which must exist by then.
    std::thread watchdog_;
};

// A fixed pool whose queue is bounded: a connection past the bound is closed, never queued.
class BoundedPool : public httplib::TaskQueue {
public:
    // The bound covers running and waiting jobs together. With 24 workers and a bound of 40, 16
    // connections can wait while all workers are busy; the next one is refused.
    BoundedPool(size_t workers, size_t bound) : bound_(bound) {
        for (size_t i = 0; i < workers; ++i)
            threads_.emplace_back([this] {
                ::pthread_setname_np(::pthread_self(), "vex-web-work");
                work();
            });
    }
    void enqueue(std::function<void()> fn) override {
        {
            std::lock_guard lock(mutex_);
            if (!shutdown_ && jobs_.size() + active_ < bound_) {
                jobs_.push_back(std::move(fn));
                cv_.notify_one();
                return;
            }
        }
        tlRefuse = true;  // the job only closes its socket
        // Runs on the calling thread and outside the lock. With the flag set,
        // process_and_close_socket goes straight to closing, so the caller is not held up by a
        // request.
        fn();
        tlRefuse = false;
    }
    // Joins without the lock, since the workers need it to finish. Each thread can be joined once,
    // so this must not be called twice.
    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            shutdown_ = true;
        }
        cv_.notify_all();
        for (auto& t : threads_) t.join();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] { return shutdown_ || !jobs_.empty(); });
                // An empty queue here means shutdown. Waiting jobs are still run after shutdown
                // begins, because each of them has a socket to close.
                if (jobs_.empty()) return;
                fn = std::move(jobs_.front());
                jobs_.pop_front();
                ++active_;
            }
            fn();
            // Counted down only after the job has returned, so a connection takes up room in the
            // bound until its socket is closed.
            std::lock_guard lock(mutex_);
            --active_;
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    size_t active_ = 0;
    size_t bound_;
    bool shutdown_ = false;
};

// One request per connection, each under the deadlines of Connections.
class ViewServer : public httplib::Server {
public:
    explicit ViewServer(Connections& connections) : connections_(connections) {}

private:
    // Owns the socket from here to the close, on every path. A refused connection, or one that
    // comes while the view stops, skips the request and is only closed.
    bool process_and_close_socket(socket_t sock) override {
        bool ok = false;
        if (!tlRefuse && connections_.add(sock)) {
            ::setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
            // The request's handler runs on this same thread and finds its descriptor here, as
            // httplib's request does not hand it over.
            tlSocket = sock;
            ok = httplib::detail::process_client_socket(
                sock, read_timeout_sec_, read_timeout_usec_, write_timeout_sec_, write_timeout_usec_,
                [&](httplib::Stream& stream) {
                    bool closed = false;
                    return process_request(stream, true, closed, [&](httplib::Request& req) {
                        // Called when the head is complete. Only a GET of /events loses its
                        // deadline; a HEAD of the same path has a plain answer and keeps one.
                        connections_.headRead(sock, req.path == "/events" && req.method == "GET");
                    });
                });
            tlSocket = -1;
            connections_.remove(sock);
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }

    Connections& connections_;
};

}  // namespace

// All that the threads share. It lives behind a pointer, so its address stays fixed while the
// WebView is handed to the caller.
struct WebView::Impl {
    Impl(SiteHub& h, WebSettings s)
        : hub(h), settings(std::move(s)), connections(std::chrono::milliseconds(settings.headDeadlineMs)),
          server(connections) {}

    SiteHub& hub;
    WebSettings settings;
    // Must stand before server, which keeps a reference to it, so that it is built earlier and
    // destroyed later.
    Connections connections;
    ViewServer server;
    std::shared_ptr<SiteHub::Reader> reader;
    // An eventfd written once at the stop and never read, so it stays readable and the pump cannot
    // miss it.
    int stopFd = -1;
    int port = 0;
    std::thread listener, pump;

    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<const BoardView> board;  // the latest, shared by every viewer
    bool stopping = false;
    std::atomic<int> viewers{0};
    std::atomic<uint64_t> dropped{0};

    // Only the pointer is copied under the lock. The board behind it is const, so the caller can
    // format it while the pump puts a newer one in place.
    std::shared_ptr<const BoardView> latest() {
        std::lock_guard lock(mutex);
        return board;
    }

    // Follows the hub's board; sleeps until it moves or the view stops.
    void follow() {
        for (;;) {
            pollfd fds[2] = {{reader->wakeFd(), POLLIN, 0}, {stopFd, POLLIN, 0}};
            // An interrupted poll goes on with an ordinary pass; any other failure ends the pump.
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents) return;
            SiteRecord ignored;
            while (reader->next(ignored, 0)) {}  // records are other links' business
            BoardView now = hub.latest();
            std::lock_guard lock(mutex);
            // Only a newer version replaces the board, so versions never step back for the streams
            // and for finish, which both compare them. The copy is a new object each time, which
            // serve relies on when it compares pointers.
            if (!board || now.version > board->version) {
                board = std::make_shared<const BoardView>(std::move(now));
                changed.notify_all();
            }
        }
    }

    // One stream's state. The worker that serves it uses all of it without a lock except sent,
    // which finish reads from another thread.
    struct Viewer {
        int fd = -1;
        uint32_t widest = 0;           // the peer's widest receive window yet
        Steady::time_point stalledSince{};
        bool stalled = false;
        bool started = false;
        // The base for the next difference: the board that the last event brought this viewer to.
        std::shared_ptr<const BoardView> shown;
        uint64_t sent = 0;  // the version on its way to the viewer; under `mutex`
    };
    // Plain pointers: the release callback takes a viewer out while it still holds the viewer
    // alive.
    std::vector<Viewer*> live;  // under `mutex`
    std::condition_variable sentCv;

    // httplib calls this repeatedly for as long as it returns true. Each call waits for at most
    // one beat, then writes one piece; false ends the stream and frees the worker.
    bool serve(Viewer& v, httplib::DataSink& sink) {
        std::string out;
        std::shared_ptr<const BoardView> now;
        {
            std::unique_lock lock(mutex);
            // The first call does not wait, so a new viewer gets the current board at once.
            if (v.started) {
                const uint64_t seen = v.shown ? v.shown->version : 0;
                changed.wait_for(lock, kBeat, [&] { return stopping || (board && board->version > seen); });
            }
            if (stopping) return false;
            now = board;
        }
        // The beat carries the check: a viewer that has stopped reading is cut even on a steady board.
        if (v.started && unreadByPeer(v.fd, v.widest) > kUnreadLimit) {
            // The first check over the limit only notes the time. On a steady board checks come
            // about every 2 seconds, so a viewer first noted at 0 is kept at 2 and 4 and cut at
            // about 6.
            const auto t = Steady::now();
            if (!v.stalled) {
                v.stalled = true;
                v.stalledSince = t;
            } else if (t - v.stalledSince > kStallLimit) {
                dropped.fetch_add(1);
                return false;
            }
        } else {
            // One check at or under the limit clears the mark, so only an unbroken stall adds up.
            v.stalled = false;
        }
        // Tells the browser to wait 2000 ms before it connects again after the stream breaks.
        if (!v.started) out = "retry: 2000\n\n";
        v.started = true;
        // Version 0 counts as no board yet. A viewer without a base gets the whole screen, later
        // ones the difference, and the base moves on even if that difference is empty.
        if (now && now->version > 0 && now != v.shown) {
            out += v.shown ? web::changeEvent(*v.shown, *now) : web::fullEvent(*now);
            v.shown = now;
        }
        // Reached when the wait timed out, when nothing visible changed or when there is no board
        // yet. Some bytes go out in each call, which is also how a dead connection comes to light.
        if (out.empty() || out == "retry: 2000\n\n") out += "event: beat\ndata: {}\n\n";
        if (!sink.write(out.data(), out.size())) {
            dropped.fetch_add(1);
            return false;
        }
        {
            std::lock_guard lock(mutex);
            // Noted only after the write succeeded, since finish takes this number as proof that
            // the viewer was sent that board.
            v.sent = v.shown ? v.shown->version : 0;
        }
        sentCv.notify_all();
        return true;
    }

    // An empty token in the settings admits everyone. A Bearer header decides alone, even if it is
    // wrong; the query parameter counts only without one, and serves browsers, whose EventSource
    // cannot set headers.
    bool authorised(const httplib::Request& req) const {
        const std::string& token = settings.token;
        if (token.empty()) return true;
        const std::string auth = req.get_header_value("Authorization");
        // The scheme's name is case-insensitive, and one or more spaces may follow it.
        if (auth.size() > 7 && ::strncasecmp(auth.c_str(), "bearer ", 7) == 0) {
            // With three spaces in "Bearer   abc" the search from 7 finds the token at 9. If only
            // spaces follow, nothing is found and the request is refused.
            const size_t start = auth.find_first_not_of(' ', 7);
            return start != std::string::npos && web::sameSecret(std::string_view(auth).substr(start), token);
        }
        if (req.has_param("token")) return web::sameSecret(req.get_param_value("token"), token);
        return false;
    }

    // Must run before the bind, because the socket options are applied when the listening socket
    // is made.
    void routes() {
        server.set_socket_options([](socket_t s) {
            // SO_REUSEADDR only: a second program on the same port must fail, not share it.
            int yes = 1;
            ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        const int io = settings.ioTimeoutMs;
        // The setters take seconds and microseconds: 2500 ms becomes 2 and 500000.
        server.set_read_timeout(io / 1000, (io % 1000) * 1000);
        server.set_write_timeout(io / 1000, (io % 1000) * 1000);
        server.set_keep_alive_max_count(1);
        server.set_payload_max_length(4096);
        server.set_default_headers({{"Cache-Control", "no-store"},
                                    {"X-Content-Type-Options", "nosniff"},
                                    {"Referrer-Policy", "no-referrer"},
                                    {"X-Frame-Options", "DENY"}});
        // httplib calls this when listening starts and takes ownership of the pool.
        server.new_task_queue = [] { return new BoundedPool(kWorkers, kMaxConnections); };
        // Runs before any route is chosen, so the token guards every path, unknown ones too. The
        // method is checked first: a POST gets 405 with or without a token.
        server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            if (req.method != "GET" && req.method != "HEAD") {
                res.status = 405;
                res.set_header("Allow", "GET, HEAD");
                res.set_content("This view is read-only: GET and HEAD only.\n", "text/plain; charset=utf-8");
                return httplib::Server::HandlerResponse::Handled;
            }
            if (!authorised(req)) {
                res.status = 401;
                res.set_header("WWW-Authenticate", "Bearer realm=\"thevex\"");
                res.set_content("A token is needed: Authorization: Bearer, or ?token= for the page.\n",
                                "text/plain; charset=utf-8");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // httplib calls this for every error status. The test leaves the texts of the 401, 405 and
        // 503 answers as they are.
        server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            if (res.status == 404 && res.body.empty())
                res.set_content("Not here: /, /events, /board.txt and /board.json.\n", "text/plain; charset=utf-8");
        });
        server.Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Security-Policy", web::page().contentSecurityPolicy);
            res.set_content(web::page().html, "text/html; charset=utf-8");
        });
        server.Get("/board.txt", [this](const httplib::Request&, httplib::Response& res) {
            auto b = latest();
            // Until the pump has a board, a default BoardView is shown instead of an error.
            res.set_content(web::boardText(b ? *b : BoardView{}), "text/plain; charset=utf-8");
        });
        server.Get("/board.json", [this](const httplib::Request&, httplib::Response& res) {
            auto b = latest();
            res.set_content(web::boardJson(b ? *b : BoardView{}, hub.linkStates()), "application/json");
        });
        server.Get("/events", [this](const httplib::Request& req, httplib::Response& res) {
            // The place is taken before it is checked, so two requests at once cannot both get the
            // last one. A count of 15 admits the sixteenth viewer; 16 refuses and gives the place
            // back.
            if (viewers.fetch_add(1) >= kMaxViewers) {
                viewers.fetch_sub(1);
                res.status = 503;
                res.set_header("Retry-After", "10");
                res.set_content("The panel serves " + std::to_string(kMaxViewers) + " viewers at once.\n",
                                "text/plain; charset=utf-8");
                return;
            }
            auto viewer = std::make_shared<Viewer>();
            viewer->fd = tlSocket;
            unreadByPeer(viewer->fd, viewer->widest);  // its window before anything was sent
            {
                std::lock_guard lock(mutex);
                live.push_back(viewer.get());
            }
            // Both callbacks share ownership of the viewer, so it lives until httplib has dropped
            // the two of them.
            auto provide = [this, viewer](size_t, httplib::DataSink& sink) { return serve(*viewer, sink); };
            auto release = [this, viewer](bool) {
                {
                    std::lock_guard lock(mutex);
                    live.erase(std::find(live.begin(), live.end(), viewer.get()));
                }
                // finish may be waiting for this very viewer; with it gone from the list the
                // condition has to be tested again.
                sentCv.notify_all();
                viewers.fetch_sub(1);
            };
            // An HTTP/1.0 client cannot read chunks: its stream is sent as it is, ended by the close.
            if (req.version == "HTTP/1.0")
                res.set_content_provider("text/event-stream", provide, release);
            else
                res.set_chunked_content_provider("text/event-stream", provide, release);
        });
    }
};

// Binds before it starts the pump and the listener, so a failed bind returns with neither running.
Expected<std::unique_ptr<WebView>> WebView::start(SiteHub& hub, const WebSettings& settings) {
    auto impl = std::make_unique<Impl>(hub, settings);
    impl->routes();
    // Cleared so that a failure which sets no errno is not reported with the reason of an older
    // one.
    errno = 0;
    if (settings.port == 0) {
        impl->port = impl->server.bind_to_any_port(settings.address);
        if (impl->port <= 0) impl->port = 0;
    } else if (impl->server.bind_to_port(settings.address, settings.port)) {
        impl->port = settings.port;
    }
    if (impl->port == 0) {
        // Saved before the message is built, since building it may change errno.
        const int why = errno;
        return unexpected("VEX_WEB: cannot listen on " + escapedForMessage(settings.address) + " port " +
                          std::to_string(settings.port) + (why ? std::string(": ") + std::strerror(why) : std::string()));
    }
    impl->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Opened before the board is read, so that a change between the two still wakes the pump.
    impl->reader = hub.openReader(1);
    {
        BoardView now = hub.latest();
        if (now.version > 0) impl->board = std::make_shared<const BoardView>(std::move(now));
    }
    // Stays valid for both threads: the move below passes on the pointer, not the object, and the
    // destructor joins them before the Impl goes.
    Impl* p = impl.get();
    impl->pump = std::thread([p] {
        ::pthread_setname_np(::pthread_self(), "vex-web-pump");
        p->follow();
    });
    impl->listener = std::thread([p] {
        ::pthread_setname_np(::pthread_self(), "vex-web-listen");
        p->server.listen_after_bind();
    });
    // stop() is only heard once the listener runs.
    for (int i = 0; i < 2000 && !impl->server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::unique_ptr<WebView>(new WebView(std::move(impl)));
}

WebView::WebView(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Wakes every kind of waiter before it joins: streams through the condition, the pump through
// stopFd, and workers blocked on a socket through the cut.
WebView::~WebView() {
    Impl& p = *impl_;
    {
        // The flag is set under the mutex, or a stream could test it, miss the notification and
        // sleep on for a beat.
        std::lock_guard lock(p.mutex);
        p.stopping = true;
    }
    p.changed.notify_all();
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(p.stopFd, &one, sizeof one);
    p.connections.cutAll();
    p.server.stop();
    // The listener returns only after httplib has shut down the pool, so the workers have ended as
    // well when this join is done.
    if (p.listener.joinable()) p.listener.join();
    if (p.pump.joinable()) p.pump.join();
    ::close(p.stopFd);
}

// Aims at the version the hub has now; later changes are not waited for. Both waits share one end
// time, so together they stay within waitMs.
void WebView::finish(double waitMs) {
    Impl& p = *impl_;
    const uint64_t version = p.hub.latest().version;
    const auto until = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                           std::chrono::duration<double, std::milli>(waitMs));
    std::unique_lock lock(p.mutex);
    // First the view's own copy catches up with the hub, then every viewer is sent it.
    p.changed.wait_until(lock, until, [&] { return version == 0 || (p.board && p.board->version >= version); });
    p.sentCv.wait_until(lock, until, [&] {
        // True at once without viewers. One that leaves meanwhile drops out of the list and no
        // longer holds up the wait.
        return std::all_of(p.live.begin(), p.live.end(), [&](const Impl::Viewer* v) { return v->sent >= version; });
    });
}

int WebView::port() const { return impl_->port; }
int WebView::viewers() const { return impl_->viewers.load(); }
uint64_t WebView::droppedViewers() const { return impl_->dropped.load(); }

}  // namespace vex
