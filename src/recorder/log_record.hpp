#pragma once
// Every record also goes to the site links (the system log, MQTT, ...) through the hub, whatever the
// recording switches say; the links send it on their own threads.
#include <cstdint>

#include "platform/files/clock.hpp"
#include "recorder/event_recorder.hpp"
#include "site/hub.hpp"

namespace vex {

struct Annunciator;

// Hands one record to the hub and returns its sequence number: a point's (point 1 to 8) or a
// channel's (point 0, channel 'A' or 'B'). The one place records reach the site links.
uint32_t handRecordToSite(Annunciator& a, RecordKind kind, int point, char channel, const Text& legend,
                          const DateTime& when);
RecordKind recordKindOf(EventKind kind);

// After a pass: the system log's first lost record of the run is noted in the ERR/OPTION field, unless
// a printer or disk failure note stands there, which matters more. Later losses are only counted.
void showSiteLogFailure(Annunciator& a);

// The point whose cells `currentPoint` names, 1 to 8; 0 when it names none.
int currentPointNumber(const Annunciator& a);

inline constexpr const char* kSyslogFailedNote = " SYSLOG ERROR!  ";

}  // namespace vex
