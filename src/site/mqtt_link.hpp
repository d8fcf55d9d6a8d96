#pragma once
// The board on an MQTT broker (libmosquitto): status with its will, each point's and channel's state
// retained, one event per record, Home Assistant discovery, and, only when allowed, acknowledge and
// reset from the command topic. Records and states come from the hub as one stream, in the order
// the board went, and go out in that order: every light change, each after the event that caused it.
// One thread of the link's own talks to the broker and takes from the hub, sleeping on the broker's
// socket and the hub's wake-up alone (a keepalive ping at its period, nothing else on a quiet
// board), with a bounded backlog, so a broker that is slow, stopped or gone costs the board nothing.
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/expected.hpp"
#include "site/site_settings.hpp"
#include "site/hub.hpp"

struct mosquitto;
struct mosquitto_message;

namespace vex {

bool mqttAvailable();  // false when built without libmosquitto

// Why the broker could not be had, each told once a run.
enum class MqttTrouble : uint8_t { unknownHost, refused, noAnswer, login, notAuthorised, tls, lost, other };
// The link's state as /board.json shows it: "connecting", "connected", or the trouble's word
// ("unknown host", "connection refused", "no answer", "login refused", "not authorised",
// "TLS failed", "broker lost", "refused").
std::string_view mqttTroubleWord(MqttTrouble t);

class MqttLink {
public:
    // Messages handed to the client library and not yet acknowledged by the broker, at most.
    static constexpr int kMaxBacklog = 256;
    // The keepalive: a quiet link pings the broker this often, and sleeps in between.
    static constexpr int kKeepAliveSeconds = 30;

    // `tell` gets one line at the first trouble of each kind (from the link's thread).
    MqttLink(SiteHub& hub, MqttOptions options, std::string password,
             std::function<void(const std::string&)> tell = nullptr);
    ~MqttLink();
    MqttLink(const MqttLink&) = delete;
    MqttLink& operator=(const MqttLink&) = delete;

    // Starts the client; the broker need not be there yet (it is looked for again with back-off).
    Expected<void> start();
    // Publishes offline (when connected), disconnects and ends the thread.
    void stop();

    uint64_t eventsDropped() const;
    uint64_t commandsIgnored() const { return commandsIgnored_; }
    // The troubles told so far, a bit for each kind (1 << MqttTrouble).
    unsigned troublesTold() const { return told_; }

private:
    void run();
    // Looks for the broker; false when the try failed at once (then told and retried later).
    bool tryConnect();
    void lost(MqttTrouble why, int detail);
    void trouble(MqttTrouble why, const std::string& detail);
    void setState(std::string_view state);
    // The end of the run: offline when connected, then the disconnect.
    void finish();
    // Records and states waiting, in order, as far as the connection and the backlog allow.
    void publishWaiting();
    // The known state of point k (0 to 7), its discovery first when owed; false when it could not go out.
    bool publishPoint(size_t k);
    bool publishLine(size_t c);
    // Every known state not yet out (after a connect: all of them again); false when some wait.
    bool publishStates(bool all);
    bool publish(const std::string& topic, const std::string& payload, bool retain, int* mid = nullptr);
    bool room() const { return connected_ && backlog_ < kMaxBacklog; }
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* m);

    SiteHub& hub_;
    MqttOptions o_;
    std::string password_;
    std::function<void(const std::string&)> tell_;
    mosquitto* client_ = nullptr;
    std::shared_ptr<SiteHub::Reader> reader_;
    std::thread thread_;
    int stopFd_ = -1;  // readable once stop() is called: the thread's wait ends at once
    std::mutex stopMutex_;
    bool stopped_ = false;

    // The link's thread only (the client library's callbacks run on it too).
    bool connected_ = false;   // CONNACK taken
    bool socketUp_ = false;    // a socket the library works on (connecting or connected)
    bool republish_ = false;   // after each connect: every retained state again
    int backlog_ = 0;
    int offlineMid_ = -1;
    bool offlineDone_ = false;
    int connackRc_ = -1;       // the broker's refusal, when it refused
    double nextTry_ = 0;       // steady ms: the next look for the broker
    double retryMs_ = 1000;    // 1 to 30 s, doubling
    double connectDeadline_ = 0;
    double lastTraffic_ = 0;   // steady ms of the last packet in or out: the keepalive counts from it
    bool pending = false;      // states left for later
    bool resync = false;       // a state was lost from the stream: the hub's latest once the queue is read
    std::atomic<unsigned> told_{0};
    // The latest state of each point and channel the stream has given.
    std::array<PointView, 8> points_{};
    std::array<bool, 8> pointKnown_{};
    std::array<bool, 2> lines_{};
    std::array<bool, 2> lineKnown_{};
    // Last published, so only changes go out.
    std::array<PointView, 8> sentPoints_{};
    std::array<bool, 8> pointSent_{};
    std::array<bool, 2> sentLines_{};
    std::array<bool, 2> lineSent_{};
    std::array<Text, 8> sentLegends_{};
    std::array<bool, 8> discoverySent_{};

    std::atomic<uint64_t> eventsDropped_{0};
    std::atomic<uint64_t> commandsIgnored_{0};
};

}  // namespace vex
