/*
 * Checks log records from event to socket. The format tests turn an event into an RFC 5424 line
 * with syslogMessage, parse it back and compare the fields, so escaping and structure are tested
 * together. The delivery tests let a SystemLog send to a LogListener on a socket in a temporary
 * folder, then compare what arrived with the log's own failure and sequence counts. The order in
 * which listener and log are created, and the retry seconds given to the log, decide which case is
 * tested. The last tests cover how the VEX_SYSLOG setting becomes a socket path.
 */
#include "platform/system_log.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <regex>

#include "platform/platform.hpp"
#include "support/harness.hpp"
#include "support/syslog_listener.hpp"

namespace vex {
namespace {

using test::LogListener;
using test::parseRfc5424;

// Builds an event at one fixed wall time, Tuesday 5 March 2024 09:05:07, so the expected text can
// be written out in full. The fourth DateTime value is the weekday (2). The default offset of 60
// minutes appears as +01:00.
LogEvent event(std::string_view kind, LogSeverity sev, int point, Text legend, int offset = 60) {
    LogEvent e;
    e.kind = kind;
    e.severity = sev;
    e.point = point;
    e.legend = std::move(legend);
    e.when = DateTime{2024, 3, 5, 2, 9, 5, 7};
    e.utcOffsetMinutes = offset;
    return e;
}

// The zone of this process for one test, put back afterwards.
class ZoneFor {
public:
    // Copies the old value before setenv, because the pointer from getenv may not outlive a change
    // to that variable. The tzset call makes the C library take up the new zone.
    explicit ZoneFor(const char* tz) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // Guards in one scope are destroyed in reverse order, so each puts back what it found and the
    // first restores the zone from before the test. TZ belongs to the whole process, so tests that
    // use this must not overlap in threads.
    ~ZoneFor() {
        if (saved_) ::setenv("TZ", saved_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty means TZ was not set at all, which differs from TZ set to an empty text: the
    // destructor unsets it in the first case only.
    std::optional<std::string> saved_;
};

TEST(SystemLogFormat, EveryFieldOfTheMessage) {
    LogOrigin origin{"panel-7", "thevexv1", 4242};
    // Notice is severity 5, so the other two rows expect 16 * 8 + 5 = 133.
    struct Case { std::string_view kind; LogSeverity sev; int pri; } cases[] = {
        {"ALARM", LogSeverity::alert, 129},  // local0 (16) * 8 + alert (1)
        {"ACKNOWLEDGED", LogSeverity::notice, 133},
        {"RETURN", LogSeverity::notice, 133},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind));
        std::string m = syslogMessage(event(c.kind, c.sev, 3, "Voice Option"), 17, origin);
        auto p = parseRfc5424(m);
        ASSERT_TRUE(p) << m;
        EXPECT_EQ(p->pri, c.pri);
        EXPECT_EQ(p->version, "1");
        EXPECT_EQ(p->timestamp, "2024-03-05T09:05:07+01:00");
        EXPECT_EQ(p->host, "panel-7");
        EXPECT_EQ(p->app, "thevexv1");
        EXPECT_EQ(p->procid, "4242");
        EXPECT_EQ(p->msgid, c.kind);
        // The ids are compared as a list, so their order counts as well as their presence.
        EXPECT_EQ(p->sdIds, (std::vector<std::string>{"vex@32473", "meta"}));
        auto& vex = p->sd["vex@32473"];
        // Comparing the whole map also catches an extra parameter, which looking up single names
        // would miss.
        EXPECT_EQ(vex, (std::map<std::string, std::string>{{"point", "3"},
                                                          {"legend", "Voice Option"},
                                                          {"kind", std::string(c.kind)},
                                                          {"time", "2024-03-05T09:05:07+01:00"}}));
        EXPECT_EQ(p->sd["meta"]["sequenceId"], "17");
        EXPECT_TRUE(p->bom);
        EXPECT_EQ(p->msg, "point 3 " + std::string(c.kind) + ": Voice Option");
    }
}

// A channel's line record names the channel, not a point; a fault is an error, its end a notice.
TEST(SystemLogFormat, ALineRecordNamesItsChannel) {
    LogOrigin origin{"panel-7", "thevexv1", 4242};
    struct Case { std::string_view kind; LogSeverity sev; int pri; char channel; const char* legend; } cases[] = {
        {"FAULT", LogSeverity::error, 131, 'A', "CHANNEL A PTS 1-4"},  // local0 (16) * 8 + err (3)
        {"RESTORE", LogSeverity::notice, 133, 'B', "CHANNEL B PTS 5-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind));
        // The point stays 0 here and the channel letter is what makes this a line record. The map
        // comparison below therefore also proves that no point parameter is written.
        LogEvent e = event(c.kind, c.sev, 0, c.legend);
        e.channel = c.channel;
        std::string m = syslogMessage(e, 9, origin);
        auto p = parseRfc5424(m);
        ASSERT_TRUE(p) << m;
        EXPECT_EQ(p->pri, c.pri);
        EXPECT_EQ(p->msgid, c.kind);
        EXPECT_EQ(p->sd["vex@32473"], (std::map<std::string, std::string>{{"channel", std::string(1, c.channel)},
                                                                         {"legend", c.legend},
                                                                         {"kind", std::string(c.kind)},
                                                                         {"time", "2024-03-05T09:05:07+01:00"}}));
        EXPECT_EQ(p->sd["meta"]["sequenceId"], "9");
        EXPECT_EQ(p->msg, "channel " + std::string(1, c.channel) + " " + std::string(c.kind) + ": " + c.legend);
    }
}

TEST(SystemLogFormat, ParamValuesEscapeQuoteBackslashAndBracket) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"plain", "plain"},
        {"a\"b", "a\\\"b"},
        {"a\\b", "a\\\\b"},
        {"a]b", "a\\]b"},
        {"\\\"]", "\\\\\\\"\\]"},
        {"[x=y]", "[x=y\\]"},  // '[' and '=' need nothing inside a value
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(sdParamValue(c.in), c.out) << c.in;
}

TEST(SystemLogFormat, HostileLegendsKeepTheStructureAndCarryNoControlBytes) {
    // Legends as LEGEND.DAT may hold them: quotes, brackets, backslashes, every control byte, DEL,
    // and high CP437 bytes.
    Text controls;
    for (int b = 0; b < 32; ++b) controls += static_cast<char>(b);
    // The 32 control bytes are split into a legend of 18 and one of 14 plus DEL and 0xFF. The
    // first begins with a zero byte, so a conversion that stops at zero would lose the rest. The
    // legends ending in a backslash would swallow the closing quote if it were left unescaped.
    const Text legends[] = {
        "\"] [evil@1 x=\"y\"]", "back\\slash\\", controls.substr(0, 18), controls.substr(18) + "\x7f\xff",
        Text("\xb0\xb1\xb2\xdb\x80\x81"), "ends with \\",
    };
    for (const auto& legend : legends) {
        std::string m = syslogMessage(event("ALARM", LogSeverity::alert, 8, legend), 1, LogOrigin{});
        // The bytes are read as unsigned because UTF-8 text has bytes of 128 and up. As signed
        // chars these would be negative and fail the c >= 32 test.
        for (unsigned char c : m) {
            ASSERT_TRUE(c >= 32 && c != 127) << "control byte " << int(c) << " in " << m;
        }
        auto p = parseRfc5424(m);
        ASSERT_TRUE(p) << m;
        EXPECT_EQ(p->sdIds, (std::vector<std::string>{"vex@32473", "meta"})) << m;
        // The parser has undone the escaping by now, so the value must equal the plain UTF-8 form
        // of the legend, with no backslash added or lost.
        EXPECT_EQ(p->sd["vex@32473"]["legend"], toUtf8(legend));
        EXPECT_EQ(p->sd["vex@32473"]["kind"], "ALARM");
    }
    // Control bytes arrive as the glyphs the board shows for them.
    auto p = parseRfc5424(syslogMessage(event("ALARM", LogSeverity::alert, 1, "\x01\x03\x0d\x0a\x1b\x7f"), 1, LogOrigin{}));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->sd["vex@32473"]["legend"], "☺♥♪◙←⌂");
    EXPECT_EQ(p->msg, "point 1 ALARM: ☺♥♪◙←⌂");
}

