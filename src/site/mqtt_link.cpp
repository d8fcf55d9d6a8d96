#include "site/mqtt_link.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "site/mqtt_payloads.hpp"

#ifdef VEX_HAVE_MOSQUITTO
#include <mosquitto.h>
#endif

namespace vex {

#ifdef VEX_HAVE_MOSQUITTO

bool mqttAvailable() { return true; }

namespace {
constexpr int kKeepAliveSeconds = 10;
constexpr int kQos = 1;
}  // namespace

MqttLink::MqttLink(SiteHub& hub, MqttOptions options, std::string password)
    : hub_(hub), o_(std::move(options)), password_(std::move(password)) {}

MqttLink::~MqttLink() {
    stop();
    if (stopFd_ >= 0) ::close(stopFd_);
}

bool MqttLink::start(std::string& error) {
    static const int init = mosquitto_lib_init();
    (void)init;
    client_ = mosquitto_new(nullptr, true, this);
    if (!client_) {
        error = "VEX_MQTT: cannot start the MQTT client";
        return false;
    }
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(client_, &MqttLink::onConnect);
    mosquitto_disconnect_callback_set(client_, &MqttLink::onDisconnect);
    mosquitto_publish_callback_set(client_, &MqttLink::onPublish);
    mosquitto_message_callback_set(client_, &MqttLink::onMessage);
    mosquitto_reconnect_delay_set(client_, 1, 30, true);
    const std::string status = o_.topic + "/status";
    if (mosquitto_will_set(client_, status.c_str(), 7, "offline", kQos, true) != MOSQ_ERR_SUCCESS) {
        error = "VEX_MQTT: cannot set the offline will";
        return false;
    }
    if (!o_.user.empty() &&
        mosquitto_username_pw_set(client_, o_.user.c_str(), o_.passwordFile.empty() ? nullptr : password_.c_str()) !=
            MOSQ_ERR_SUCCESS) {
        error = "VEX_MQTT_USER: the client refused the user name or password";
        return false;
    }
    // The library keeps its own copy; this one is not needed any more.
    std::fill(password_.begin(), password_.end(), '\0');
    password_.clear();
    if (!o_.caFile.empty()) {
        if (mosquitto_tls_set(client_, o_.caFile.c_str(), nullptr, nullptr, nullptr, nullptr) != MOSQ_ERR_SUCCESS) {
            error = "VEX_MQTT_CAFILE: the TLS setup refused " + escapedForMessage(o_.caFile);
            return false;
        }
    }
    reader_ = hub_.openReader(256, true);
    if (o_.commands) hub_.setCommandsOn(true);
    // Not there yet is no error: the client's loop looks for the broker again.
    mosquitto_connect_async(client_, o_.host.c_str(), o_.port, kKeepAliveSeconds);
    if (mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS) {
        error = "VEX_MQTT: cannot start the MQTT client's thread";
        return false;
    }
    loopStarted_ = true;
    stopFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    thread_ = std::thread([this] { run(); });
    return true;
}

void MqttLink::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
    }
    stopping_ = true;
    cv_.notify_all();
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
    if (!client_) return;
    if (loopStarted_) {
        bool connected = false;
        {
            std::lock_guard lock(mutex_);
            connected = connected_;
        }
        if (connected) {
            int mid = -1;
            {
                std::lock_guard lock(mutex_);
                offlineDone_ = false;
            }
            if (mosquitto_publish(client_, &mid, (o_.topic + "/status").c_str(), 7, "offline", kQos, true) ==
                MOSQ_ERR_SUCCESS) {
                std::unique_lock lock(mutex_);
                offlineMid_ = mid;
                // A stalled broker holds the end of the run for half a second at most.
                cv_.wait_for(lock, std::chrono::milliseconds(500), [&] { return offlineDone_ || !connected_; });
            }
        }
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, false);
    }
    mosquitto_destroy(client_);
    client_ = nullptr;
    if (o_.commands) hub_.setCommandsOn(false);
}

