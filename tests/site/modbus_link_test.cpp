#include "site/modbus_link.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace vex {
namespace {

// A raw Modbus TCP client: frames built by hand, so the test can also send what no library would.
class RawClient {
public:
    explicit RawClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    bool send(const std::vector<uint8_t>& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // The answer's PDU (function and data), or empty when the server closed or said nothing in time.
    std::vector<uint8_t> answer(int waitMs = 2000) {
        std::vector<uint8_t> got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            uint8_t buf[300];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return {};
            got.insert(got.end(), buf, buf + n);
            if (got.size() >= 6 && got.size() >= 6u + ((got[4] << 8) | got[5]))
                return std::vector<uint8_t>(got.begin() + 7, got.end());
        }
        return {};
    }
    // True when the server closed this connection within waitMs without a byte of answer.
    bool closedUnanswered(int waitMs = 2000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            uint8_t buf[512];
            return ::recv(fd_, buf, sizeof buf, 0) <= 0;
        }
        return false;
    }
    // True when the server closed this connection within waitMs.
    bool closedByServer(int waitMs = 2000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            uint8_t buf[512];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return true;
        }
        return false;
    }
    std::vector<uint8_t> ask(uint8_t unit, const std::vector<uint8_t>& pdu) {
        if (!send(frame(unit, pdu))) return {};
        return answer();
    }
    static std::vector<uint8_t> frame(uint8_t unit, const std::vector<uint8_t>& pdu, uint16_t tid = 1) {
        const size_t len = pdu.size() + 1;
        std::vector<uint8_t> f = {static_cast<uint8_t>(tid >> 8), static_cast<uint8_t>(tid), 0, 0,
                                  static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len), unit};
        f.insert(f.end(), pdu.begin(), pdu.end());
        return f;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

std::vector<uint8_t> read(uint8_t function, uint16_t address, uint16_t count) {
    return {function, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
            static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
}

struct ModbusRig {
    explicit ModbusRig(double idleSeconds = 60.0) : link(hub, ModbusOptions{"127.0.0.1", 0}, idleSeconds) {
        const auto start = link.start();
        started = start.has_value();
        EXPECT_TRUE(started) << start.error();
    }
    SiteHub hub;
    ModbusLink link;
    bool started = false;
};

// The size of the answer a new client gets to one register, once the junk clients are gone. The
// server may not yet have seen every one of them close, and while 8 stand it closes a newcomer at
// once, so a client that is refused tries again (for up to 10 s).
size_t servedAfterTheJunk(int port) {
    size_t answer = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (answer != 4u && std::chrono::steady_clock::now() < end) {
        RawClient good(port);
        answer = good.ask(1, read(4, 0, 1)).size();
        if (answer != 4u) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return answer;
}

TEST(ModbusLink, InputsAndRegistersFollowTheBoard) {
    ModbusRig r;
    ASSERT_TRUE(r.started);
    BoardView b;
    b.points[2] = PointView{true, 2, "AL", "Pump"};
    b.points[6] = PointView{false, 4, "RN", "Freezer"};
    b.lineFault = {false, true};
    r.hub.board(b);
    for (int i = 0; i < 5; ++i) r.hub.record(SiteRecord{});
    RawClient c(r.link.port());
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(c.ask(1, read(2, 0, 8)), (std::vector<uint8_t>{2, 1, 0x04}));  // point 3 in alarm
    EXPECT_EQ(c.ask(1, read(4, 0, 10)), (std::vector<uint8_t>{4, 20, 0, 1, 0, 1, 0, 2, 0, 1, 0, 1, 0, 1, 0, 4, 0, 1,
                                                              0, 2, 0, 5}));
    // Any unit id, a single register from the middle.
    EXPECT_EQ(c.ask(0, read(4, 8, 2)), (std::vector<uint8_t>{4, 4, 0, 2, 0, 5}));
    EXPECT_EQ(c.ask(247, read(4, 6, 1)), (std::vector<uint8_t>{4, 2, 0, 4}));
    b.points[2] = PointView{true, 3, "AA", "Pump"};
    r.hub.board(b);
    EXPECT_EQ(c.ask(1, read(4, 2, 1)), (std::vector<uint8_t>{4, 2, 0, 3}));
}

TEST(ModbusLink, WritesOtherFunctionsAndOtherAddressesGetTheStandardException) {
    ModbusRig r;
    ASSERT_TRUE(r.started);
    RawClient c(r.link.port());
    struct Case {
        std::vector<uint8_t> pdu;
        uint8_t exception;
    };
    const Case cases[] = {
        {{5, 0, 0, 0xff, 0}, 1},                           // write single coil
        {{6, 0, 0, 0, 7}, 1},                              // write single register
        {{15, 0, 0, 0, 8, 1, 0xff}, 1},                    // write multiple coils
        {{16, 0, 0, 0, 1, 2, 0, 7}, 1},                    // write multiple registers
        {{22, 0, 0, 0, 0, 0xff, 0xff}, 1},                 // mask write
        {{23, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 7}, 1},        // read and write
        {{8, 0, 0, 0x12, 0x34}, 1},                        // diagnostics
        {{17}, 1},                                         // report server id
        {{43, 14, 1, 0}, 1},                               // device identification
        {read(1, 0, 1), 2},                                // coils: none
        {read(3, 0, 1), 2},                                // holding registers: none
        {read(2, 0, 9), 2},                                // past the eighth input
        {read(2, 8, 1), 2},
        {read(4, 0, 11), 2},                               // past register 9
        {read(4, 10, 1), 2},
        {read(4, 0xffff, 1), 2},
    };
    for (const auto& k : cases) {
        // An exception is the function with its top bit set and one code byte: function 6 comes
        // back as 0x86, 1. Code 1 refuses the function and code 2 the address, and a range that
        // runs past the end is refused whole, not cut short. The cases share one connection, so a
        // refusal must not close it.
        const auto got = c.ask(1, k.pdu);
        EXPECT_EQ(got, (std::vector<uint8_t>{static_cast<uint8_t>(k.pdu[0] | 0x80), k.exception}))
            << "function " << int(k.pdu[0]);
    }
    EXPECT_EQ(c.ask(1, read(4, 9, 1)).size(), 4u) << "still served after every refusal";
}

TEST(ModbusLink, EightClientsAtOnceTheNinthIsClosed) {
    ModbusRig r;
    ASSERT_TRUE(r.started);
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<RawClient>(r.link.port()));
        ASSERT_EQ(clients.back()->ask(1, read(4, 0, 1)).size(), 4u) << "client " << i + 1;
    }
    RawClient ninth(r.link.port());
    EXPECT_TRUE(ninth.closedByServer());
    EXPECT_EQ(r.link.clientsRefused(), 1u);
    for (auto& c : clients) EXPECT_EQ(c->ask(1, read(4, 0, 1)).size(), 4u);
    clients.pop_back();
    // Until the server has seen that close, a newcomer is the ninth and is closed: it tries again.
    EXPECT_EQ(servedAfterTheJunk(r.link.port()), 4u) << "a place that came free is taken";
}

