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

uint32_t publishRecord(Annunciator& a, EventKind kind, int point, char channel, const Text& legend,
                       const DateTime& when, int utcOffset) {
    SiteRecord r;
    r.kind = kind;
    r.point = point;
    r.channel = channel;
    r.legend = legend.substr(0, kLegendLength);
    r.when = when;
    r.utcOffsetMinutes = utcOffset;
    // What changed before the record goes before it; the states the record causes (its point's alarm
    // or acknowledgement, a line fault) follow it.
    handStatesToSite(a, SiteMoment::beforeRecord);
    const uint32_t sequence = a.hub.record(std::move(r));
    handStatesToSite(a, SiteMoment::midPass, point);
    // An alarm or acknowledgement goes out with the board as it stands, before the rest of the pass
    // (its sounds); a return is recorded before its light moves on, so the pass's end shows it.
    if (kind == EventKind::alarm || kind == EventKind::acknowledged) handBoardToSite(a, SiteMoment::midPass);
    return sequence;
}

void logPanelFault(Annunciator& a, std::string_view kind, const std::string& text) {
    SystemLog* log = a.pf.systemLog.get();
    const bool notes = kind == "NOSOUND" && a.hub.hasNoteReaders();
    if (!log && !notes) return;
    LogEvent e;
    e.severity = LogSeverity::error;
    e.panelNote = true;
    e.kind = kind;
    e.legend = Text(text);
    e.when = a.clock.now();
    e.utcOffsetMinutes = offsetAt(e.when);
    const uint32_t sequence = a.hub.nextSequence();
    if (notes) {
        SiteRecord r;
        r.legend = e.legend;
        r.when = e.when;
        r.utcOffsetMinutes = e.utcOffsetMinutes;
        r.sequence = sequence;
        a.hub.note(std::move(r));
    }
    // Sent at once from here (the log serialises its senders); a failure is noted as a record's is.
    if (!log || log->record(e, sequence)) return;
    a.hub.logFailed();
    showSiteLogFailure(a);
}

void showSiteLogFailure(Annunciator& a) {
    if (!a.hub.takeLogFailed()) return;
    const Text shown = a.screen.textAt(63, 23, 16);
    if (shown == " PRINTER ERROR! " || shown == "  DISK ERROR    ") return;
    // Written straight into the cells, so the console's colours and cursor stay as the loop left them.
    a.screen.writeAt(63, 23, kSyslogFailedNote, kBlink | (red << 4) | white);
}

}  // namespace vex
