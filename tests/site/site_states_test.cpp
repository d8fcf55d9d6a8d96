// Every light change of every point reaches the links that follow states, in the order the board
// went, each after the record that caused it, with its code taken from its light (never the screen).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/demo_loop.hpp"
#include "monitor/monitor_rig.hpp"
#include "monitor/point_machine.hpp"
#include "recorder/log_record.hpp"
#include "site/hub.hpp"

namespace vex {
namespace {

using test::Rig;
using test::Sequence;

std::string describe(const SiteItem& it) {
    switch (it.kind) {
    case SiteItem::Kind::record:
        return std::string(recordKindName(it.record.kind)) + " " +
               (it.record.point ? std::to_string(it.record.point) : std::string(1, it.record.channel));
    case SiteItem::Kind::point:
        return std::to_string(it.index) + " " + std::string(it.point.code) + (it.point.input ? " in" : " out");
    case SiteItem::Kind::line: return std::string("line ") + (it.index ? "B" : "A") + (it.fault ? " fault" : " ok");
    }
    return "?";
}

// What the reader holds, each point's state checked on the way: its code is its light's, and a
// reset light (the moment before the point is painted normal) is never handed over.
std::vector<std::string> drain(SiteHub::Reader& reader) {
    std::vector<std::string> out;
    for (SiteItem it; reader.next(it, 0);) {
        if (it.kind == SiteItem::Kind::point) {
            EXPECT_EQ(it.point.code, lightCode(it.point.light)) << describe(it);
            EXPECT_NE(it.point.light, lightWasReset) << describe(it);
        }
        out.push_back(describe(it));
    }
    return out;
}

// Only what concerns point n (its records and states).
std::vector<std::string> ofPoint(const std::vector<std::string>& items, int n) {
    std::vector<std::string> out;
    const std::string p = std::to_string(n);
    for (const auto& s : items)
        if (s.rfind(p + " ", 0) == 0 || (s.size() > p.size() && s.compare(s.size() - p.size() - 1, p.size() + 1, " " + p) == 0))
            out.push_back(s);
    return out;
}

struct DemoRig : Rig {
    explicit DemoRig(Sequence seq = Sequence::F) : Rig(seq) {
        a.demoMode = 1;
        a.monitoring = true;
        for (int i = 1; i <= 8; ++i) {
            a.point(i).simulatedInput = 0;
            a.point(i).demoLatch = true;
        }
    }
    void pass() { demoPass(a); }
};

TEST(SiteStates, TheHubGivesStatesOnlyToReadersThatAskAndInOrderWithTheRecords) {
    SiteHub hub;
    auto states = hub.openReader(4, true), records = hub.openReader(4);
    EXPECT_TRUE(hub.hasStateReaders());
    PointView al{1, 2, "AL", "Pump"};
    hub.record(SiteRecord{RecordKind::alarm, 3});
    hub.pointState(3, al);
    hub.lineState(1, true);
    hub.record(SiteRecord{RecordKind::fault, 0, 'B'});
    EXPECT_EQ(drain(*states), (std::vector<std::string>{"ALARM 3", "3 AL in", "line B fault", "FAULT B"}));
    SiteRecord r;
    ASSERT_TRUE(records->next(r, 0));
    EXPECT_EQ(r.point, 3);
    ASSERT_TRUE(records->next(r, 0));
    EXPECT_EQ(r.channel, 'B');
    EXPECT_FALSE(records->next(r, 0));
    const SiteHub::States latest = hub.latestStates();
    EXPECT_TRUE(latest.known[2]);
    EXPECT_FALSE(latest.known[0]);
    EXPECT_EQ(latest.points[2], al);
    EXPECT_TRUE(latest.lineFault[1] && latest.lineKnown[1] && !latest.lineKnown[0]);
}

TEST(SiteStates, StatesHaveTheirOwnBoundAndALostOneIsToldOnce) {
    SiteHub hub;
    auto reader = hub.openReader(2, true);
    for (int i = 0; i < 100; ++i) hub.pointState(1 + i % 8, PointView{false, static_cast<int16_t>(1 + i % 4), "", ""});
    // Records still find room: states never take theirs.
    hub.record(SiteRecord{});
    hub.record(SiteRecord{});
    hub.record(SiteRecord{});
    EXPECT_EQ(reader->dropped(), 1u);
    EXPECT_TRUE(reader->takeStatesLost());
    EXPECT_FALSE(reader->takeStatesLost());
    size_t states = 0, recs = 0;
    for (SiteItem it; reader->next(it, 0);) ++(it.kind == SiteItem::Kind::record ? recs : states);
    EXPECT_EQ(states, 8u);
    EXPECT_EQ(recs, 2u);
    EXPECT_EQ(hub.latestStates().points[3].light, 4);  // the 100th state (of point 4) all the same
}

// Point 3 on, acknowledged, off and reset in DEMO, in each light sequence, and with the keys landing
// in every place a pass takes them: the states follow the board one by one.
TEST(SiteStates, EveryLightChangeFollowsTheRecordThatCausedIt) {
    for (Sequence seq : {Sequence::F, Sequence::A, Sequence::S}) {
        SCOPED_TRACE(test::name(seq));
        DemoRig r(seq);
        auto reader = r.a.hub.openReader(256, true);
        r.pass();
        auto items = drain(*reader);
        // The first hand-over gives every point and channel as it stands.
        ASSERT_EQ(items.size(), 10u);
        EXPECT_EQ(items[2], "3 NO out");
        EXPECT_EQ(items[8], "line A ok");
        r.key('3');
        r.pass();  // on at the loop's key step
        r.pass();  // its alarm (acknowledged and reset at once in S, where the sequence does so)
        r.key('A');
        r.pass();
        r.key('3');
        r.pass();  // off, inside its painting
        r.pass();
        r.key('R');
        r.pass();
        r.pass();
        items = drain(*reader);
        std::vector<std::string> want = {"ALARM 3", "3 AL in", "ACKNOWLEDGED 3", "3 AA in", "RETURN 3", "3 RN out",
                                         "3 NO out"};
        EXPECT_EQ(items, want);
        EXPECT_EQ(r.a.point(3).lightState, lightNormal);
    }
}

// An alarm acknowledged at once, in the same pass as its start: its AL is handed over all the same,
// after its ALARM and before the ACKNOWLEDGED.
TEST(SiteStates, AnAlarmAcknowledgedAtOnceIsStillHandedOver) {
    DemoRig r(Sequence::F);
    r.a.settings.voiceOn = 0;
    auto reader = r.a.hub.openReader(256, true);
    r.pass();
    drain(*reader);
    r.h.type("3{wait 2}A");  // on at the key step, then A inside its first painting
    r.pass();
    r.pass();
    r.pass();
    EXPECT_EQ(r.code(3), "AA");
    EXPECT_EQ(drain(*reader), (std::vector<std::string>{"ALARM 3", "3 AL in", "ACKNOWLEDGED 3", "3 AA in"}));
}

// Two points alarmed and acknowledged together: each point's state comes after its own record.
TEST(SiteStates, EachPointsStateWaitsForItsOwnRecord) {
    DemoRig r(Sequence::F);
    r.a.settings.voiceOn = 0;
    auto reader = r.a.hub.openReader(256, true);
    r.pass();
    drain(*reader);
    r.key('3');
    r.pass();
    r.key('5');
    r.pass();
    r.pass();
    ASSERT_EQ(r.code(3), "AL");
    ASSERT_EQ(r.code(5), "AL");
    r.key('A');  // both at once
    r.pass();
    r.pass();
    const auto items = drain(*reader);
    for (int n : {3, 5}) {
        SCOPED_TRACE(n);
        const std::string p = std::to_string(n);
        EXPECT_EQ(ofPoint(items, n), (std::vector<std::string>{"ALARM " + p, p + " AL in", "ACKNOWLEDGED " + p,
                                                                p + " AA in"}));
    }
}

// The code is the light's own: while the ready window covers the board, or the exit screen has
// replaced it, the board handed over still says NO, AL, AA or RN.
TEST(SiteStates, TheCodeComesFromTheLightNeverFromTheScreen) {
    DemoRig r(Sequence::F);
    auto reader = r.a.hub.openReader(256, true);
    r.a.point(3).inputActive = 1;
    r.a.point(3).lightState = lightAlarm;
    r.a.point(4).lightState = lightReturned;
    r.a.point(5).lightState = lightWasReset;
    for (int i = 3; i <= 5; ++i) r.h.screen().writeAt(r.a.point(i).position.codeColumn, r.a.point(i).position.row, "rs", 7);
    handBoardToSite(r.a);
    const BoardView b = r.a.hub.latest();
    EXPECT_EQ(b.points[0].code, "NO");
    EXPECT_EQ(b.points[2].code, "AL");
    EXPECT_EQ(b.points[3].code, "RN");
    EXPECT_EQ(b.points[4].code, "NO");
    EXPECT_EQ(b.points[4].light, lightWasReset);
    const auto items = drain(*reader);
    EXPECT_EQ(ofPoint(items, 3), (std::vector<std::string>{"3 AL in"}));
    EXPECT_EQ(ofPoint(items, 4), (std::vector<std::string>{"4 RN out"}));
    EXPECT_TRUE(ofPoint(items, 5).empty());  // reset: handed over once it is painted normal
}

// A state still waiting for its record at the end of the run (a stop inside the alarm's sound) goes
// out with the last hand-over: the links end with the points' last real states.
TEST(SiteStates, TheEndHandsOverWhateverWaits) {
    DemoRig r(Sequence::F);
    auto reader = r.a.hub.openReader(256, true);
    r.pass();
    drain(*reader);
    r.a.point(6).inputActive = 1;
    r.a.point(6).recordState = recordAlarmDue;
    r.a.point(6).lightState = lightAlarm;
    handBoardToSite(r.a);
    EXPECT_TRUE(drain(*reader).empty());  // its ALARM is still to be made
    handStatesToSite(r.a, SiteMoment::runEnd);
    EXPECT_EQ(drain(*reader), (std::vector<std::string>{"6 AL in"}));
}

TEST(SiteStates, LineFaultsFollowTheirRecords) {
    DemoRig r(Sequence::F);
    auto reader = r.a.hub.openReader(256, true);
    r.pass();
    drain(*reader);
    r.a.lineFault[1] = true;
    publishRecord(r.a, EventKind::fault, 0, 'B', "CHANNEL B PTS 5-8", r.a.clock.now(), 0);
    r.a.lineFault[1] = false;
    publishRecord(r.a, EventKind::restore, 0, 'B', "CHANNEL B PTS 5-8", r.a.clock.now(), 0);
    EXPECT_EQ(drain(*reader), (std::vector<std::string>{"FAULT B", "line B fault", "RESTORE B", "line B ok"}));
}

}  // namespace
}  // namespace vex