uint64_t MqttLink::eventsDropped() const { return eventsDropped_ + (reader_ ? reader_->dropped() : 0); }

bool MqttLink::publish(const std::string& topic, const std::string& payload, bool retain, int* mid) {
    int m = 0;
    const int rc = mosquitto_publish(client_, &m, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                                     kQos, retain);
    if (rc != MOSQ_ERR_SUCCESS) return false;
    if (mid) *mid = m;
    std::lock_guard lock(mutex_);
    ++backlog_;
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
    auto roomLeft = [&] {
        std::lock_guard lock(mutex_);
        return connected_ && backlog_ < kMaxBacklog;
    };
    for (size_t k = 0; k < 8; ++k)
        if (!roomLeft() || !publishPoint(k)) return false;  // left as not sent: it goes out when there is room
    for (size_t c = 0; c < 2; ++c)
        if (!roomLeft() || !publishLine(c)) return false;
    return true;
}

void MqttLink::run() {
    while (!stopping_) {
        bool connected = false, republish = false, room = false;
        {
            std::unique_lock lock(mutex_);
            // Not connected, or the broker has not taken what it was given: records wait in the
            // reader's bounded queue (dropped and counted when it is full) and states stay pending.
            cv_.wait_for(lock, std::chrono::milliseconds(200),
                         [&] { return stopping_ || (connected_ && (republish_ || backlog_ < kMaxBacklog)); });
            connected = connected_;
            republish = republish_;
            republish_ = false;
            room = backlog_ < kMaxBacklog;
        }
        if (stopping_) break;
        if (!connected) continue;
        if (!republish && room) {
            pollfd p[2] = {{reader_->wakeFd(), POLLIN, 0}, {stopFd_, POLLIN, 0}};
            ::poll(p, 2, pending ? 20 : 200);
            if (stopping_) break;
        }
        republishDue = republishDue || republish;
        publishWaiting();
    }
    // What the run's last moments handed over still goes out, as far as the backlog allows.
    publishWaiting();
}

void MqttLink::publishWaiting() {
    auto room = [&] {
        std::lock_guard lock(mutex_);
        return connected_ && backlog_ < kMaxBacklog;
    };
    // After a connect, every retained state as the stream last gave it, before what came since.
    if (republishDue) {
        pending = !publishStates(true);
        republishDue = false;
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
    if (rc != 0) return;
    mosquitto_publish(m, nullptr, (link->o_.topic + "/status").c_str(), 6, "online", kQos, true);
    if (link->o_.commands) mosquitto_subscribe(m, nullptr, (link->o_.topic + "/command").c_str(), kQos);
    {
        std::lock_guard lock(link->mutex_);
        link->connected_ = true;
        link->republish_ = true;
        link->backlog_ = 0;
    }
    link->cv_.notify_all();
}

void MqttLink::onDisconnect(mosquitto*, void* self, int) {
    auto* link = static_cast<MqttLink*>(self);
    {
        std::lock_guard lock(link->mutex_);
        link->connected_ = false;
    }
    link->cv_.notify_all();
}

void MqttLink::onPublish(mosquitto*, void* self, int mid) {
    auto* link = static_cast<MqttLink*>(self);
    {
        std::lock_guard lock(link->mutex_);
        if (link->backlog_ > 0) --link->backlog_;
        if (mid == link->offlineMid_) link->offlineDone_ = true;
    }
    link->cv_.notify_all();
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
MqttLink::MqttLink(SiteHub& hub, MqttOptions options, std::string password)
    : hub_(hub), o_(std::move(options)), password_(std::move(password)) {}
MqttLink::~MqttLink() = default;
bool MqttLink::start(std::string& error) {
    error = "VEX_MQTT: this thevexv1 was built without MQTT (libmosquitto)";
    return false;
}
void MqttLink::stop() {}
uint64_t MqttLink::eventsDropped() const { return 0; }
void MqttLink::run() {}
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
