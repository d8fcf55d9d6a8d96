// The MQTT link against a broker in the test (site/fake_broker.hpp): what it publishes, in what order.
#include "site/mqtt_link.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/unique_fd.hpp"
#include "site/fake_broker.hpp"
#include "site/mqtt_payloads.hpp"

#include <thread>

namespace vex {
namespace {

using test::FakeBroker;
using Messages = std::vector<FakeBroker::Message>;

// A loopback port that refuses every connection: bound, never listening, held while this lives.
struct RefusingPort {
    UniqueFd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    int port = 0;  // 0: the bind failed
    RefusingPort() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
    }
};

PointView view(int light, bool input, const char* legend = "Pump") {
    return PointView{input, static_cast<int16_t>(light), lightCode(static_cast<int16_t>(light)),
                     legend};
}

SiteRecord record(RecordKind kind, int point) {
    SiteRecord r;
    r.kind = kind;
    r.point = point;
    r.legend = "Pump";
    r.when.year = 2024;
    return r;
}

// "event ALARM 3" or "3 AL in" for a point's message, "" for the rest; every point message's code
// checked against its light on the way.
std::string describe(const FakeBroker::Message& m) {
    if (m.topic == "thevex/event") {
        const auto kind = m.payload.find("\"kind\":\"");
        const auto point = m.payload.find("\"point\":");
        return "event " + m.payload.substr(kind + 8, m.payload.find('"', kind + 8) - kind - 8) + " " +
               m.payload.substr(point + 8, 1);
    }
    if (m.topic.rfind("thevex/point/", 0) != 0) return "";
    const auto code = m.payload.find("\"code\":\"");
    const auto light = m.payload.find("\"light\":");
    const std::string c = m.payload.substr(code + 8, 2);
    EXPECT_EQ(c, std::string(lightCode(static_cast<int16_t>(m.payload[light + 8] - '0')))) << m.payload;
    EXPECT_TRUE(m.retain) << m.topic;
    return m.topic.substr(13) + " " + c + (m.payload.find("\"input\":true") != std::string::npos ? " in" : " out");
}

std::vector<std::string> described(const Messages& ms, const std::string& only = "") {
    std::vector<std::string> out;
    for (const auto& m : ms) {
        std::string d = describe(m);
        if (d.empty()) continue;
        if (!only.empty() && d.find(only) == std::string::npos) continue;
        out.push_back(d);
    }
    return out;
}

size_t count(const Messages& ms, const std::string& topic) {
    size_t n = 0;
    for (const auto& m : ms) n += m.topic == topic;
    return n;
}

// The lines the link tells, as SiteLinks would put them on stderr and in the system log.
struct Told {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> lines;
    std::function<void(const std::string&)> teller() {
        return [this](const std::string& line) {
            {
                std::lock_guard lock(mutex);
                lines.push_back(line);
            }
            cv.notify_all();
        };
    }
    bool waitCount(size_t n, double seconds = 30) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return lines.size() >= n; });
    }
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return lines;
    }
};

std::string linkState(const SiteHub& hub) {
    for (const auto& [name, state] : hub.linkStates())
        if (name == "mqtt") return state;
    return "";
}

struct LinkRig {
    FakeBroker broker;
    SiteHub hub;
    MqttOptions o;
    Told told;
    std::unique_ptr<MqttLink> link;
    explicit LinkRig(bool commands = false, uint8_t refuse = 0) {
        if (!mqttAvailable()) return;
        broker.refuseWith(refuse);
        o.host = "127.0.0.1";
        o.port = broker.port();
        o.commands = commands;
        link = std::make_unique<MqttLink>(hub, o, "", told.teller());
        const auto started = link->start();
        EXPECT_TRUE(started) << started.error();
    }
    // Every point and channel as the loop's first hand-over gives them.
    void prime() {
        for (int i = 1; i <= 8; ++i) hub.pointState(i, view(1, false));
        hub.lineState(0, false);
        hub.lineState(1, false);
    }
    bool online() {
        return broker.waitFor([](const Messages& ms) { return count(ms, "thevex/status") >= 1; });
    }
};

