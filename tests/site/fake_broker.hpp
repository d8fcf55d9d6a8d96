#pragma once
// A broker of the least MQTT 3.1.1 a client needs, for the MQTT link's unit tests: one client at a
// time, CONNECT, PUBLISH at QoS 0 and 1, SUBSCRIBE, PINGREQ, DISCONNECT. It listens on a port the
// kernel chooses (nothing is probed), keeps every PUBLISH in the order it came, and can hold back
// its PUBACKs (a broker that has stopped taking messages) and cut the connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vex::test {

class FakeBroker {
public:
    struct Message {
        std::string topic, payload;
        bool retain = false;
        bool dup = false;  // a QoS 1 message sent again after a reconnect, its PUBACK not yet seen
        int qos = 0;
    };

    FakeBroker() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;  // the kernel's choice
        // Without its socket every test of the broker would fail on a port of 0, far from the cause.
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 4) != 0)
            std::perror("fake broker: cannot listen on the loopback");
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~FakeBroker() {
        stopping_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        cut();
        thread_.join();
        ::close(listen_);
    }
    FakeBroker(const FakeBroker&) = delete;
    FakeBroker& operator=(const FakeBroker&) = delete;

    int port() const { return port_; }

    std::vector<Message> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    // Waits (up to a generous ceiling) until `done` holds for the messages so far.
    bool waitFor(const std::function<bool(const std::vector<Message>&)>& done, double seconds = 30) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return done(messages_); });
    }
    int connects() {
        std::lock_guard lock(mutex_);
        return connects_;
    }
    // What the last CONNECT asked for: its keepalive and its will (topic empty without one).
    struct Connect {
        int keepalive = -1;
        Message will;
    };
    Connect lastConnect() {
        std::lock_guard lock(mutex_);
        return lastConnect_;
    }
    // Held: QoS 1 messages are kept but not acknowledged until released (then all at once).
    void holdAcks(bool hold) {
        std::vector<uint16_t> owed;
        {
            std::lock_guard lock(mutex_);
            holding_ = hold;
            if (!hold) owed.swap(owed_);
        }
        for (uint16_t id : owed) puback(id);
    }
    // The CONNACK's return code from now on: 0 accepts; 4 (bad user name or password), 5 (not
    // authorised) refuse.
    void refuseWith(uint8_t code) {
        std::lock_guard lock(mutex_);
        connack_ = code;
    }
    // A PUBLISH to the client at QoS 0, with or without the retain flag.
    void deliver(const std::string& topic, const std::string& payload, bool retain) {
        const size_t length = 2 + topic.size() + payload.size();
        std::vector<uint8_t> out{static_cast<uint8_t>(0x30 | (retain ? 1 : 0))};
        for (size_t n = length;;) {  // the remaining length, seven bits a byte
            const uint8_t b = n & 0x7f;
            n >>= 7;
            out.push_back(static_cast<uint8_t>(b | (n ? 0x80 : 0)));
            if (!n) break;
        }
        out.push_back(static_cast<uint8_t>(topic.size() >> 8));
        out.push_back(static_cast<uint8_t>(topic.size()));
        out.insert(out.end(), topic.begin(), topic.end());
        out.insert(out.end(), payload.begin(), payload.end());
        send(out);
    }
    // Waits until the client has subscribed to something.
    bool waitSubscribed(double seconds = 30) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return subscribed_; });
    }
    // Closes the client's connection (the broker goes away for a moment; the client comes back).
    void cut() {
        std::lock_guard lock(mutex_);
        if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
    }
    void clear() {
        std::lock_guard lock(mutex_);
        messages_.clear();
    }