// Spaces separate the header fields, so one inside a host or application name would shift every
// field after it. They are dropped along with control bytes. A name with nothing left becomes "-",
// the RFC's mark for an absent value, and a host name is cut at 255 characters.
TEST(SystemLogFormat, HeaderFieldsStayPrintable) {
    EXPECT_EQ(headerHost("panel 7\n"), "panel7");
    EXPECT_EQ(headerHost(""), "-");
    EXPECT_EQ(headerHost("\x01\x02 "), "-");
    EXPECT_EQ(headerHost(std::string(300, 'h')).size(), 255u);
    LogOrigin odd{"my host", "the vex", 1};
    auto p = parseRfc5424(syslogMessage(event("RETURN", LogSeverity::notice, 2, "x"), 1, odd));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->host, "myhost");
    EXPECT_EQ(p->app, "thevex");
}

// The offset is only appended and never moves the wall time. The sign stands for hours and minutes
// together: -570 is 9 hours 30 minutes behind UTC, written -09:30.
TEST(SystemLogFormat, TimesWithTheirOffset) {
    DateTime t{2026, 12, 24, 4, 6, 7, 8};
    struct Case { int offset; const char* want; } cases[] = {
        {0, "2026-12-24T06:07:08+00:00"},  {60, "2026-12-24T06:07:08+01:00"}, {-300, "2026-12-24T06:07:08-05:00"},
        {330, "2026-12-24T06:07:08+05:30"}, {-570, "2026-12-24T06:07:08-09:30"}, {840, "2026-12-24T06:07:08+14:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(isoTime(t, c.offset), c.want);
}

TEST(SystemLogFormat, TheOffsetFollowsTheZoneAndItsSummerTime) {
    // POSIX zone texts count hours west of Greenwich as positive, the reverse of the minutes
    // returned here. EST5 gives -300, its summer time adds an hour for -240, and IST-5:30 gives
    // +330.
    ZoneFor zone("EST5EDT,M3.2.0,M11.1.0");
    EXPECT_EQ(utcOffsetMinutes(DateTime{2024, 1, 15, 1, 12, 0, 0}), -300);
    EXPECT_EQ(utcOffsetMinutes(DateTime{2024, 7, 15, 1, 12, 0, 0}), -240);
    ZoneFor india("IST-5:30");
    EXPECT_EQ(utcOffsetMinutes(DateTime{2024, 7, 15, 1, 12, 0, 0}), 330);
    ZoneFor utc("UTC0");
    EXPECT_EQ(utcOffsetMinutes(DateTime{2024, 7, 15, 1, 12, 0, 0}), 0);
}

TEST(SystemLogFormat, InTheRepeatedAutumnHourTheOffsetIsTheInstantsOwn) {
    ZoneFor zone("EST5EDT,M3.2.0,M11.1.0");  // 2024-11-03: 06:00Z turns 02:00 EDT back to 01:00 EST
    // The third and fourth rows are one second apart, on either side of the change: 05:59:59Z is
    // still 01:59:59 summer time, and 06:00:00Z is 01:00:00 standard time.
    struct Case { int64_t utc; const char* want; } cases[] = {
        {1730611800, "2024-11-03T01:30:00-04:00"},  // 05:30Z
        {1730615400, "2024-11-03T01:30:00-05:00"},  // 06:30Z: the same wall time an hour later
        {1730613599, "2024-11-03T01:59:59-04:00"},
        {1730613600, "2024-11-03T01:00:00-05:00"},
        {1710054000, "2024-03-10T03:00:00-04:00"},  // spring: 02:00 EST is 03:00 EDT
    };
    for (const auto& c : cases) {
        // The two 01:30 rows have the same date and clock fields, yet utcOffsetMinutes is given
        // nothing but t. The value from localDateTime must therefore carry its own offset or
        // summer-time mark; a DateTime rebuilt from the visible fields would lose it.
        const DateTime t = localDateTime(c.utc);
        EXPECT_EQ(isoTime(t, utcOffsetMinutes(t)), c.want) << c.utc;
    }
}

TEST(SystemLog, MessagesArriveOnTheSocketWithASequenceThatCountsUp) {
    test::TempFolder dir;
    LogListener listener(dir.file("log.sock"));
    ASSERT_TRUE(listener.bound());
    SystemLog log(dir.file("log.sock"));
    EXPECT_TRUE(log.record(event("ALARM", LogSeverity::alert, 3, "Voice Option")));
    EXPECT_TRUE(log.record(event("ACKNOWLEDGED", LogSeverity::notice, 3, "Voice Option")));
    EXPECT_TRUE(log.record(event("RETURN", LogSeverity::notice, 3, "Voice Option")));
    auto got = listener.take();
    ASSERT_EQ(got.size(), 3u);
    const char* kinds[] = {"ALARM", "ACKNOWLEDGED", "RETURN"};
    for (size_t i = 0; i < got.size(); ++i) {
        auto p = parseRfc5424(got[i]);
        ASSERT_TRUE(p) << got[i];
        // Numbering starts at 1 for a new SystemLog, so the record at index 0 carries sequenceId
        // 1.
        EXPECT_EQ(p->sd["meta"]["sequenceId"], std::to_string(i + 1));
        EXPECT_EQ(p->msgid, kinds[i]);
        EXPECT_EQ(p->procid, std::to_string(::getpid()));
        EXPECT_EQ(p->app, "thevexv1");
    }
    EXPECT_EQ(log.failures(), 0u);
}

TEST(SystemLog, NoListenerIsCountedAndTheSequenceStillCountsSoTheGapShows) {
    test::TempFolder dir;
    // A retry time of 0 lets every record look for the socket again. With a longer one, the fourth
    // record below could still fall inside the wait and be lost.
    SystemLog log(dir.file("nobody.sock"), 0);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(log.record(event("ALARM", LogSeverity::alert, 1, "x")));
    EXPECT_EQ(log.failures(), 3u);
    // The daemon starts later: the next message goes out, numbered after the lost ones.
    LogListener listener(dir.file("nobody.sock"));
    EXPECT_TRUE(log.record(event("RETURN", LogSeverity::notice, 1, "x")));
    auto got = listener.take();
    ASSERT_EQ(got.size(), 1u);
    auto p = parseRfc5424(got[0]);
    ASSERT_TRUE(p);
    // The three lost records used up 1 to 3. A reader of the log who sees it begin at 4 can tell
    // how many are missing.
    EXPECT_EQ(p->sd["meta"]["sequenceId"], "4");
    EXPECT_EQ(log.failures(), 3u);
}

TEST(SystemLog, ARestartedDaemonIsFoundAgain) {
    test::TempFolder dir;
    // Held by pointer so that the listener can be destroyed in the middle of the test while the
    // log lives on.
    auto first = std::make_unique<LogListener>(dir.file("log.sock"));
    SystemLog log(dir.file("log.sock"), 0);
    EXPECT_TRUE(log.record(event("ALARM", LogSeverity::alert, 1, "x")));
    EXPECT_EQ(first->take().size(), 1u);
    first.reset();  // the daemon goes: its socket file is removed
    EXPECT_FALSE(log.record(event("ALARM", LogSeverity::alert, 1, "x")));
    LogListener second(dir.file("log.sock"));  // and comes back with a new socket at the same path
    EXPECT_TRUE(log.record(event("ACKNOWLEDGED", LogSeverity::notice, 1, "x")));
    auto got = second.take();
    ASSERT_EQ(got.size(), 1u);
    // Number 2 went to the record that failed while no socket was there.
    EXPECT_EQ(parseRfc5424(got[0])->sd["meta"]["sequenceId"], "3");
    EXPECT_EQ(log.failures(), 1u);
    EXPECT_EQ(log.lossReport(), "1 of 3 records was not sent to the system log at " + dir.file("log.sock") +
                                    " (no socket there, or it was full)");
}

TEST(SystemLog, ADaemonRestartedBetweenTwoRecordsLosesNothing) {
    test::TempFolder dir;
    auto first = std::make_unique<LogListener>(dir.file("log.sock"));
    SystemLog log(dir.file("log.sock"), 3600);  // no second look at the path for an hour
    EXPECT_TRUE(log.record(event("ALARM", LogSeverity::alert, 2, "x")));
    EXPECT_EQ(first->take().size(), 1u);
    first.reset();
    LogListener second(dir.file("log.sock"));  // back before the next record: none was due meanwhile
    // The log still holds a connection to the socket that is gone. With an hour's retry time this
    // record can only arrive if a failed send leads to a new connection and a second try at once,
    // within the same call. The retry time thus applies after a failed look at the path, not after
    // a lost connection.
    EXPECT_TRUE(log.record(event("ACKNOWLEDGED", LogSeverity::notice, 2, "x")));
    auto got = second.take();
    ASSERT_EQ(got.size(), 1u);
    auto p = parseRfc5424(got[0]);
    ASSERT_TRUE(p) << got[0];
    EXPECT_EQ(p->msgid, "ACKNOWLEDGED");
    EXPECT_EQ(p->sd["meta"]["sequenceId"], "2");
    EXPECT_EQ(log.failures(), 0u);
}

TEST(SystemLog, TheLossReportCountsInWords) {
    // The noun follows the total and the verb follows the number lost, so 1 of 3 gives "records
    // was" and 2 of 2 gives "records were".
    struct Case { int sent, lost; const char* want; } cases[] = {
        {0, 1, "1 of 1 record was not sent"},
        {2, 1, "1 of 3 records was not sent"},
        {0, 2, "2 of 2 records were not sent"},
        {3, 2, "2 of 5 records were not sent"},
    };
    for (const auto& c : cases) {
        test::TempFolder dir;
        auto listener = std::make_unique<LogListener>(dir.file("log.sock"));
        SystemLog log(dir.file("log.sock"), 3600);
        for (int i = 0; i < c.sent; ++i) EXPECT_TRUE(log.record(event("ALARM", LogSeverity::alert, 1, "x")));
        // Closing the listener only after the successful sends fixes the split between sent and
        // lost. Even with none sent, the log was created while the socket existed.
        listener.reset();
        for (int i = 0; i < c.lost; ++i) EXPECT_FALSE(log.record(event("ALARM", LogSeverity::alert, 1, "x")));
        EXPECT_EQ(log.lossReport(), std::string(c.want) + " to the system log at " + dir.file("log.sock") +
                                        " (no socket there, or it was full)");
    }
}

TEST(SystemLog, AMissingSocketIsLookedForAgainOnlyAfterTheRetryTime) {
    test::TempFolder dir;
    SystemLog log(dir.file("later.sock"), 3600);
    EXPECT_FALSE(log.record(event("ALARM", LogSeverity::alert, 1, "x")));
    LogListener listener(dir.file("later.sock"));
    // The first record found no socket and started the hour's wait, so this one fails although the
    // listener is now bound. It still takes a sequence number and counts as a failure.
    EXPECT_FALSE(log.record(event("ALARM", LogSeverity::alert, 1, "x"))) << "looked again within the hour";
    EXPECT_TRUE(listener.take().empty());
    EXPECT_EQ(log.failures(), 2u);
    EXPECT_EQ(log.lastSequence(), 2u);
    // A socket there from the start is taken at once.
    SystemLog present(dir.file("later.sock"), 3600);
    // The wait belongs to one SystemLog object, so a new one on the same path is not held back by
    // the other's failed look.
    EXPECT_TRUE(present.record(event("ALARM", LogSeverity::alert, 1, "x")));
    EXPECT_EQ(listener.take().size(), 1u);
}

TEST(SystemLog, AFullSocketNeverWaits) {
    test::TempFolder dir;
    LogListener listener(dir.file("full.sock"), 1);  // the smallest buffer the kernel allows; never read
    SystemLog log(dir.file("full.sock"));
    // Run where a hang shows as a failure, not as a stuck suite: a blocking send would never return.
    auto sent = std::async(std::launch::async, [&] {
        int ok = 0;
        for (int i = 0; i < 2000; ++i) ok += log.record(event("ALARM", LogSeverity::alert, 1, Text(18, 'x'))) ? 1 : 0;
        return ok;
    });
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "a send waited";
    // Waiting for the result also ends the worker's use of the log, so its counters can be read
    // from this thread without a race.
    int ok = sent.get();
    // At least one record must have been refused; otherwise the buffer never filled and the test
    // would show nothing about a full socket.
    EXPECT_LT(ok, 2000);
    // Every record is either sent or counted as failed, so the two numbers add up to 2000.
    EXPECT_EQ(log.failures(), static_cast<uint64_t>(2000 - ok));
    EXPECT_EQ(log.lastSequence(), 2000u);
}

TEST(SystemLog, ASocketPathThatIsNotASocketIsAFailureNotACrash) {
    test::TempFolder dir;
    dir.write("plain.file", "x");
    SystemLog onFile(dir.file("plain.file"));
    EXPECT_FALSE(onFile.record(event("ALARM", LogSeverity::alert, 1, "x")));
    SystemLog onDir(dir.path());
    EXPECT_FALSE(onDir.record(event("ALARM", LogSeverity::alert, 1, "x")));
    EXPECT_EQ(onFile.failures() + onDir.failures(), 2u);
}

// The socket path VEX_SYSLOG=value names.
Expected<std::string> parseSyslog(const char* value) {
    // The lookup function answers for VEX_SYSLOG alone and returns null for other names, so the
    // real environment of the test run has no influence.
    PlatformOptions o;
    auto parsed = parsePlatformOptions([&](const char* n) { return std::string(n) == "VEX_SYSLOG" ? value : nullptr; }, o);
    if (!parsed) return unexpected(parsed.error());
    return o.syslogPath;
}

TEST(SystemLogSetting, ValuesAndWhereTheyPoint) {
    struct Case { const char* value; const char* path; } cases[] = {
        {"on", "/dev/log"}, {"off", ""}, {"unix:/run/vex.sock", "/run/vex.sock"}, {"unix:rel.sock", "rel.sock"},
    };
    for (const auto& c : cases) {
        const auto path = parseSyslog(c.value);
        ASSERT_TRUE(path) << c.value << ": " << path.error();
        EXPECT_EQ(*path, c.path) << c.value;
    }
    // With no variable set the path is empty, the same as for "off", so logging has to be asked
    // for.
    PlatformOptions unset;
    ASSERT_TRUE(parsePlatformOptions([](const char*) -> const char* { return nullptr; }, unset));
    EXPECT_EQ(unset.syslogPath, "");
}

TEST(SystemLogSetting, BadValuesGiveOneLineNamingTheSetting) {
    // The slash counts towards the path. This one is kMaxPath + 1 characters long and must be
    // refused; the next is exactly kMaxPath and must be accepted.
    const std::string tooLong = "unix:/" + std::string(SystemLog::kMaxPath, 'x');
    const std::string longest = "unix:/" + std::string(SystemLog::kMaxPath - 1, 'x');
    for (const char* bad : {"", "yes", "ON", "unix:", "udp:127.0.0.1:514", "/dev/log", "unix", tooLong.c_str(),
                            "\x1b[2J\n"}) {
        const auto path = parseSyslog(bad);
        EXPECT_FALSE(path) << bad;
        const std::string& error = path.error();
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(error.rfind("VEX_SYSLOG: ", 0), 0u) << error;
        // The last bad value holds an escape byte and a newline. An error that quoted it unchanged
        // would break the one-line rule and send control codes to the terminal.
        for (unsigned char c : error) EXPECT_TRUE(c >= 32 && c != 127) << "control byte in: " << error;
    }
    const auto path = parseSyslog(longest.c_str());
    EXPECT_TRUE(path) << path.error();
}

}  // namespace
}  // namespace vex