// An alarm acknowledged at once and its return, handed over in one burst before the link reads:
// every state goes out, each after its event, in the order handed over.
TEST(MqttLink, EveryStateGoesOutInOrderAfterItsEvent) {
    ASSERT_TRUE(mqttAvailable()) << "built without libmosquitto: make deps installs libmosquitto-dev";
    LinkRig r;
    ASSERT_TRUE(r.online());
    r.prime();
    r.hub.record(record(RecordKind::alarm, 3));
    r.hub.pointState(3, view(2, true));
    r.hub.record(record(RecordKind::acknowledged, 3));
    r.hub.pointState(3, view(3, true));
    r.hub.record(record(RecordKind::returned, 3));
    r.hub.pointState(3, view(4, false));
    r.hub.pointState(3, view(1, false));
    const std::vector<std::string> want = {"3 NO out",       "event ALARM 3", "3 AL in",  "event ACKNOWLEDGED 3",
                                           "3 AA in",        "event RETURN 3", "3 RN out", "3 NO out"};
    ASSERT_TRUE(r.broker.waitFor([&](const Messages& ms) { return described(ms, "3").size() >= want.size(); }));
    const Messages ms = r.broker.messages();
    EXPECT_EQ(described(ms, "3"), want);
    // Discovery of each point before its first state; the lines once each.
    for (int i = 1; i <= 8; ++i) {
        const std::string d = discoveryTopic("thevex", i), s = "thevex/point/" + std::to_string(i);
        size_t at = 0, first = 0;
        for (size_t k = 0; k < ms.size(); ++k) {
            if (ms[k].topic == d && !at) at = k + 1;
            if (ms[k].topic == s && !first) first = k + 1;
        }
        EXPECT_TRUE(at && first && at < first) << i;
    }
    EXPECT_EQ(count(ms, "thevex/line/A"), 1u);
    EXPECT_EQ(count(ms, "thevex/line/B"), 1u);
    r.link->stop();
    EXPECT_EQ(r.broker.messages().back().payload, "offline");
}

// A broker that stops taking messages: at most the backlog waits for it, and once it takes them
// again the rest follows, every record of the burst among them, and each point ends on its last
// state. The backlog counts down as the broker acknowledges: more than its bound goes through.
TEST(MqttLink, ABrokerThatStallsHoldsTheBacklogAndTheLastStatesStillGoOut) {
    ASSERT_TRUE(mqttAvailable()) << "built without libmosquitto: make deps installs libmosquitto-dev";
    LinkRig r;
    ASSERT_TRUE(r.online());
    r.prime();
    ASSERT_TRUE(r.broker.waitFor([](const Messages& ms) { return count(ms, "thevex/line/B") == 1; }));
    r.broker.holdAcks(true);
    const size_t before = r.broker.messages().size();
    // 150 alarm cycles of point 2: 300 records and 600 states, more than the backlog and the queue hold.
    for (int n = 0; n < 150; ++n) {
        r.hub.record(record(RecordKind::alarm, 2));
        r.hub.pointState(2, view(2, true));
        r.hub.pointState(2, view(3, true));
        r.hub.record(record(RecordKind::returned, 2));
        r.hub.pointState(2, view(4, false));
        r.hub.pointState(2, view(1, false));
    }
    r.hub.pointState(5, view(2, true));
    // Nothing is acknowledged: the client library sends a few, and the rest wait (in the link's
    // bounded backlog and queue), so the end of the burst has not gone out.
    ASSERT_TRUE(r.broker.waitFor([&](const Messages& ms) { return ms.size() > before; }));
    r.broker.waitFor([](const Messages&) { return false; }, 0.3);
    const Messages stalled = r.broker.messages();
    EXPECT_TRUE(described(Messages(stalled.begin() + static_cast<long>(before), stalled.end()), "5 ").empty());
    r.broker.holdAcks(false);
    ASSERT_TRUE(r.broker.waitFor([&](const Messages& ms) { return !described(ms, "5 AL in").empty(); }));
    r.link->stop();
    const Messages ms = r.broker.messages();
    EXPECT_GT(ms.size(), before + 2 * MqttLink::kMaxBacklog);  // the backlog came down as they were taken
    const auto two = described(ms, "2 ");
    ASSERT_FALSE(two.empty());
    EXPECT_EQ(two.back(), "2 NO out");
    // Records the queue could not hold are dropped and counted, never sent out of order.
    const size_t events = count(ms, "thevex/event");
    EXPECT_EQ(events + r.link->eventsDropped(), 300u);
}