TEST(ModbusLink, MalformedFramesAreClosed) {
    ModbusRig r;
    ASSERT_TRUE(r.started);
    std::vector<uint8_t> padded = RawClient::frame(1, read(4, 0, 1));  // 260 bytes: a read, then junk
    padded.resize(260, 0xaa);
    padded[4] = 0;
    padded[5] = 254;
    const struct {
        const char* what;
        std::vector<uint8_t> frame;
    } bad[] = {
        {"protocol id 1", {0, 1, 0, 1, 0, 6, 1, 4, 0, 0, 0, 1}},
        {"length 1: no function", {0, 1, 0, 0, 0, 1, 1}},
        {"length 0", {0, 1, 0, 0, 0, 0}},
        {"length beyond any frame", {0, 1, 0, 0, 0xff, 0xff, 1, 4}},
        {"length 256", {0, 1, 0, 0, 1, 0, 1, 4}},
        // A read is its address and quantity exactly: the library would read past a shorter body.
        {"read inputs, no address", {0, 2, 0, 0, 0, 2, 1, 2}},
        {"read registers, no address", {0, 2, 0, 0, 0, 2, 1, 4}},
        {"read coils, no quantity", {0, 2, 0, 0, 0, 4, 1, 1, 0, 0}},
        {"read holding registers, half an address", {0, 2, 0, 0, 0, 3, 1, 3, 0}},
        {"read registers, half a quantity", {0, 2, 0, 0, 0, 5, 1, 4, 0, 0, 0}},
        {"read registers and a byte more", {0, 2, 0, 0, 0, 7, 1, 4, 0, 0, 0, 1, 0xaa}},
        {"read registers and junk to 260 bytes", padded},
        // An exception's code is no request (0x84 | 0x80 would answer as function 4).
        {"function 0x84", RawClient::frame(1, {0x84, 0, 0, 0, 1})},
        {"function 0x80", RawClient::frame(1, {0x80})},
        {"function 0xff", RawClient::frame(1, {0xff, 0, 0})},
    };
    for (const auto& b : bad) {
        RawClient c(r.link.port());
        ASSERT_TRUE(c.send(b.frame));
        EXPECT_TRUE(c.closedUnanswered()) << b.what;
    }
    // On a connection that was just served a whole read (its bytes still in the server's buffer), and
    // with the next frame right behind it: a short read is closed, never answered from those bytes.
    for (bool next : {false, true}) {
        RawClient c(r.link.port());
        ASSERT_EQ(c.ask(1, read(4, 0, 10)).size(), 22u);
        std::vector<uint8_t> f = {0, 2, 0, 0, 0, 2, 1, 4};
        if (next) {
            const auto more = RawClient::frame(1, read(4, 0, 10), 3);
            f.insert(f.end(), more.begin(), more.end());
        }
        ASSERT_TRUE(c.send(f));
        EXPECT_TRUE(c.closedUnanswered()) << (next ? "with a frame behind it" : "alone");
    }
    EXPECT_EQ(servedAfterTheJunk(r.link.port()), 4u);
}

