// The system log link's own end: what waits at its stop is sent, and what its queue could not hold
// is counted as lost.
#include "site/syslog_link.hpp"

#include <gtest/gtest.h>

#include "support/harness.hpp"
#include "support/syslog_listener.hpp"

namespace vex {
namespace {

SiteRecord alarmOf(int point) {
    SiteRecord r;
    r.point = point;
    r.legend = "Pump";
    r.when.year = 2024;
    return r;
}

// Fewer records than the listening socket holds (its queue may be as short as ten datagrams), handed
// over and the link stopped at once: every one is out by the time stop() returns.
TEST(SyslogLink, StopSendsWhatWaits) {
    test::TempFolder folder;
    test::LogListener listener(folder.file("log.sock"));
    ASSERT_TRUE(listener.bound());
    SystemLog log(folder.file("log.sock"));
    SiteHub hub;
    SyslogLink link(hub, log);
    for (int i = 1; i <= 8; ++i) hub.record(alarmOf(i));
    link.stop();
    EXPECT_EQ(listener.take().size(), 8u);
    EXPECT_EQ(log.failures(), 0u);
}

// A queue of two and a burst of eight: the records it could not hold are lost, and counted with
// the ones the socket refused, so the report adds up to every record handed over.
TEST(SyslogLink, WhatTheQueueCouldNotHoldIsCountedAsLost) {
    test::TempFolder folder;
    test::LogListener listener(folder.file("log.sock"));
    ASSERT_TRUE(listener.bound());
    SystemLog log(folder.file("log.sock"));
    SiteHub hub;
    SyslogLink link(hub, log, 2);
    for (int i = 1; i <= 8; ++i) hub.record(alarmOf(i));
    link.stop();
    const size_t received = listener.take().size();
    EXPECT_LT(received, 8u) << "the burst fitted: nothing was dropped";
    EXPECT_EQ(log.failures(), 8u - received);
    EXPECT_NE(log.lossReport().find(std::to_string(8 - received) + " of 8 records"), std::string::npos)
        << log.lossReport();
}

}  // namespace
}  // namespace vex
