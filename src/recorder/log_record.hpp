#pragma once
// A record also goes to the system log, beside the printer and EVENT.DAT, when VEX_SYSLOG asks for it.
#include "platform/files/clock.hpp"
#include "recorder/event_recorder.hpp"

namespace vex {

struct Annunciator;

// Sends a record (of point 1 to 8, or of channel 'A' or 'B'); the first failure of the run is noted in
// the ERR/OPTION field, later ones are only counted by the log.
void logRecord(Annunciator& a, EventKind kind, int point, char channel, const Text& legend, const DateTime& when,
               int utcOffset);
// A fault of the panel itself (kind "NOSOUND") to the system log, at severity err, with its text.
void logPanelFault(Annunciator& a, std::string_view kind, const std::string& text);
// Hands a record to the site links (the hub gives it its sequence number).
void publishRecord(Annunciator& a, EventKind kind, int point, char channel, const Text& legend, const DateTime& when,
                   int utcOffset);
// This machine's offset from UTC at a record's time, in minutes.
int recordUtcOffset(const DateTime& when);

// The point whose cells `currentPoint` names, 1 to 8; 0 when it names none.
int currentPointNumber(const Annunciator& a);

inline constexpr const char* kSyslogFailedNote = " SYSLOG ERROR!  ";

}  // namespace vex
