#include "site/mqtt_link.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "site/mqtt_payloads.hpp"

#ifdef VEX_HAVE_MOSQUITTO
#include <mosquitto.h>
#endif

namespace vex {

std::string_view mqttTroubleWord(MqttTrouble t) {
    switch (t) {
    case MqttTrouble::unknownHost: return "unknown host";
    case MqttTrouble::refused: return "connection refused";
    case MqttTrouble::noAnswer: return "no answer";
    case MqttTrouble::login: return "login refused";
    case MqttTrouble::notAuthorised: return "not authorised";
    case MqttTrouble::tls: return "TLS failed";
    case MqttTrouble::lost: return "broker lost";
    case MqttTrouble::other: return "refused";
    }
    return "refused";
}

#ifdef VEX_HAVE_MOSQUITTO

bool mqttAvailable() { return true; }

namespace {
constexpr int kQos = 1;
// A broker that has not answered a connect within this is taken as not answering.
constexpr double kConnectWaitMs = 10000;
constexpr double kMaxRetryMs = 30000;
// The end of the run waits this long at most for the broker to take the offline.
constexpr double kOfflineWaitMs = 500;

double steadyMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int pollMs(double ms) { return static_cast<int>(std::ceil(std::clamp(ms, 0.0, 3600000.0))); }
}  // namespace

MqttLink::MqttLink(SiteHub& hub, MqttOptions options, std::string password,
                   std::function<void(const std::string&)> tell)
    : hub_(hub), o_(std::move(options)), password_(std::move(password)), tell_(std::move(tell)) {}

MqttLink::~MqttLink() {
    stop();
    if (stopFd_ >= 0) ::close(stopFd_);
}

Expected<void> MqttLink::start() {
    static const int init = mosquitto_lib_init();
    (void)init;
    client_ = mosquitto_new(nullptr, true, this);
    if (!client_) {
        return unexpected("VEX_MQTT: cannot start the MQTT client");
    }
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(client_, &MqttLink::onConnect);
    mosquitto_disconnect_callback_set(client_, &MqttLink::onDisconnect);
    mosquitto_publish_callback_set(client_, &MqttLink::onPublish);
    mosquitto_message_callback_set(client_, &MqttLink::onMessage);
    const std::string status = o_.topic + "/status";
    if (mosquitto_will_set(client_, status.c_str(), 7, "offline", kQos, true) != MOSQ_ERR_SUCCESS) {
        return unexpected("VEX_MQTT: cannot set the offline will");
    }
    if (!o_.user.empty() &&
        mosquitto_username_pw_set(client_, o_.user.c_str(), o_.passwordFile.empty() ? nullptr : password_.c_str()) !=
            MOSQ_ERR_SUCCESS) {
        return unexpected("VEX_MQTT_USER: the client refused the user name or password");
    }
    // The library keeps its own copy; this one is not needed any more.
    std::fill(password_.begin(), password_.end(), '\0');
    password_.clear();
    if (!o_.caFile.empty()) {
        if (mosquitto_tls_set(client_, o_.caFile.c_str(), nullptr, nullptr, nullptr, nullptr) != MOSQ_ERR_SUCCESS) {
            return unexpected("VEX_MQTT_CAFILE: the TLS setup refused " + escapedForMessage(o_.caFile));
        }
    }
    stopFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stopFd_ < 0) {
        return unexpected(std::string("VEX_MQTT: cannot start the MQTT link: ") + std::strerror(errno));
    }
    reader_ = hub_.openReader(256, true);
    if (o_.commands) hub_.setCommandsOn(true);
    setState("connecting");
    thread_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "vex-mqtt");
        run();
    });
    return {};
}

