#include "recorder/log_record.hpp"

#include "state/annunciator.hpp"

namespace vex {
namespace {

// A wall time without its instant: the zone's offset can only change between minutes, and working
// it out reads the zone rules each time.
int offsetAt(const DateTime& t) {
    if (t.offsetKnown) return t.utcOffsetMinutes;
    static thread_local DateTime cached{-1};
    static thread_local int offset = 0;
    if (t.year != cached.year || t.month != cached.month || t.day != cached.day || t.hour != cached.hour ||
        t.minute != cached.minute) {
        cached = t;
        offset = utcOffsetMinutes(t);
    }
    return offset;
}

}  // namespace

int currentPointNumber(const Annunciator& a) {
    for (int i = 1; i <= 8; ++i) {
        const CellPosition& p = a.points[static_cast<size_t>(i)].position;
        if (p.row == a.currentPoint.row && p.statusColumn == a.currentPoint.statusColumn) return i;
    }
    return 0;
}

void logRecord(Annunciator& a, EventKind kind, const DateTime& when) {
    SystemLog* log = a.pf.systemLog.get();
    if (!log) return;
    static constexpr const char* kKinds[3] = {"ALARM", "ACKNOWLEDGED", "RETURN"};
    LogEvent e;
    e.severity = kind == EventKind::alarm ? LogSeverity::alert : LogSeverity::notice;
    e.kind = kKinds[static_cast<int>(kind)];
    e.point = currentPointNumber(a);
    e.legend = a.currentLegend.substr(0, kLegendLength);
    e.when = when;
    e.utcOffsetMinutes = offsetAt(when);
    if (log->record(e) || log->failures() != 1) return;
    // Written straight into the cells, so the console's colours and cursor stay as the recorder left them.
    a.screen.writeAt(63, 23, kSyslogFailedNote, kBlink | (red << 4) | white);
}

}  // namespace vex