// After the broker went away, everything known is published again before what came meanwhile.
TEST(MqttLink, AfterAReconnectEveryStateIsPublishedAgain) {
    ASSERT_TRUE(mqttAvailable()) << "built without libmosquitto: make deps installs libmosquitto-dev";
    LinkRig r;
    ASSERT_TRUE(r.online());
    r.prime();
    r.hub.pointState(4, view(2, true));
    ASSERT_TRUE(r.broker.waitFor([](const Messages& ms) { return !described(ms, "4 AL").empty(); }));
    r.broker.clear();
    r.broker.cut();
    ASSERT_TRUE(r.broker.waitFor([&](const Messages& ms) { return count(ms, "thevex/status") >= 1; }));
    ASSERT_TRUE(r.broker.waitFor([&](const Messages& ms) { return count(ms, "thevex/line/B") >= 1; }));
    // A message whose PUBACK the cut overtook is sent again by the client library itself, flagged
    // DUP: MQTT's own at-least-once, not the link's publishing again, which is what is counted here.
    Messages ms;
    for (const auto& m : r.broker.messages())
        if (!m.dup) ms.push_back(m);
    for (int i = 1; i <= 8; ++i) {
        EXPECT_EQ(count(ms, "thevex/point/" + std::to_string(i)), 1u) << i;
        EXPECT_EQ(count(ms, discoveryTopic("thevex", i)), 1u) << i;
    }
    EXPECT_EQ(described(ms, "4 "), (std::vector<std::string>{"4 AL in"}));
    EXPECT_EQ(r.broker.connects(), 2);
}

// Channel B's fault goes to its own topic, A's stays clear; point 8, the last, is a point in its
// event and its state, and a channel's record names its channel.
TEST(MqttLink, LineTopicsAndTheLastPointAreTheirOwn) {
    ASSERT_TRUE(mqttAvailable()) << "built without libmosquitto: make deps installs libmosquitto-dev";
    LinkRig r;
    ASSERT_TRUE(r.online());
    r.prime();
    r.hub.lineState(1, true);
    SiteRecord fault = record(RecordKind::fault, 0);
    fault.channel = 'B';
    r.hub.record(fault);
    r.hub.record(record(RecordKind::alarm, 8));
    r.hub.pointState(8, view(2, true));
    ASSERT_TRUE(r.broker.waitFor([](const Messages& ms) { return !described(ms, "8 AL in").empty(); }));
    const Messages ms = r.broker.messages();
    std::vector<std::string> lineA, lineB, events;
    for (const auto& m : ms) {
        if (m.topic == "thevex/line/A") lineA.push_back(m.payload);
        if (m.topic == "thevex/line/B") lineB.push_back(m.payload);
        if (m.topic == "thevex/event") events.push_back(m.payload);
    }
    EXPECT_EQ(lineA, (std::vector<std::string>{"{\"fault\":false}"}));
    EXPECT_EQ(lineB, (std::vector<std::string>{"{\"fault\":false}", "{\"fault\":true}"}));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(events[0].find("\"kind\":\"FAULT\",\"channel\":\"B\""), std::string::npos) << events[0];
    EXPECT_NE(events[1].find("\"kind\":\"ALARM\",\"point\":8,"), std::string::npos) << events[1];
    EXPECT_EQ(events[1].find("channel"), std::string::npos) << events[1];
}

