#pragma once
// Every record also goes to the site links (the system log, MQTT, ...) through the hub, whatever the
// recording switches say; the links send it on their own threads.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.hpp"
#include "recorder/event_recorder.hpp"
#include "site/hub.hpp"

namespace vex {

struct Annunciator;

// Hands a record (of point 1 to 8, or of channel 'A' or 'B') to the site links and returns the
// sequence number the hub gave it. The one place records reach the links.
uint32_t publishRecord(Annunciator& a, EventKind kind, int point, char channel, const Text& legend,
                       const DateTime& when, int utcOffset);
// A fault of the panel itself (kind "NOSOUND") to the system log, at severity err, with its text. It
// takes a number of the records' count, so the log's sequence stays one count.
void logPanelFault(Annunciator& a, std::string_view kind, const std::string& text);
// This machine's offset from UTC at a record's time, in minutes.
int recordUtcOffset(const DateTime& when);

// After a pass: the system log's first lost record of the run is noted in the ERR/OPTION field, unless
// a printer or disk failure note stands there, which matters more. Later losses are only counted.
void showSiteLogFailure(Annunciator& a);

inline constexpr const char* kSyslogFailedNote = " SYSLOG ERROR!  ";

}  // namespace vex
