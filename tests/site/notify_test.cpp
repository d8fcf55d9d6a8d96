/*
 * Checks how a site record becomes a run of the operator's notify command. The settings tests feed
 * parseNotifySettings from a map and compare the filled NotifyOptions or the error; the
 * environment test compares the variables built for one record. The link tests write a small shell
 * script into a temporary folder, start a NotifyLink on a SiteHub, hand records to the hub, and
 * judge the link by the lines the script appended to a file and by the link's own counters. The
 * link must be started before records are handed over, and the file is compared in full after
 * stop(), because the commands run in other processes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "site/notify_link.hpp"
#include "site/notify_settings.hpp"
#include "support/syslog_listener.hpp"

namespace vex {
namespace {

using Env = std::map<std::string, std::string>;

// The lookup returns null for a name missing from the map and a pointer to the text otherwise, so
// a variable set to an empty string stays distinct from one not set: an empty VEX_NOTIFY_KINDS is
// an error, while a missing one takes the defaults. The pointers belong to env, which outlives the
// call.
Expected<void> parse(const Env& env, NotifyOptions& o) {
    return parseNotifySettings(
        [&](const char* name) -> const char* {
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        },
        o);
}

// A temporary directory that is removed with everything in it when the test ends. Tests declare it
// before the hub and the link, so it is destroyed after them and a command still running keeps its
// script and its output file.
struct Folder {
    Folder() {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/vex-notify-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
    // Returns the absolute path of the new script, which is the form VEX_NOTIFY requires. A mode
    // such as 0644 gives a file that exists but cannot be executed.
    std::string script(const std::string& name, const std::string& body, mode_t mode = 0755) const {
        std::string p = path + "/" + name;
        // The temporary stream is closed at the end of this statement, so the text is written out
        // and the file no longer open for writing when the command is run; Linux refuses to
        // execute a file that is open for writing.
        std::ofstream(p) << "#!/bin/sh\n" << body;
        ::chmod(p.c_str(), mode);
        return p;
    }
    std::string path;
};

// A file that does not exist yet reads as no lines, so a test can poll it before the command has
// run for the first time.
std::vector<std::string> linesOf(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Polls for a condition that another process or thread brings about, with a generous ceiling.
template <typename F>
bool eventually(F f, double seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last try after the deadline, for a condition that came true during the final sleep.
    return f();
}

// A record with a fixed local time, 2024-03-05 09:05:07 at 300 minutes behind UTC, which the
// environment test expects as 2024-03-05T09:05:07-05:00. The sequence is left alone: hub.record()
// gives it out and returns it.
SiteRecord record(RecordKind kind, int point, const Text& legend = "Pump") {
    SiteRecord r;
    r.kind = kind;
    r.point = point;
    r.legend = legend;
    r.when = DateTime{2024, 3, 5, 2, 9, 5, 7};
    r.utcOffsetMinutes = -300;
    return r;
}

// A panel note goes only to the readers that asked for notes, in order with the records; the others
// see the records alone.
TEST(NotifyLink, PanelNotesReachOnlyTheReadersThatAskForThem) {
    SiteHub hub;
    auto plain = hub.openReader(8);
    // The third argument asks for panel notes; the reader above leaves it out.
    auto notes = hub.openReader(8, false, true);
    EXPECT_TRUE(hub.hasNoteReaders());
    hub.record(record(RecordKind::alarm, 1));
    SiteRecord note = record(RecordKind::alarm, 0, "no sound device: x");
    // A note takes its number from the same sequence as the records, so here the alarm is 1, the
    // note 2 and the return 3. The plain reader therefore sees a gap, 1 then 3. The test does not
    // set panelNote itself; the reader finds it set after note().
    note.sequence = hub.nextSequence();
    hub.note(note);
    hub.record(record(RecordKind::returned, 1));
    std::vector<std::string> seen;
    for (SiteRecord r; plain->next(r, 0);) seen.push_back(std::to_string(r.sequence) + (r.panelNote ? " note" : ""));
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "3"}));
    seen.clear();
    for (SiteRecord r; notes->next(r, 0);) seen.push_back(std::to_string(r.sequence) + (r.panelNote ? " note" : ""));
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2 note", "3"}));
    SiteHub quiet;
    auto only = quiet.openReader(8);
    EXPECT_FALSE(quiet.hasNoteReaders());
}

// A missing VEX_NOTIFY and the word off both leave the path empty. Kinds keep the order given and
// lose duplicates: RETURN,ALARM,RETURN becomes RETURN, ALARM.
TEST(NotifySettings, ValuesAndTheirDefaults) {
    Folder dir;
    const std::string cmd = dir.script("notify", "exit 0\n");
    struct Case {
        Env env;
        std::string path;
        std::vector<std::string> kinds;
        // In seconds, while the variable is in minutes: "5" gives 300 and "0.5" gives 30. Off
        // gives 0, the same as not set.
        double repeat;
        // Whole seconds; the cases include 1 and 3600, the two ends of the accepted range.
        int timeout;
    } cases[] = {
        {{}, "", {"ALARM", "FAULT", "NOSOUND"}, 0, 30},
        {{{"VEX_NOTIFY", "off"}}, "", {"ALARM", "FAULT", "NOSOUND"}, 0, 30},
        {{{"VEX_NOTIFY", cmd}}, cmd, {"ALARM", "FAULT", "NOSOUND"}, 0, 30},
        {{{"VEX_NOTIFY", cmd}, {"VEX_NOTIFY_KINDS", "RETURN,ALARM,RETURN"}}, cmd, {"RETURN", "ALARM"}, 0, 30},
        {{{"VEX_NOTIFY", cmd}, {"VEX_NOTIFY_REPEAT", "5"}}, cmd, {"ALARM", "FAULT", "NOSOUND"}, 300, 30},
        {{{"VEX_NOTIFY", cmd}, {"VEX_NOTIFY_REPEAT", "0.5"}, {"VEX_NOTIFY_TIMEOUT", "3600"}}, cmd,
         {"ALARM", "FAULT", "NOSOUND"}, 30, 3600},
        {{{"VEX_NOTIFY", cmd}, {"VEX_NOTIFY_REPEAT", "off"}, {"VEX_NOTIFY_TIMEOUT", "1"}}, cmd,
         {"ALARM", "FAULT", "NOSOUND"}, 0, 1},
    };
    for (const auto& c : cases) {
        // Fresh options for each case, so a default that was not applied cannot be hidden by a
        // value from the case before.
        NotifyOptions o;
        const auto r = parse(c.env, o);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(o.path, c.path);
        EXPECT_EQ(o.kinds, c.kinds);
        EXPECT_DOUBLE_EQ(o.repeatSeconds, c.repeat);
        EXPECT_EQ(o.timeoutSeconds, c.timeout);
    }
}

TEST(NotifySettings, KeepsOnlyPathHomeAndLangAndNamesThePanel) {
    Folder dir;
    const std::string cmd = dir.script("notify", "exit 0\n");
    NotifyOptions o;
    // PATH is not set here, so the fixed default stands in for it, and LANG is simply left out.
    // The password, token and other variables must not reach the command's environment. The topic
    // serves as the panel's name.
    const auto first = parse({{"VEX_NOTIFY", cmd}, {"HOME", "/home/p"}, {"VEX_MQTT_PASSWORD_FILE", "/etc/pw"},
                              {"VEX_WEB_TOKEN_FILE", "/etc/tok"}, {"MY_TOKEN", "s3cret"}, {"VEX_MQTT_TOPIC", "site/a"}},
                             o);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(o.keptEnvironment, (std::vector<std::string>{"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=/home/p"}));
    EXPECT_EQ(o.panel, "site/a");
    // Parses into the same options on purpose: the kept environment has to be replaced and not
    // appended to, so HOME from the first call is gone. With no topic set, the panel is named
    // after the host.
    const auto second = parse({{"VEX_NOTIFY", cmd}, {"PATH", "/opt/bin"}, {"LANG", "de_DE.UTF-8"}}, o);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(o.keptEnvironment, (std::vector<std::string>{"PATH=/opt/bin", "LANG=de_DE.UTF-8"}));
    // Zero-filled and passed one byte short, so the name stays terminated even if gethostname cuts
    // it off.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(o.panel, host);
}

// The value of VEX_NOTIFY is one path and not a shell line: with " -x" behind it, it is looked up
// as a file of that whole name and not found. Numbers are refused just outside their range (0 and
// 1441 minutes, 0 and 3601 seconds) and in forms such as 1e2.
TEST(NotifySettings, RefusesWhatCannotRun) {
    Folder dir;
    const std::string cmd = dir.script("notify", "exit 0\n");
    const std::string plain = dir.script("plain", "exit 0\n", 0644);
    struct Case {
        Env env;
        std::string error;
    } cases[] = {
        {{{"VEX_NOTIFY", dir.path + "/missing"}}, "VEX_NOTIFY: cannot execute " + dir.path + "/missing: No such file or directory"},
        {{{"VEX_NOTIFY", plain}}, "VEX_NOTIFY: cannot execute " + plain + ": Permission denied"},
        {{{"VEX_NOTIFY", dir.path}}, "VEX_NOTIFY: cannot execute " + dir.path + ": not a regular file"},
        {{{"VEX_NOTIFY", "notify"}}, "VEX_NOTIFY: 'notify' is not an absolute path"},
        {{{"VEX_NOTIFY", cmd + " -x"}}, "VEX_NOTIFY: cannot execute " + cmd + " -x: No such file or directory"},
        {{{"VEX_NOTIFY", cmd}, {"VEX_NOTIFY_KINDS", ""}}, "VEX_NOTIFY_KINDS: unknown kind ''"},
        {{{"VEX_NOTIFY", cmd}, {"VEX_NOTIFY_KINDS", "ALARM,alarm"}}, "VEX_NOTIFY_KINDS: unknown kind 'alarm'"},
        {{{"VEX_NOTIFY", cmd}, {"VEX_NOTIFY_KINDS", "UNACKNOWLEDGED"}}, "VEX_NOTIFY_KINDS: unknown kind 'UNACKNOWLEDGED'"},
        {{{"VEX_NOTIFY", cmd}, {"VEX_NOTIFY_REPEAT", "0"}}, "VEX_NOTIFY_REPEAT: '0' is not"},
        {{{"VEX_NOTIFY", cmd}, {"VEX_NOTIFY_REPEAT", "1441"}}, "VEX_NOTIFY_REPEAT: '1441' is not"},
        {{{"VEX_NOTIFY", cmd}, {"VEX_NOTIFY_REPEAT", "1e2"}}, "VEX_NOTIFY_REPEAT: '1e2' is not"},
        {{{"VEX_NOTIFY", cmd}, {"VEX_NOTIFY_REPEAT", "."}}, "VEX_NOTIFY_REPEAT: '.' is not"},
        {{{"VEX_NOTIFY", cmd}, {"VEX_NOTIFY_TIMEOUT", "0"}}, "VEX_NOTIFY_TIMEOUT: '0' is not"},
        {{{"VEX_NOTIFY", cmd}, {"VEX_NOTIFY_TIMEOUT", "2.5"}}, "VEX_NOTIFY_TIMEOUT: '2.5' is not"},
        {{{"VEX_NOTIFY", cmd}, {"VEX_NOTIFY_TIMEOUT", "3601"}}, "VEX_NOTIFY_TIMEOUT: '3601' is not"},
    };
    for (const auto& c : cases) {
        NotifyOptions o;
        const auto r = parse(c.env, o);
        EXPECT_FALSE(r) << c.error;
        // Compares only the start of the message, so a case may stop at "is not" and leave the
        // wording of the accepted range open.
        EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << r.error();
    }
}

TEST(NotifyLink, TheRecordInTheEnvironment) {
    NotifyOptions o;
    o.panel = "hall";
    o.keptEnvironment = {"PATH=/bin"};
    // The legend holds bytes of the panel's character set, which the command gets as UTF-8: 0x01
    // becomes ☺ and 0x81 becomes ü. With point 0, the channel letter goes into VEX_EVENT_POINT.
    SiteRecord r = record(RecordKind::fault, 0, "LINE \x01\x81");
    r.channel = 'B';
    r.sequence = 42;
    EXPECT_EQ(notifyEnvironment(o, r, "FAULT", 0),
              (std::vector<std::string>{"PATH=/bin", "VEX_EVENT_KIND=FAULT", "VEX_EVENT_POINT=B",
                                        "VEX_EVENT_LEGEND=LINE ☺ü", "VEX_EVENT_TIME=2024-03-05T09:05:07-05:00",
                                        "VEX_EVENT_SEQUENCE=42", "VEX_EVENT_REPEAT=0", "VEX_PANEL=hall"}));
    SiteRecord p = record(RecordKind::alarm, 7);
    p.utcOffsetMinutes = 330;
    // The one kept variable comes first, so index 2 is the point, 4 the time and 6 the repeat
    // count. An offset of 330 minutes is written +05:30, and the clock time stays as it is because
    // it is already local.
    EXPECT_EQ(notifyEnvironment(o, p, "UNACKNOWLEDGED", 3)[2], "VEX_EVENT_POINT=7");
    EXPECT_EQ(notifyEnvironment(o, p, "UNACKNOWLEDGED", 3)[4], "VEX_EVENT_TIME=2024-03-05T09:05:07+05:30");
    EXPECT_EQ(notifyEnvironment(o, p, "UNACKNOWLEDGED", 3)[6], "VEX_EVENT_REPEAT=3");
    SiteRecord note = record(RecordKind::alarm, 0, "no sound device: x");
    note.panelNote = true;
    // A note has neither point nor channel, so the variable is present but empty. The kind is the
    // one passed in, not the record's own alarm.
    EXPECT_EQ(notifyEnvironment(o, note, "NOSOUND", 0)[2], "VEX_EVENT_POINT=");
}

// One at a time, every record of the chosen kinds runs the command in the order the board made them;
// the kinds not chosen run nothing; a panel note is told as NOSOUND.
TEST(NotifyLink, RunsTheChosenKindsInOrder) {
    Folder dir;
    NotifyOptions o;
    o.path = dir.script("notify", "echo \"$VEX_EVENT_SEQUENCE $VEX_EVENT_KIND $VEX_EVENT_POINT\" >>" + dir.path + "/calls\n");
    o.kinds = {"ALARM", "RETURN", "FAULT", "NOSOUND"};
    SiteHub hub;
    // One slot, so the commands cannot overlap and the file shows their order; a queue of 64 holds
    // all 21 records handed over below, so none is dropped however slow the commands are.
    NotifyLink link(hub, o, nullptr, 1, 64);
    const auto started = link.start();
    ASSERT_TRUE(started) << started.error();
    std::vector<std::string> want;
    const RecordKind kinds[] = {RecordKind::alarm, RecordKind::acknowledged, RecordKind::returned, RecordKind::fault,
                                RecordKind::restore};
    // Twenty records go through the five kinds four times. Acknowledged and restore are not
    // chosen, which leaves 12 runs, and the note makes 13.
    for (int i = 0; i < 20; ++i) {
        SiteRecord r = record(kinds[i % 5], 1 + i % 8);
        if (r.kind == RecordKind::fault || r.kind == RecordKind::restore) {
            r.point = 0;
            r.channel = 'A';
        }
        const uint32_t seq = hub.record(r);
        const std::string name(recordKindName(r.kind));
        if (name != "ACKNOWLEDGED" && name != "RESTORE")
            want.push_back(std::to_string(seq) + " " + name + " " + (r.point ? std::to_string(r.point) : "A"));
    }
    SiteRecord note = record(RecordKind::alarm, 0, "no sound device: gone");
    note.sequence = hub.nextSequence();
    hub.note(note);
    // The space at the end is what the script's echo leaves before an empty VEX_EVENT_POINT.
    want.push_back(std::to_string(note.sequence) + " NOSOUND ");
    link.stop();
    EXPECT_EQ(linesOf(dir.path + "/calls"), want);
    EXPECT_EQ(link.started(), want.size());
    EXPECT_EQ(link.dropped(), 0u);
    EXPECT_TRUE(link.report().empty());
}

// With the one slot taken and the queue full, the rest is dropped and counted; what was queued runs
// once the slot is free.
TEST(NotifyLink, AFullQueueDropsAndCounts) {
    Folder dir;
    NotifyOptions o;
    const std::string gate = dir.path + "/gate";
    o.path = dir.script("notify", "echo \"$VEX_EVENT_SEQUENCE\" >>" + dir.path + "/calls\nwhile [ ! -e " + gate +
                                      " ]; do sleep 0.02; done\n");
    SiteHub hub;
    // One slot and a queue of two: of the ten records, 1 runs, 2 and 3 wait, and the other seven
    // are dropped.
    NotifyLink link(hub, o, nullptr, 1, 2);
    const auto started = link.start();
    ASSERT_TRUE(started) << started.error();
    hub.record(record(RecordKind::alarm, 1));
    // The first command must hold the slot before the burst starts. Otherwise record 1 could still
    // be taking a place in the queue and the number dropped would vary.
    ASSERT_TRUE(eventually([&] { return linesOf(dir.path + "/calls").size() == 1; }));
    for (int i = 0; i < 9; ++i) hub.record(record(RecordKind::alarm, 2));
    ASSERT_TRUE(eventually([&] { return link.dropped() == 7; }));
    // Creating the file lets the waiting script finish. It stays there, so the two queued runs
    // find it at once and do not wait.
    std::ofstream(gate).put('\n');
    link.stop();
    EXPECT_EQ(linesOf(dir.path + "/calls"), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(link.started(), 3u);
    EXPECT_EQ(link.report(), (std::vector<std::string>{
                                 "7 of 10 records were not given to the notify command (its queue was full, or the run ended first)"}));
}

// An alarm whose light stays AL is told again at each period, with its record's sequence and the
// count; a light that leaves AL ends it.
TEST(NotifyLink, RepeatsWhileUnacknowledged) {
    Folder dir;
    NotifyOptions o;
    o.path = dir.script("notify", "echo \"$VEX_EVENT_KIND $VEX_EVENT_POINT $VEX_EVENT_SEQUENCE $VEX_EVENT_REPEAT\" >>" +
                                      dir.path + "/calls\n");
    // Set directly in seconds, as the settings' minutes would make the test slow.
    o.repeatSeconds = 0.3;
    SiteHub hub;
    NotifyLink link(hub, o, nullptr);
    const auto started = link.start();
    ASSERT_TRUE(started) << started.error();
    // Taken before the record is handed over, so the time measured cannot come out shorter than
    // the periods that passed.
    const auto start = std::chrono::steady_clock::now();
    const uint32_t seq = hub.record(record(RecordKind::alarm, 4));
    PointView alarm;
    alarm.light = 2;
    hub.pointState(4, alarm);
    ASSERT_TRUE(eventually([&] { return linesOf(dir.path + "/calls").size() >= 3; }));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Three lines are the alarm and two repeats, so at least two periods of 0.3 s have gone by.
    EXPECT_GE(took, 0.6);
    PointView acknowledged;
    acknowledged.light = 3;
    hub.pointState(4, acknowledged);
    link.stop();
    const auto lines = linesOf(dir.path + "/calls");
    ASSERT_GE(lines.size(), 3u);
    const std::string s = std::to_string(seq);
    EXPECT_EQ(lines[0], "ALARM 4 " + s + " 0");
    // More than three lines are allowed, since another repeat may run before the acknowledgement
    // takes effect. Whatever their number, the repeat count goes up by one per line and the
    // sequence stays that of the alarm.
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i], "UNACKNOWLEDGED 4 " + s + " " + std::to_string(i));
}

// The command's output reaches the system log line by line, bounded; a status not 0 is logged and
// counted.
TEST(NotifyLink, OutputAndFailureToTheSystemLog) {
    Folder dir;
    // The listener has to be bound before anything is logged, as it owns the socket that SystemLog
    // sends to.
    test::LogListener listener(dir.path + "/log.sock");
    ASSERT_TRUE(listener.bound());
    SystemLog log(dir.path + "/log.sock");
    NotifyOptions o;
    o.path = dir.script("notify",
                        "if [ \"$VEX_EVENT_POINT\" = 2 ]; then\n"
                        "  i=0; while [ $i -lt 40 ]; do echo line $i; i=$((i+1)); done; exit 0\n"
                        "fi\n"
                        "echo first\necho 'to stderr' >&2\nhead -c 1000 /dev/zero | tr '\\0' x >&2\nprintf 'no end'\nexit 3\n");
    SiteHub hub;
    NotifyLink link(hub, o, &log, 4, 32);
    const auto started = link.start();
    ASSERT_TRUE(started) << started.error();
    // A datagram socket holds only a few messages: they are taken as they come.
    std::vector<std::string> got;
    std::atomic<bool> done{false};
    // Until the join below, only this thread touches got, so it needs no lock. The take after the
    // loop collects what arrived between the last round and done being set.
    std::thread drain([&] {
        while (!done) {
            for (auto& m : listener.take()) got.push_back(std::move(m));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (auto& m : listener.take()) got.push_back(std::move(m));
    });
    const uint32_t seq = hub.record(record(RecordKind::alarm, 1));
    // Fewer messages than a datagram socket queues: all of them arrive.
    ASSERT_TRUE(eventually([&] { return link.outputLines() == 4 && link.failed() == 1; }));
    const uint32_t many = hub.record(record(RecordKind::alarm, 2));
    // Stopping before the second command has started could leave it out, and its output is counted
    // below.
    ASSERT_TRUE(eventually([&] { return link.started() == 2; }));
    // The order matters: the link stops first, so its last messages are sent before the drain
    // thread is told to finish, and got is read only after the join.
    link.stop();
    done = true;
    drain.join();
    std::vector<std::string> msgs;
    for (auto& m : got) {
        auto p = test::parseRfc5424(m);
        ASSERT_TRUE(p) << m;
        EXPECT_EQ(p->msgid, "NOTIFY");
        msgs.push_back(p->msg);
    }
    const std::string r = "notify: record " + std::to_string(seq);
    auto has = [&](const std::string& m) { return std::find(msgs.begin(), msgs.end(), m) != msgs.end(); };
    EXPECT_TRUE(has(r + " stdout: first"));
    EXPECT_TRUE(has(r + " stderr: to stderr"));
    // The script writes 1000 x's to stderr with no line end; one line of the first 256 is logged.
    EXPECT_TRUE(has(r + " stderr: " + std::string(256, 'x')));
    EXPECT_TRUE(has(r + " stdout: no end"));
    EXPECT_TRUE(has("notify: the command for record " + std::to_string(seq) + " (ALARM) exited with status 3"));
    // Forty lines: the first 32 are logged (a burst the socket may not all take), the rest not.
    EXPECT_EQ(link.outputLines(), 4u + 32);
    const std::string m = "notify: record " + std::to_string(many) + " stdout: line ";
    // Some of these messages may be lost at the socket, so the test does not ask for each of them,
    // only that no line numbered 32 or above was sent.
    for (const auto& msg : msgs) {
        if (msg.rfind(m, 0) != 0) continue;
        EXPECT_LT(std::stoi(msg.substr(m.size())), 32) << msg;
    }
    // The second command had output cut off but exited with 0, so it does not count as failed.
    EXPECT_EQ(link.failed(), 1u);
    EXPECT_EQ(link.report(), (std::vector<std::string>{
                                 "1 notify command failed (could not start, or ended with a status not 0); the system log has each"}));
}

}  // namespace
}  // namespace vex
