/*
 * Builds the structured form of an event, for the hub and for the system log, and finds the point
 * number and UTC offset that go with it. The caller passes one time and offset along with the
 * event, so its receivers can agree on the instant. Without a system log the log functions do
 * nothing, and a failed log write is noted on the screen.
 */
#include "recorder/log_record.hpp"

#include "state/annunciator.hpp"

namespace vex {
namespace {

// A wall time without its instant: the zone's offset can only change between minutes, and working
// it out reads the zone rules each time.
int offsetAt(const DateTime& t) {
    // An offset that came with the time is taken as it is, and the cache below is not touched.
    if (t.offsetKnown) return t.utcOffsetMinutes;
    static thread_local DateTime cached{-1};
    static thread_local int offset = 0;
    // Times of 10:15:02 and 10:15:40 share one calculation, and 10:16:00 starts a new one. The
    // cache is per thread, so it needs no lock.
    if (t.year != cached.year || t.month != cached.month || t.day != cached.day || t.hour != cached.hour ||
        t.minute != cached.minute) {
        cached = t;
        offset = utcOffsetMinutes(t);
    }
    return offset;
}

}  // namespace

// Finds the point by its place on the board: row and status column must both match currentPoint.
// Points count from 1, which leaves 0 free to mean that none matched.
int currentPointNumber(const Annunciator& a) {
    for (int i = 1; i <= 8; ++i) {
        const CellPosition& p = a.points[static_cast<size_t>(i)].position;
        if (p.row == a.currentPoint.row && p.statusColumn == a.currentPoint.statusColumn) return i;
    }
    return 0;
}

int recordUtcOffset(const DateTime& when) { return offsetAt(when); }

void logPanelFault(Annunciator& a, std::string_view kind, const std::string& text) {
    SystemLog* log = a.pf.systemLog.get();
    if (!log) return;
    LogEvent e;
    e.severity = LogSeverity::error;
    e.panelNote = true;
    e.kind = kind;
    e.legend = Text(text);
    e.when = a.clock.now();
    e.utcOffsetMinutes = offsetAt(e.when);
    // The note is drawn when the failure count stands at 1, so later failures do not draw over
    // that spot again.
    if (log->record(e) || log->failures() != 1) return;
    a.screen.writeAt(63, 23, kSyslogFailedNote, kBlink | (red << 4) | white);
}

namespace {
// Mapped by name, so the two enums need not keep the same order.
RecordKind siteKind(EventKind kind) {
    switch (kind) {
    case EventKind::alarm: return RecordKind::alarm;
    case EventKind::acknowledged: return RecordKind::acknowledged;
    case EventKind::returned: return RecordKind::returned;
    case EventKind::fault: return RecordKind::fault;
    case EventKind::restore: return RecordKind::restore;
    }
    return RecordKind::alarm;
}
}  // namespace

void publishRecord(Annunciator& a, EventKind kind, int point, char channel, const Text& legend, const DateTime& when,
                   int utcOffset) {
    SiteRecord r;
    r.kind = siteKind(kind);
    r.point = point;
    r.channel = channel;
    // Cut to the same length as in the written lines, so the trails show the same legend.
    r.legend = legend.substr(0, kLegendLength);
    r.when = when;
    r.utcOffsetMinutes = utcOffset;
    a.hub.record(std::move(r));
}

void logRecord(Annunciator& a, EventKind kind, int point, char channel, const Text& legend, const DateTime& when,
               int utcOffset) {
    SystemLog* log = a.pf.systemLog.get();
    if (!log) return;
    LogEvent e;
    // Alarms rank highest and line faults next; acknowledgements, returns and restored lines are
    // notices.
    e.severity = kind == EventKind::alarm   ? LogSeverity::alert
                 : kind == EventKind::fault ? LogSeverity::error
                                            : LogSeverity::notice;
    e.kind = recordKindName(siteKind(kind));
    e.point = point;
    e.channel = channel;
    e.legend = legend.substr(0, kLegendLength);
    e.when = when;
    e.utcOffsetMinutes = utcOffset;
    if (log->record(e) || log->failures() != 1) return;
    // Written straight into the cells, so the console's colours and cursor stay as the recorder left them.
    a.screen.writeAt(63, 23, kSyslogFailedNote, kBlink | (red << 4) | white);
}

}  // namespace vex
