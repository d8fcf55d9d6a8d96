#pragma once
// The board as a read-only Modbus TCP server (libmodbus): discrete inputs 0-7 are the points' inputs;
// input registers 0-7 their light states, 8 the line faults (bit 0 channel A, bit 1 B), 9 the records'
// sequence number (low 16 bits). Every write and every other function or address gets the standard
// exception. Its own thread with non-blocking sockets: at most eight clients, a client idle for a
// minute, one that sends a malformed frame and one that does not take its answers are closed.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/expected.hpp"
#include "site/site_settings.hpp"
#include "site/hub.hpp"

namespace vex {

class ModbusLink {
public:
    static constexpr int kMaxClients = 8;

    explicit ModbusLink(SiteHub& hub, ModbusOptions options, double idleSeconds = 60.0);
    ~ModbusLink();
    ModbusLink(const ModbusLink&) = delete;
    ModbusLink& operator=(const ModbusLink&) = delete;

    // Listens on the address and port; a failure in one line (address in use, not this machine's).
    Expected<void> start();
    void stop();
    int port() const { return boundPort_; }  // the port listened on (for a setting of port 0 in tests)

    uint64_t clientsRefused() const { return refused_; }
    uint64_t clientsDropped() const { return dropped_; }

private:
    struct Client {
        int fd = -1;
        std::vector<uint8_t> buffer;
        double lastFrame = 0;  // steady seconds
    };
    void run();
    // False when the client is to be closed.
    bool serve(Client& c);
    bool answerFrames(Client& c);
    void updateMap();

    SiteHub& hub_;
    ModbusOptions o_;
    double idleSeconds_;
    void* ctx_ = nullptr;      // modbus_t
    void* mapping_ = nullptr;  // modbus_mapping_t
    int listenFd_ = -1;
    int wakeFd_ = -1;
    int boundPort_ = 0;
    std::shared_ptr<SiteHub::Reader> reader_;
    std::vector<Client> clients_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> refused_{0};
    std::atomic<uint64_t> dropped_{0};
};

}  // namespace vex
