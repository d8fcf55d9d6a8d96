/*
 * Builds the event log's record lines and hands them to Files, which appends them and cuts off an
 * unfinished one. File and printer lines come from one builder and differ only in their status
 * text.
 */
#include "recorder/event_dat.hpp"

#include "platform/files/files.hpp"
#include "state/annunciator.hpp"
#include "text/texts.hpp"

namespace vex {
namespace {

const char* const kEventFile = "EVENT.DAT";

const Text& statusText(EventKind kind, bool printer) {
    // Rows are picked by the value of EventKind, so they must stay in its order. File texts are
    // all 16 characters and printer texts 22, which keeps the columns aligned.
    static const Text texts[5][2] = {
        {" Status: *ALARM ", "Status: ALARM STATE   "},
        {" Status: *ACK** ", "Status: ACKNOWLEDGED  "},
        {" Status: RETURN ", "Status: RETURN NORMAL "},
        {" Status: *FAULT ", "Status: LINE FAULT    "},
        {" Status: RESTORE", "Status: LINE RESTORED "},
    };
    return texts[static_cast<int>(kind)][printer ? 1 : 0];
}

}  // namespace

Text recordLine(const Text& legend, EventKind kind, bool printer, const Text& date, const Text& time) {
    return padRight(legend.substr(0, kLegendLength), 21) + statusText(kind, printer) + "on " + date + " at " + time;
}

Text fileRecordLine(const Text& legend, EventKind kind, const DateTime& when) {
    return recordLine(legend, kind, false, dateText(when), timeText(when));
}

int appendEventDat(Files& files, const Text& line, int& openResult) {
    return files.appendLine(kEventFile, line, openResult);
}

void mendEventDat(Files& files) {
    // An empty legend will do, as it is padded to 21 anyway; the 2 is for CR LF.
    static const size_t lineBytes = fileRecordLine("", EventKind::alarm, DateTime{}).size() + 2;
    files.cutTornLine(kEventFile, lineBytes);
}

}  // namespace vex
