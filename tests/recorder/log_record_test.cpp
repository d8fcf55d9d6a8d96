#include "recorder/log_record.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "monitor/monitor_rig.hpp"
#include "monitor/operator_keys.hpp"
#include "monitor/point_machine.hpp"
#include "platform/files/io_codes.hpp"
#include "site/syslog_link.hpp"
#include "support/syslog_listener.hpp"

namespace vex {
namespace {

using test::LogListener;
using test::parseRfc5424;
using test::Rig;
using test::Sequence;

// A board recording to printer and file, with the system log going to a socket of the test.
struct LogRig : Rig {
    explicit LogRig(bool listening = true, int printer = 1, int file = 1) : Rig(Sequence::F, printer, file) {
        if (listening) listener = std::make_unique<LogListener>(h.folder.file("log.sock"));
        h.pf.systemLog = std::make_unique<SystemLog>(h.folder.file("log.sock"));
        link = std::make_unique<SyslogLink>(a.hub, *h.pf.systemLog);
    }
    ~LogRig() { link->stop(); }
    std::unique_ptr<LogListener> listener;
    std::unique_ptr<SyslogLink> link;
    SystemLog& log() { return *h.pf.systemLog; }
    // The link has sent every record handed over so far, and the loop's after-pass step has run.
    void settle() {
        EXPECT_TRUE(link->waitHandled(a.hub.lastSequence(), 5000)) << "the log link did not take the records";
        showSiteLogFailure(a);
    }

