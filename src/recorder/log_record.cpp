#include "recorder/log_record.hpp"

#include "state/annunciator.hpp"

namespace vex {
namespace {

// The zone's offset can only change between minutes; working it out reads the zone rules each time.
int offsetAt(const DateTime& t) {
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

RecordKind recordKindOf(EventKind kind) {
    switch (kind) {
    case EventKind::alarm: return RecordKind::alarm;
    case EventKind::acknowledged: return RecordKind::acknowledged;
    case EventKind::returned: return RecordKind::returned;
    }
    return RecordKind::alarm;
}

uint32_t handRecordToSite(Annunciator& a, RecordKind kind, int point, char channel, const Text& legend,
                          const DateTime& when) {
    SiteRecord r;
    r.kind = kind;
    r.point = point;
    r.channel = channel;
    r.legend = legend.substr(0, kLegendLength);
    r.when = when;
    r.utcOffsetMinutes = offsetAt(when);
    const uint32_t sequence = a.hub.record(std::move(r));
    // An alarm or acknowledgement goes out with the board as it stands, before the rest of the pass
    // (its sounds); a return is recorded before its light moves on, so the pass's end shows it.
    if (kind == RecordKind::alarm || kind == RecordKind::acknowledged) handBoardToSite(a);
    return sequence;
}

void showSiteLogFailure(Annunciator& a) {
    if (!a.hub.takeLogFailed()) return;
    const Text shown = a.screen.textAt(63, 23, 16);
    if (shown == " PRINTER ERROR! " || shown == "  DISK ERROR    ") return;
    // Written straight into the cells, so the console's colours and cursor stay as the loop left them.
    a.screen.writeAt(63, 23, kSyslogFailedNote, kBlink | (red << 4) | white);
}

}  // namespace vex