void MqttLink::stop() {
    {
        std::lock_guard lock(stopMutex_);
        if (stopped_) return;
        stopped_ = true;
    }
    if (stopFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    // Records the broker never got (it was away at the end) are lost: counted for the report.
    if (reader_) {
        SiteRecord left;
        while (reader_->next(left, 0)) ++eventsDropped_;
    }
    if (client_) mosquitto_destroy(client_);
    client_ = nullptr;
    if (o_.commands) hub_.setCommandsOn(false);
}

// Adds the records lost to the reader's full queue to those this link could not publish or found
// left at the end.
uint64_t MqttLink::eventsDropped() const { return eventsDropped_ + (reader_ ? reader_->dropped() : 0); }

void MqttLink::setState(std::string_view state) { hub_.setLinkState("mqtt", std::string(state)); }

void MqttLink::trouble(MqttTrouble why, const std::string& detail) {
    setState(mqttTroubleWord(why));
    const unsigned bit = 1u << static_cast<unsigned>(why);
    if (told_.fetch_or(bit) & bit) return;
    if (tell_) {
        tell_("VEX_MQTT: " + escapedForMessage(o_.host) + " port " + std::to_string(o_.port) + ": " + detail +
              " (looked for again up to 30 s apart)");
    }
}

bool MqttLink::tryConnect() {
    errno = 0;
    connackRc_ = -1;
    connected_ = false;
    const int rc = mosquitto_connect_async(client_, o_.host.c_str(), o_.port, kKeepAliveSeconds);
    const int why = errno;
    const double now = steadyMs();
    nextTry_ = now + retryMs_;
    retryMs_ = std::min(retryMs_ * 2, kMaxRetryMs);
    if (rc == MOSQ_ERR_SUCCESS) {
        socketUp_ = true;
        connectDeadline_ = now + kConnectWaitMs;
        lastTraffic_ = now;
        return true;
    }
    socketUp_ = false;
    lost(rc == MOSQ_ERR_EAI ? MqttTrouble::unknownHost : MqttTrouble::other, rc == MOSQ_ERR_ERRNO ? why : -rc);
    return false;
}

// `detail`: an errno, or (negative) the client library's own code.
void MqttLink::lost(MqttTrouble why, int detail) {
    const bool was = connected_;
    connected_ = false;
    socketUp_ = false;
    if (was) {
        // A broker that was there and went: looked for again soon.
        retryMs_ = 1000;
        nextTry_ = steadyMs() + retryMs_;
        trouble(MqttTrouble::lost, "the broker closed the connection");
        return;
    }
    if (why == MqttTrouble::unknownHost) {
        trouble(why, "the host name is not known");
        return;
    }
    if (connackRc_ > 0) {
        if (connackRc_ == 4) trouble(MqttTrouble::login, "the broker refused the user name or password");
        else if (connackRc_ == 5) trouble(MqttTrouble::notAuthorised, "the broker refused the panel: not authorised");
        else trouble(MqttTrouble::other, std::string("the broker refused the panel: ") + mosquitto_connack_string(connackRc_));
        return;
    }
    if (why == MqttTrouble::tls || detail == -MOSQ_ERR_TLS) {
        trouble(MqttTrouble::tls, "the TLS handshake failed (the broker's certificate or name)");
        return;
    }
    if (why == MqttTrouble::noAnswer || detail == ETIMEDOUT || detail == EHOSTUNREACH || detail == ENETUNREACH) {
        trouble(MqttTrouble::noAnswer, "no answer from the broker");
        return;
    }
    if (detail == ECONNREFUSED) {
        trouble(MqttTrouble::refused, "connection refused (no broker listens there)");
        return;
    }
    if (detail > 0) trouble(MqttTrouble::other, std::string("cannot connect: ") + std::strerror(detail));
    else trouble(MqttTrouble::other, std::string("cannot connect: ") + mosquitto_strerror(-detail));
}

bool MqttLink::publish(const std::string& topic, const std::string& payload, bool retain, int* mid) {
    int m = 0;
    const int rc = mosquitto_publish(client_, &m, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                                     kQos, retain);
    if (rc != MOSQ_ERR_SUCCESS) return false;
    if (mid) *mid = m;
    ++backlog_;
    lastTraffic_ = steadyMs();
    return true;
}

bool MqttLink::publishPoint(size_t k) {
    if (!pointKnown_[k]) return true;
    const PointView& p = points_[k];
    const int n = static_cast<int>(k) + 1;
    if (!discoverySent_[k] || sentLegends_[k] != p.legend) {
        if (!publish(discoveryTopic(o_.topic, n), discoveryPayload(o_.topic, n, p.legend), true)) return false;
        discoverySent_[k] = true;
        sentLegends_[k] = p.legend;
    }
    if (pointSent_[k] && sentPoints_[k] == p) return true;
    if (!publish(o_.topic + "/point/" + std::to_string(n), pointPayload(n, p), true)) return false;
    sentPoints_[k] = p;
    pointSent_[k] = true;
    return true;
}

bool MqttLink::publishLine(size_t c) {
    if (!lineKnown_[c] || (lineSent_[c] && sentLines_[c] == lines_[c])) return true;
    if (!publish(o_.topic + "/line/" + (c == 0 ? "A" : "B"), linePayload(lines_[c]), true)) return false;
    sentLines_[c] = lines_[c];
    lineSent_[c] = true;
    return true;
}

bool MqttLink::publishStates(bool all) {
    if (all) {
        // After a connect the broker may have lost what it held: everything again.
        pointSent_ = {};
        lineSent_ = {};
        discoverySent_ = {};
    }
    for (size_t k = 0; k < 8; ++k)
        if (!room() || !publishPoint(k)) return false;  // left as not sent: it goes out when there is room
    for (size_t c = 0; c < 2; ++c)
        if (!room() || !publishLine(c)) return false;
    return true;
}

void MqttLink::run() {
    for (;;) {
        double now = steadyMs();
        if (!socketUp_ && now >= nextTry_) tryConnect();
        if (socketUp_ && !connected_ && now >= connectDeadline_) lost(MqttTrouble::noAnswer, 0);
        if (connected_) publishWaiting();
        const int sock = socketUp_ ? mosquitto_socket(client_) : -1;
        pollfd p[3] = {{stopFd_, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
        // Items wait in the hub while the broker has not taken what it was given: no wake for them.
        if (room()) p[1].fd = reader_->wakeFd();
        if (sock >= 0) {
            p[2].fd = sock;
            if (mosquitto_want_write(client_)) p[2].events |= POLLOUT;
        }
        now = steadyMs();
        double wait = 0;
        if (!socketUp_) wait = nextTry_ - now;
        else if (!connected_) wait = connectDeadline_ - now;
        // Nothing to do: asleep until the keepalive's ping is due (a little after, on its whole seconds).
        else wait = lastTraffic_ + kKeepAliveSeconds * 1000.0 + 50 - now;
        const int ready = ::poll(p, 3, pollMs(wait));
        if (ready < 0 && errno != EINTR) break;
        if (p[0].revents) break;
        now = steadyMs();
        int rc = MOSQ_ERR_SUCCESS;
        if (sock >= 0 && (p[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            rc = mosquitto_loop_read(client_, 1);
            lastTraffic_ = now;
        }
        if (rc == MOSQ_ERR_SUCCESS && sock >= 0 && (p[2].revents & POLLOUT)) {
            rc = mosquitto_loop_write(client_, 1);
            lastTraffic_ = now;
        }
        const int why = errno;
        if (socketUp_ && rc != MOSQ_ERR_SUCCESS) {
            lost(rc == MOSQ_ERR_TLS ? MqttTrouble::tls : MqttTrouble::other, rc == MOSQ_ERR_ERRNO ? why : -rc);
            continue;
        }
        if (socketUp_) {
            // The keepalive: a ping when due, or the connection given up when the last one went unanswered.
            const bool idle = ready == 0 && connected_;
            mosquitto_loop_misc(client_);
            if (idle) lastTraffic_ = now;
            if (mosquitto_socket(client_) < 0) lost(MqttTrouble::noAnswer, ETIMEDOUT);
        }
    }
    finish();
}

void MqttLink::finish() {
    if (!connected_) return;
    // What the run's last moments handed over still goes out, as far as the backlog allows; then the
    // offline, waited for a moment so a clean end is told from a death.
    publishWaiting();
    offlineDone_ = false;
    int mid = -1;
    if (mosquitto_publish(client_, &mid, (o_.topic + "/status").c_str(), 7, "offline", kQos, true) == MOSQ_ERR_SUCCESS)
        offlineMid_ = mid;
    const double until = steadyMs() + kOfflineWaitMs;
    while (connected_ && !offlineDone_) {
        const double left = until - steadyMs();
        if (left <= 0) break;
        const int sock = mosquitto_socket(client_);
        if (sock < 0) break;
        pollfd p{sock, static_cast<short>(POLLIN | (mosquitto_want_write(client_) ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, pollMs(left)) <= 0) continue;
        int rc = MOSQ_ERR_SUCCESS;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) rc = mosquitto_loop_read(client_, 1);
        if (rc == MOSQ_ERR_SUCCESS && (p.revents & POLLOUT)) rc = mosquitto_loop_write(client_, 1);
        if (rc != MOSQ_ERR_SUCCESS) break;
    }
    mosquitto_disconnect(client_);
    if (mosquitto_want_write(client_)) mosquitto_loop_write(client_, 1);
    connected_ = false;
}

void MqttLink::publishWaiting() {
    // After a connect, every retained state as the stream last gave it, before what came since.
    if (republish_) {
        pending = !publishStates(true);
        republish_ = false;
    }
    // States left for later go out before newer ones, so each point's messages stay in order.
    if (pending) pending = !publishStates(false);
    // A state that did not fit in the queue is lost from the stream: once the queue is read out, the
    // hub's latest states (as new as any read, or newer) are the ones to hold.
    if (reader_->takeStatesLost()) resync = true;
    SiteItem item;
    bool empty = false;
    while (!pending && room()) {
        if (!reader_->next(item, 0)) {
            empty = true;
            break;
        }
        switch (item.kind) {
        case SiteItem::Kind::record:
            if (!publish(o_.topic + "/event", eventPayload(item.record), false)) ++eventsDropped_;
            break;
        case SiteItem::Kind::point: {
            const size_t k = static_cast<size_t>(item.index - 1);
            points_[k] = item.point;
            pointKnown_[k] = true;
            // An item may take two messages (its discovery, when the legend changed): the backlog's
            // bound is this link's own, and one over it does no harm.
            if (!publishPoint(k)) pending = true;
            break;
        }
        case SiteItem::Kind::line: {
            const size_t c = static_cast<size_t>(item.index);
            lines_[c] = item.fault;
            lineKnown_[c] = true;
            if (!publishLine(c)) pending = true;
            break;
        }
        }
    }
    if (resync && empty) {
        resync = false;
        const SiteHub::States latest = hub_.latestStates();
        for (size_t k = 0; k < 8; ++k)
            if (latest.known[k]) {
                points_[k] = latest.points[k];
                pointKnown_[k] = true;
            }
        for (size_t c = 0; c < 2; ++c)
            if (latest.lineKnown[c]) {
                lines_[c] = latest.lineFault[c];
                lineKnown_[c] = true;
            }
        pending = true;
    }
    if (pending && room()) pending = !publishStates(false);
}

void MqttLink::onConnect(mosquitto* m, void* self, int rc) {
    auto* link = static_cast<MqttLink*>(self);
    if (rc != 0) {
        link->connackRc_ = rc;
        return;
    }
    mosquitto_publish(m, nullptr, (link->o_.topic + "/status").c_str(), 6, "online", kQos, true);
    if (link->o_.commands) mosquitto_subscribe(m, nullptr, (link->o_.topic + "/command").c_str(), kQos);
    link->connected_ = true;
    link->republish_ = true;
    link->backlog_ = 0;
    link->retryMs_ = 1000;
    link->setState("connected");
}

void MqttLink::onDisconnect(mosquitto*, void*, int) {}

void MqttLink::onPublish(mosquitto*, void* self, int mid) {
    auto* link = static_cast<MqttLink*>(self);
    if (link->backlog_ > 0) --link->backlog_;
    if (mid == link->offlineMid_) link->offlineDone_ = true;
}

void MqttLink::onMessage(mosquitto*, void* self, const mosquitto_message* m) {
    auto* link = static_cast<MqttLink*>(self);
    // A retained command would act again on every reconnect; a command is only ever a live message.
    const uint8_t key = m->retain ? 0 : parseCommand(m->payload, m->payloadlen);
    if (key == 0 || !link->hub_.latest().monitoring) {
        ++link->commandsIgnored_;
        return;
    }
    link->hub_.command(key);
}

#else  // built without libmosquitto

bool mqttAvailable() { return false; }
MqttLink::MqttLink(SiteHub& hub, MqttOptions options, std::string password, std::function<void(const std::string&)>)
    : hub_(hub), o_(std::move(options)), password_(std::move(password)) {}
MqttLink::~MqttLink() = default;
Expected<void> MqttLink::start() {
    return unexpected("VEX_MQTT: this thevexv1 was built without MQTT (libmosquitto)");
}
void MqttLink::stop() {}
uint64_t MqttLink::eventsDropped() const { return 0; }
void MqttLink::run() {}
bool MqttLink::tryConnect() { return false; }
void MqttLink::lost(MqttTrouble, int) {}
void MqttLink::trouble(MqttTrouble, const std::string&) {}
void MqttLink::setState(std::string_view) {}
void MqttLink::finish() {}
void MqttLink::publishWaiting() {}
bool MqttLink::publishStates(bool) { return false; }
bool MqttLink::publishPoint(size_t) { return false; }
bool MqttLink::publishLine(size_t) { return false; }
bool MqttLink::publish(const std::string&, const std::string&, bool, int*) { return false; }
void MqttLink::onConnect(mosquitto*, void*, int) {}
void MqttLink::onDisconnect(mosquitto*, void*, int) {}
void MqttLink::onPublish(mosquitto*, void*, int) {}
void MqttLink::onMessage(mosquitto*, void*, const mosquitto_message*) {}

#endif

}  // namespace vex