private:
    // Under the lock: the descriptor is never closed (and its number given again) meanwhile.
    void send(const std::vector<uint8_t>& bytes) {
        std::lock_guard lock(mutex_);
        if (client_ < 0) return;
        size_t off = 0;
        while (off < bytes.size()) {
            const ssize_t n = ::send(client_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return;
            off += static_cast<size_t>(n);
        }
    }
    void puback(uint16_t id) { send({0x40, 0x02, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)}); }

    // One whole packet from the buffer: its first byte and body; false while it is not all there.
    static bool takePacket(std::vector<uint8_t>& buf, uint8_t& head, std::vector<uint8_t>& body) {
        size_t length = 0, i = 1;
        for (int shift = 0;; shift += 7, ++i) {
            if (i >= buf.size()) return false;
            length |= static_cast<size_t>(buf[i] & 0x7f) << shift;
            if (!(buf[i] & 0x80)) break;
        }
        ++i;
        if (buf.size() < i + length) return false;
        head = buf[0];
        body.assign(buf.begin() + static_cast<long>(i), buf.begin() + static_cast<long>(i + length));
        buf.erase(buf.begin(), buf.begin() + static_cast<long>(i + length));
        return true;
    }

    void handle(uint8_t head, const std::vector<uint8_t>& b) {
        switch (head >> 4) {
        case 1: {  // CONNECT
            uint8_t code = 0;
            Connect c;
            auto field = [&](size_t& at) {  // a two-byte length and its bytes
                if (at + 2 > b.size()) return std::string();
                const size_t n = (static_cast<size_t>(b[at]) << 8) | b[at + 1];
                std::string out(b.begin() + static_cast<long>(at + 2),
                                b.begin() + static_cast<long>(std::min(b.size(), at + 2 + n)));
                at += 2 + n;
                return out;
            };
            size_t at = 0;
            field(at);  // "MQTT"
            if (at + 4 <= b.size()) {
                const uint8_t flags = b[at + 1];
                c.keepalive = (b[at + 2] << 8) | b[at + 3];
                at += 4;
                field(at);  // the client id
                if (flags & 0x04) {
                    c.will.topic = field(at);
                    c.will.payload = field(at);
                    c.will.retain = (flags & 0x20) != 0;
                    c.will.qos = (flags >> 3) & 3;
                }
            }
            {
                std::lock_guard lock(mutex_);
                ++connects_;
                code = connack_;
                lastConnect_ = c;
            }
            send({0x20, 0x02, 0x00, code});
            if (code != 0) cut();
            cv_.notify_all();
            break;
        }
        case 3: {  // PUBLISH
            const int qos = (head >> 1) & 3;
            if (b.size() < 2) return;
            const size_t topicLength = (static_cast<size_t>(b[0]) << 8) | b[1];
            size_t at = 2 + topicLength;
            Message m;
            m.topic.assign(b.begin() + 2, b.begin() + static_cast<long>(at));
            m.retain = head & 1;
            m.dup = (head & 0x08) != 0;
            m.qos = qos;
            uint16_t id = 0;
            if (qos > 0) {
                id = static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
                at += 2;
            }
            m.payload.assign(b.begin() + static_cast<long>(at), b.end());
            bool ack = qos > 0;
            {
                std::lock_guard lock(mutex_);
                messages_.push_back(m);
                if (ack && holding_) {
                    owed_.push_back(id);
                    ack = false;
                }
            }
            cv_.notify_all();
            if (ack) puback(id);
            break;
        }
        case 8: {  // SUBSCRIBE: granted at QoS 1, each
            std::vector<uint8_t> out{0x90, 0x00, b[0], b[1]};
            for (size_t at = 2; at + 2 <= b.size();) {
                at += 2 + ((static_cast<size_t>(b[at]) << 8) | b[at + 1]) + 1;
                out.push_back(0x01);
            }
            out[1] = static_cast<uint8_t>(out.size() - 2);
            send(out);
            {
                std::lock_guard lock(mutex_);
                subscribed_ = true;
            }
            cv_.notify_all();
            break;
        }
        case 12: send({0xd0, 0x00}); break;  // PINGREQ
        default: break;                       // PUBACK from the client, DISCONNECT, ...
        }
    }

    void run() {
        while (!stopping_) {
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (stopping_) return;
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                client_ = fd;
            }
            std::vector<uint8_t> buf;
            uint8_t chunk[4096];
            for (;;) {
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0) break;
                buf.insert(buf.end(), chunk, chunk + n);
                uint8_t head = 0;
                std::vector<uint8_t> body;
                while (takePacket(buf, head, body)) handle(head, body);
            }
            std::lock_guard lock(mutex_);
            client_ = -1;
            owed_.clear();
            ::close(fd);
        }
    }

    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Message> messages_;
    std::vector<uint16_t> owed_;
    bool holding_ = false;
    int client_ = -1;
    int connects_ = 0;
    uint8_t connack_ = 0;
    Connect lastConnect_;
    bool subscribed_ = false;
};

}  // namespace vex::test