    // point:kind:legend of each message received, checked against the grammar on the way.
    std::vector<std::string> received() {
        settle();
        std::vector<std::string> out;
        for (const auto& m : listener->take()) {
            auto p = parseRfc5424(m);
            EXPECT_TRUE(p) << m;
            if (!p) continue;
            auto& f = p->sd["vex@32473"];
            out.push_back(f["point"] + ":" + f["kind"] + ":" + f["legend"]);
        }
        return out;
    }
    // One pass of the board with point i's input as given.
    void pass(int i, bool active) {
        a.point(i).inputActive = active;
        evaluatePoint(a, i);
        settle();
    }
};

TEST(LogRecord, AnAlarmItsAcknowledgementAndItsReturnEachGoToTheLogBesideThePrinterAndTheFile) {
    LogRig r;
    r.pass(3, true);   // alarm: recorded once
    r.pass(3, true);   // painted again, not recorded again
    acknowledgeAll(r.a);
    r.pass(3, true);   // acknowledged
    r.pass(3, false);  // returned
    std::vector<std::string> want = {"3:ALARM:Voice Option", "3:ACKNOWLEDGED:Voice Option", "3:RETURN:Voice Option"};
    EXPECT_EQ(r.received(), want);
    EXPECT_EQ(r.newFileRecords(), (std::vector<std::string>{"Voice Option:ALARM", "Voice Option:ACK", "Voice Option:RETURN"}));
    EXPECT_EQ(r.newPrinterRecords(), r.newFileRecords());
    EXPECT_EQ(r.log().failures(), 0u);
    EXPECT_EQ(r.note(), r.h.text(63, 22, 16)) << "the field still shows the background";
}

TEST(LogRecord, TheMessageCarriesTheRecordsTimeAndSeverity) {
    LogRig r;
    r.pass(6, true);
    acknowledgeAll(r.a);
    r.pass(6, true);
    r.settle();
    auto got = r.listener->take();
    ASSERT_EQ(got.size(), 2u);
    auto alarm = parseRfc5424(got[0]), ack = parseRfc5424(got[1]);
    ASSERT_TRUE(alarm && ack);
    EXPECT_EQ(alarm->pri, 129);
    EXPECT_EQ(ack->pri, 133);
    // The harness clock starts on Tuesday 5 March 2024 at 9:05; the offset is this machine's.
    const DateTime start{2024, 3, 5, 2, 9, 5, 0};
    const std::string prefix = "2024-03-05T09:";
    EXPECT_EQ(alarm->timestamp.substr(0, prefix.size()), prefix);
    EXPECT_EQ(alarm->timestamp.substr(19), isoTime(start, utcOffsetMinutes(start)).substr(19));
    EXPECT_EQ(alarm->sd["vex@32473"]["time"], alarm->timestamp);
    EXPECT_EQ(alarm->sd["vex@32473"]["point"], "6");
    EXPECT_EQ(alarm->sd["meta"]["sequenceId"], "1");
    EXPECT_EQ(ack->sd["meta"]["sequenceId"], "2");
}

TEST(LogRecord, TwoRecordsInTheRepeatedAutumnHourCarryTheOffsetsOfTheirInstants) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    ::tzset();
    LogRig r;
    // 05:30Z and 06:30Z on 3 November 2024 are both 1:30 am in New York, the first in summer time.
    for (int64_t instant : {1730611800, 1730615400}) {
        const DateTime when = localDateTime(instant);
        publishRecord(r.a, EventKind::alarm, 1, 0, "Boiler", when, recordUtcOffset(when));
    }
    r.settle();
    if (old) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
    auto got = r.listener->take();
    ASSERT_EQ(got.size(), 2u);
    auto first = parseRfc5424(got[0]), second = parseRfc5424(got[1]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->timestamp, "2024-11-03T01:30:00-04:00");
    EXPECT_EQ(second->timestamp, "2024-11-03T01:30:00-05:00");
    EXPECT_EQ(second->sd["vex@32473"]["time"], second->timestamp);
}

TEST(LogRecord, AFailingLogIsNotedOnceAndThePrinterAndTheFileGoOn) {
    LogRig r(false);
    r.pass(1, true);
    EXPECT_EQ(r.note(), kSyslogFailedNote);
    EXPECT_EQ(r.h.attr(63, 23), 0xCF);  // blinking white on red, as the other failure notes
    EXPECT_EQ(r.log().failures(), 1u);

    r.h.screen().writeAt(63, 23, "Printer Mode OFF", 0x4C);
    r.pass(2, true);
    acknowledgeAll(r.a);
    r.pass(1, false);
    EXPECT_EQ(r.note(), "Printer Mode OFF");  // not shown again
    EXPECT_EQ(r.log().failures(), 3u);  // alarm 1, alarm 2, return 1 (returned before its acknowledged pass)
    EXPECT_EQ(r.newFileRecords(), (std::vector<std::string>{"Front Door:ALARM", "Back Door:ALARM", "Front Door:RETURN"}));
    EXPECT_EQ(r.newPrinterRecords(), r.newFileRecords());
    EXPECT_EQ(r.a.settings.printerRecording, 1);
    EXPECT_EQ(r.a.settings.fileRecording, 1);
}

TEST(LogRecord, TheNoteLeavesTheConsoleColoursAndCursorAsTheyWere) {
    // Callers of the recorder rely on the colours it leaves (blinking white on red after a failure).
    LogRig r(false, 0, 0);
    r.a.screen.writeIn(5, 6, "x", 143, red);
    const uint8_t colours = r.a.screen.textAttr();
    r.a.currentLegend = "Freezer";
    r.a.currentPoint = r.a.point(2).position;
    recordAlarm(r.a, 2, r.a.currentLegend);
    r.a.screen.gotoXY(6, 6);  // the loop's own cursor, as the pass left it
    r.settle();
    EXPECT_EQ(r.note(), kSyslogFailedNote);
    EXPECT_EQ(r.a.screen.textAttr(), colours);
    EXPECT_EQ(r.a.screen.whereX(), 6);
    EXPECT_EQ(r.a.screen.whereY(), 6);
}

TEST(LogRecord, APrinterOrFileFailureNoteWinsOverTheLogNote) {
    // The log is served first, so the operator is left with the note that matters more.
    LogRig r(false, 1, 1);
    r.h.printer().results = {io::printerOutOfPaper};
    r.pass(4, true);
    EXPECT_EQ(r.note(), " PRINTER ERROR! ");
    EXPECT_EQ(r.log().failures(), 1u);
    EXPECT_EQ(r.newFileRecords(), (std::vector<std::string>{"Garage:ALARM"}));
}

TEST(LogRecord, WithRecordingOffEveryRecordStillGoesToTheLog) {
    // The links follow the board: neither printer nor file recording is needed for a record to go out.
    LogRig r(true, 0, 0);
    r.pass(7, true);
    acknowledgeAll(r.a);
    r.pass(7, true);
    r.pass(7, false);
    std::vector<std::string> want = {"7:ALARM:Freezer", "7:ACKNOWLEDGED:Freezer", "7:RETURN:Freezer"};
    EXPECT_EQ(r.received(), want);
    EXPECT_TRUE(r.newFileRecords().empty());
    EXPECT_TRUE(r.newPrinterRecords().empty());
}

TEST(LogRecord, TheSequenceIsTheHubsOneCountForEveryLink) {
    LogRig r;
    auto other = r.a.hub.openReader();
    r.pass(2, true);
    acknowledgeAll(r.a);
    r.pass(2, true);
    r.settle();
    auto got = r.listener->take();
    ASSERT_EQ(got.size(), 2u);
    for (const auto& m : got) {
        SiteRecord seen;
        ASSERT_TRUE(other->next(seen, 1000));
        EXPECT_EQ(parseRfc5424(m)->sd["meta"]["sequenceId"], std::to_string(seen.sequence));
    }
}

TEST(LogRecord, WithoutTheSettingNothingIsSentAndNothingIsNoted) {
    Rig r;
    LogListener listener(r.h.folder.file("log.sock"));
    r.a.point(5).inputActive = true;
    evaluatePoint(r.a, 5);
    EXPECT_TRUE(listener.take().empty());
    EXPECT_EQ(r.note(), r.h.text(63, 22, 16));
    EXPECT_EQ(r.newFileRecords(), (std::vector<std::string>{"Smoke Detector:ALARM"}));
}

// The record's point is the one it is given, whatever cells are current: writing the owed records
// or a painting that moved on leaves another point's cells there.
TEST(LogRecord, TheRecordCarriesThePointItIsGiven) {
    LogRig r;
    for (int i = 1; i <= 8; ++i) {
        r.a.currentPoint = r.a.point(i % 8 + 1).position;
        r.a.currentLegend = "Elsewhere";
        const Text legend = "Point " + Text(1, static_cast<char>('0' + i));
        recordAlarm(r.a, i, legend);
        EXPECT_EQ(r.received(), (std::vector<std::string>{std::to_string(i) + ":ALARM:" + std::string(legend)})) << i;
    }
    r.a.currentPoint = CellPosition{};
    recordReturn(r.a, 5, "Five");
    EXPECT_EQ(r.received(), (std::vector<std::string>{"5:RETURN:Five"}));
}

}  // namespace
}  // namespace vex
