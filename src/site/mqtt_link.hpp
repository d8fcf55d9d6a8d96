#pragma once
// The board on an MQTT broker (libmosquitto): status with its will, each point's and channel's state
// retained, one event per record, Home Assistant discovery, and, only when allowed, acknowledge and
// reset from the command topic. Records and states come from the hub as one stream, in the order
// the board went, and go out in that order: every light change, each after the event that caused it. The client library's thread talks to the broker; this link's own
// thread takes from the hub and publishes, with a bounded backlog, so a broker that is slow, stopped
// or gone costs the board nothing.
#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "site/site_settings.hpp"
#include "site/hub.hpp"

struct mosquitto;
struct mosquitto_message;

namespace vex {

bool mqttAvailable();  // false when built without libmosquitto

class MqttLink {
public:
    // Messages handed to the client library and not yet acknowledged by the broker, at most.
    static constexpr int kMaxBacklog = 256;

    MqttLink(SiteHub& hub, MqttOptions options, std::string password);
    ~MqttLink();
    MqttLink(const MqttLink&) = delete;
    MqttLink& operator=(const MqttLink&) = delete;

    // Starts the client; the broker need not be there yet (it is looked for again with back-off).
    bool start(std::string& error);
    // Publishes offline (when connected), disconnects and ends both threads.
    void stop();

    uint64_t eventsDropped() const;
    uint64_t commandsIgnored() const { return commandsIgnored_; }

private:
    void run();
    // Records and states waiting, in order, as far as the connection and the backlog allow.
    void publishWaiting();
    // The known state of point k (0 to 7), its discovery first when owed; false when it could not go out.
    bool publishPoint(size_t k);
    bool publishLine(size_t c);
    // Every known state not yet out (after a connect: all of them again); false when some wait.
    bool publishStates(bool all);
    bool publish(const std::string& topic, const std::string& payload, bool retain, int* mid = nullptr);
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* m);

    SiteHub& hub_;
    MqttOptions o_;
    std::string password_;
    mosquitto* client_ = nullptr;
    std::shared_ptr<SiteHub::Reader> reader_;
    std::thread thread_;
    bool loopStarted_ = false;
    int stopFd_ = -1;  // readable once stop() is called: the thread's wait ends at once

    std::mutex mutex_;
    std::condition_variable cv_;
    bool connected_ = false;
    bool republish_ = false;  // after each connect: every retained state again
    int backlog_ = 0;
    int offlineMid_ = -1;
    bool offlineDone_ = false;
    std::atomic<bool> stopping_{false};
    bool stopped_ = false;

    // This link's thread only: states left for later, a republish owed.
    bool pending = false;
    bool republishDue = false;
    bool resync = false;  // a state was lost from the stream: the hub's latest once the queue is read
    // The latest state of each point and channel the stream has given (this link's thread only).
    std::array<PointView, 8> points_{};
    std::array<bool, 8> pointKnown_{};
    std::array<bool, 2> lines_{};
    std::array<bool, 2> lineKnown_{};
    // Last published, so only changes go out (touched by this link's thread only).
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