// Commands act only when live and while the board is monitored: a retained one (the broker's
// replay) is ignored while monitoring too, and a live one outside monitoring (the ready window,
// MENU) as well. Each ignored one is counted, which is what the test waits for.
TEST(MqttLink, OnlyALiveCommandWhileMonitoringActs) {
    ASSERT_TRUE(mqttAvailable()) << "built without libmosquitto: make deps installs libmosquitto-dev";
    LinkRig r(true);
    ASSERT_TRUE(r.online());
    ASSERT_TRUE(r.broker.waitSubscribed());
    auto ignoredReaches = [&](uint64_t n) {
        for (int i = 0; i < 3000 && r.link->commandsIgnored() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return r.link->commandsIgnored() >= n;
    };
    auto takeWithin = [&](uint8_t& key) {
        for (int i = 0; i < 3000; ++i) {
            if (r.hub.takeCommand(key)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    BoardView monitoring;
    monitoring.monitoring = true;
    r.hub.board(monitoring);
    uint8_t key = 0;
    r.broker.deliver("thevex/command", "acknowledge", true);
    ASSERT_TRUE(ignoredReaches(1));
    EXPECT_FALSE(r.hub.takeCommand(key)) << "a retained command acted while monitoring";
    r.broker.deliver("thevex/command", "reset", false);
    ASSERT_TRUE(takeWithin(key));
    EXPECT_EQ(key, 'R');
    EXPECT_EQ(r.link->commandsIgnored(), 1u);
    BoardView ready = monitoring;
    ready.monitoring = false;
    ready.cells[0][0].ch = 'M';
    r.hub.board(ready);
    r.broker.deliver("thevex/command", "acknowledge", false);
    ASSERT_TRUE(ignoredReaches(2));
    EXPECT_FALSE(r.hub.takeCommand(key)) << "a command acted outside monitoring";
}

// Each kind of trouble is told once, in one line naming the broker, and is the link's state; the
// link goes on looking (the broker sees the second try) without telling it again.
TEST(MqttLink, ARefusedLoginIsToldOnceAndIsTheLinksState) {
    ASSERT_TRUE(mqttAvailable()) << "built without libmosquitto: make deps installs libmosquitto-dev";
    for (uint8_t code : {4, 5}) {
        SCOPED_TRACE(static_cast<int>(code));
        LinkRig r(false, code);
        ASSERT_TRUE(r.told.waitCount(1));
        for (int i = 0; i < 3000 && r.broker.connects() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GE(r.broker.connects(), 2) << "not looked for again";
        const auto lines = r.told.all();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("VEX_MQTT: 127.0.0.1 port " + std::to_string(r.broker.port()) + ": ", 0), 0u)
            << lines[0];
        EXPECT_NE(lines[0].find(code == 4 ? "refused the user name or password" : "not authorised"), std::string::npos)
            << lines[0];
        EXPECT_EQ(linkState(r.hub), code == 4 ? "login refused" : "not authorised");
        EXPECT_TRUE(r.broker.messages().empty()) << "published to a broker that refused it";
    }
}

TEST(MqttLink, AnUnknownHostAndARefusedConnectionAreTold) {
    ASSERT_TRUE(mqttAvailable()) << "built without libmosquitto: make deps installs libmosquitto-dev";
    const RefusingPort refusing;
    ASSERT_NE(refusing.port, 0);
    struct Case {
        std::string host;
        int port;
        const char* said;
        const char* state;
    };
    for (const Case& c : {Case{"127.0.0.1", refusing.port, "connection refused", "connection refused"},
                          Case{"no-such-broker.invalid", 1883, "the host name is not known", "unknown host"}}) {
        SCOPED_TRACE(c.host);
        SiteHub hub;
        Told told;
        MqttOptions o;
        o.host = c.host;
        o.port = c.port;
        MqttLink link(hub, o, "", told.teller());
        const auto started = link.start();
        ASSERT_TRUE(started) << started.error();
        ASSERT_TRUE(told.waitCount(1));
        EXPECT_NE(told.all()[0].find(c.said), std::string::npos) << told.all()[0];
        EXPECT_EQ(linkState(hub), c.state);
        link.stop();
        EXPECT_EQ(told.all().size(), 1u);
    }
}

// The will that makes a dead panel offline at once, and the keepalive the quiet link pings at.
TEST(MqttLink, TheWillIsARetainedOfflineAndTheKeepaliveIsTheLinks) {
    ASSERT_TRUE(mqttAvailable()) << "built without libmosquitto: make deps installs libmosquitto-dev";
    LinkRig r;
    ASSERT_TRUE(r.online());
    const FakeBroker::Connect c = r.broker.lastConnect();
    EXPECT_EQ(c.keepalive, MqttLink::kKeepAliveSeconds);
    EXPECT_EQ(c.will.topic, "thevex/status");
    EXPECT_EQ(c.will.payload, "offline");
    EXPECT_TRUE(c.will.retain);
    EXPECT_EQ(c.will.qos, 1);
}

// With no broker at all the records handed over are counted as not published, every one.
TEST(MqttLink, WithNoBrokerEveryRecordIsCountedAsNotPublished) {
    ASSERT_TRUE(mqttAvailable()) << "built without libmosquitto: make deps installs libmosquitto-dev";
    const RefusingPort refusing;
    ASSERT_NE(refusing.port, 0);
    SiteHub hub;
    MqttOptions o;
    o.host = "127.0.0.1";
    o.port = refusing.port;
    MqttLink link(hub, o, "");
    const auto started = link.start();
    ASSERT_TRUE(started) << started.error();
    for (int i = 1; i <= 3; ++i) hub.record(record(RecordKind::alarm, i));
    link.stop();
    EXPECT_EQ(link.eventsDropped(), 3u);
}

}  // namespace
}  // namespace vex
