#pragma once
// EVENT.DAT: the event log, one line a record (legend, status, date and time) appended CR LF and on
// the disk soon after; a line a killed run left unfinished is cut off before the next run writes.
// The printer's record lines share its layout with their own status texts.
#include "platform/clock.hpp"
#include "platform/cp437.hpp"
#include "site/hub.hpp"

namespace vex {

class Files;

// The kinds of record: one list for the recorder and every site link.
using EventKind = RecordKind;

// A record line without its line end, for the file (71 characters) or the printer (77).
Text recordLine(const Text& legend, EventKind kind, bool printer, const Text& date, const Text& time);
// The file's line as it is written (without CR LF).
Text fileRecordLine(const Text& legend, EventKind kind, const DateTime& when);

// Appends one line to EVENT.DAT in one write; returns 0, or the failure with the open's own DOS
// result in `openResult` when it was the open that failed.
int appendEventDat(Files& files, const Text& line, int& openResult);
// Cuts off an unfinished last line that a run killed while it wrote left in EVENT.DAT.
void mendEventDat(Files& files);

}  // namespace vex
