#pragma once
// The written trail: the printer header, the ALARM, ACKNOWLEDGED and RETURN records of the points and
// the FAULT and RESTORE records of the two channels' lines, on the printer and in EVENT.DAT, with their
// failure handling.
#include <string>
#include <vector>

#include "platform/cp437.hpp"
#include "platform/clock.hpp"
#include "recorder/event_dat.hpp"

namespace vex {

struct Annunciator;

void printHeader(Annunciator& a);
// A point's (1 to 8) record, with its legend, on the recordings that are on and to the site links.
void recordAlarm(Annunciator& a, int point, const Text& legend);
void recordAcknowledged(Annunciator& a, int point, const Text& legend);
void recordReturn(Annunciator& a, int point, const Text& legend);
// Cuts off an unfinished last line that a run killed while it wrote left in EVENT.DAT, so the
// records of this run start on lines of their own.
void mendEventLog(Annunciator& a);
// A channel's ('A' or 'B') line fault has begun, or (restored) ended: one record in the points'
// layout, with the channel's legend, on the recordings that are on and in the system log.
void recordLineFault(Annunciator& a, char channel, bool restored);
// "CHANNEL A PTS 1-4", "CHANNEL B PTS 5-8".
Text lineFaultLegend(char channel);
// Shows the P and F letters and the failure note of every recording that a failure switched off, as
// the failure left them (after a redraw from the saved board).
void showFailedRecordings(Annunciator& a);
// EVENT.DAT's lines are made durable by a thread of their own soon after they are written: a flush
// that failed since the last look is shown as a failed write is (DISK ERROR, F, file recording off).
// Called by the monitoring loops at every pass.
void noteRecordFlush(Annunciator& a);
// The ERR/OPTION field's order: a recording's failure (or the printer given up at the start)
// outranks the sound note, which outranks the voice note. True while a failure holds the field.
bool failureNoteShown(const Annunciator& a);

// When a stop signal ends the run: writes every record a point still owes (its alarm, acknowledgement
// or return was shown, its record not yet written) to each recording that is on, as the painting
// would have, but without the sounds and screens of a failure, since the run is ending. Returns a
// line for each record that could not be written, for stderr.
std::vector<std::string> writeOwedRecords(Annunciator& a);

// The 11 header lines.
const Text* printerHeaderLines();
constexpr int kHeaderLines = 11;

}  // namespace vex