TEST(ModbusLink, AFrameInPiecesIsAnsweredOnceWhole) {
    ModbusRig r;
    ASSERT_TRUE(r.started);
    RawClient c(r.link.port());
    const auto f = RawClient::frame(1, read(4, 0, 2));
    ASSERT_TRUE(c.send({f.begin(), f.begin() + 3}));
    // The server serves every ready client, in the order they came, in each turn of its loop: once a
    // later client has its answer, the piece has been read, and it was not answered.
    RawClient later(r.link.port());
    ASSERT_EQ(later.ask(1, read(4, 0, 1)).size(), 4u);
    pollfd p{c.fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "a piece of a frame was answered";
    ASSERT_TRUE(c.send({f.begin() + 3, f.end()}));
    EXPECT_EQ(c.answer(), (std::vector<uint8_t>{4, 4, 0, 1, 0, 1}));
    // Two frames in one write get two answers.
    auto two = RawClient::frame(1, read(4, 0, 1), 7);
    const auto second = RawClient::frame(1, read(2, 0, 1), 8);
    two.insert(two.end(), second.begin(), second.end());
    ASSERT_TRUE(c.send(two));
    EXPECT_EQ(c.answer(), (std::vector<uint8_t>{4, 2, 0, 1}));
}

TEST(ModbusLink, AClientThatDoesNotReadIsDroppedAndOthersAreServedMeanwhile) {
    ModbusRig r;
    ASSERT_TRUE(r.started);
    RawClient greedy(r.link.port());
    int small = 4096;
    ::setsockopt(greedy.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    RawClient polite(r.link.port());
    // Requests for the longest answer, never read: the server's socket fills and it gives up on it.
    std::vector<uint8_t> burst;
    for (int i = 0; i < 200; ++i) {
        const auto f = RawClient::frame(1, read(4, 0, 10), static_cast<uint16_t>(i));
        burst.insert(burst.end(), f.begin(), f.end());
    }
    bool gone = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!gone && std::chrono::steady_clock::now() < end) {
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(polite.ask(1, read(4, 0, 1)).size(), 4u);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500)) << "held up by the other";
        pollfd p{greedy.fd(), POLLOUT, 0};
        const bool hungUp = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP));
        if (hungUp || (::send(greedy.fd(), burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                       errno != EAGAIN && errno != EWOULDBLOCK))
            gone = true;
        gone = gone || r.link.clientsDropped() > 0;
    }
    EXPECT_TRUE(gone);
    EXPECT_GE(r.link.clientsDropped(), 1u);
}

TEST(ModbusLink, AnIdleClientIsClosedAfterTheIdleTime) {
    ModbusRig r(0.5);
    ASSERT_TRUE(r.started);
    const auto start = std::chrono::steady_clock::now();
    RawClient silent(r.link.port());
    RawClient busy(r.link.port());
    // The busy one asks more often than the idle time while the silent one waits to be closed.
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        ASSERT_EQ(busy.ask(1, read(4, 0, 1)).size(), 4u);
        closed = silent.closedByServer(50);
    }
    EXPECT_TRUE(closed);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)) << "closed before its time";
    EXPECT_EQ(busy.ask(1, read(4, 0, 1)).size(), 4u) << "a client that asks is kept";
}

TEST(ModbusLink, RandomFramesNeverStopTheServer) {
    ModbusRig r;
    ASSERT_TRUE(r.started);
    // A fixed seed gives the same frames on each run, so a failure can be repeated.
    std::minstd_rand rng(16);
    for (int i = 0; i < 300; ++i) {
        RawClient c(r.link.port());
        std::vector<uint8_t> junk(rng() % 40);
        for (auto& b : junk) b = static_cast<uint8_t>(rng());
        // Protocol id 0 and a true length take these past the header checks to the function code:
        // 20 bytes give length 14. Sizes stay below 40, so the low byte is enough.
        if (i % 2 == 0 && junk.size() >= 8) {  // a well-formed header around a random PDU
            junk[2] = junk[3] = 0;
            junk[4] = 0;
            junk[5] = static_cast<uint8_t>(junk.size() - 6);
        }
        c.send(junk);
    }
    EXPECT_EQ(servedAfterTheJunk(r.link.port()), 4u);
}

TEST(ModbusLink, AnAddressInUseIsAClearError) {
    ModbusRig first;
    ASSERT_TRUE(first.started);
    SiteHub hub;
    ModbusLink second(hub, ModbusOptions{"127.0.0.1", first.link.port()});
    const auto refused = second.start();
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.error().find("VEX_MODBUS: cannot listen on 127.0.0.1 port"), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace vex
