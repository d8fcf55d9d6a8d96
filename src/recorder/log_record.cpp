#include "recorder/log_record.hpp"

#include "state/annunciator.hpp"

namespace vex {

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
    e.utcOffsetMinutes = utcOffsetMinutes(when);
    if (log->record(e) || log->failures() != 1) return;
    // Written straight into the cells, so the console's colours and cursor stay as the recorder left them.
    a.screen.writeAt(63, 23, kSyslogFailedNote, kBlink | (red << 4) | white);
}

}  // namespace vex
