#include "recorder/event_recorder.hpp"

#include <string_view>

#include "state/annunciator.hpp"
#include "state/run_switches.hpp"
#include "platform/files/io_codes.hpp"
#include "recorder/event_dat.hpp"
#include "recorder/log_record.hpp"
#include "sound/effects.hpp"
#include "sound/music.hpp"
#include "sound/speech.hpp"
#include "text/io_status.hpp"
#include "text/texts.hpp"

namespace vex {
namespace {

constexpr std::string_view kHeaderBanner =
    " The V.E.X.  Eight Point Alarm Annunciator  Ver 1.1   (C) The V.E.X. Makers ";
// Matches the header's other full lines: 29 stars, the 16-character title and 31 stars also make
// 76, as does the row of dashes.
static_assert(kHeaderBanner.size() == 76);

// Changes the console's current colours, which stay in force for the write calls that follow.
void blinkingWhiteOnRed(Annunciator& a) {
    a.screen.textColor(143);
    a.screen.textBackground(red);
}

void keyLetterFailed(Annunciator& a, int x, char letter) { a.screen.writeIn(x, 1, Text(1, letter), 142, red); }

// Both notes are 16 characters and go to the same place, so the later one fully covers the
// earlier.
constexpr const char* kPrinterFailed = " PRINTER ERROR! ";
constexpr const char* kFileFailed = "  DISK ERROR    ";

void speakError(Annunciator& a, const char* what) {
    if (a.settings.voiceOn != 1) return;
    speak(a.sound, what);
    a.clock.delay(20);
    speak(a.sound, "EH-R-oh-R");
}

// EVENT.DAT could not take a record (its open, write or flush failed with `code`): the failure
// is shown, sounded and said, and file recording goes off until F.
void fileRecordFailed(Annunciator& a, int code) {
    errorTune(a.sound);
    showIoStatus(a.screen, static_cast<int16_t>(code));
    blinkingWhiteOnRed(a);
    buzzCue(a.sound);
    a.screen.gotoXY(63, 23);
    a.screen.write(kFileFailed);
    keyLetterFailed(a, 51, 'F');
    speakError(a, "D-IH-S-K");
    if (a.settings.fileRecording == 1) a.settings.fileRecording = 0;
    recomputeRecorderMode(a);
}

// The recorder mode names the destinations: a pair of switches that matches none of its rows
// (a SETUP.DAT value other than 0 or 1) leaves it at what it was, and nothing else decides.
bool printerOn(const Annunciator& a) { return a.recorderMode == 1 || a.recorderMode == 3; }
bool fileOn(const Annunciator& a) { return a.recorderMode == 1 || a.recorderMode == 2; }

// One record of a point (point 1 to 8) or of a channel's line (channel 'A' or 'B'), on every
// recording that is on; a failure is handled alike for both.
void record(Annunciator& a, EventKind kind, const Text& legend, int point, char channel) {
    DateTime when = a.clock.now();
    Text date = dateText(when), time = timeText(when);
    const int offset = recordUtcOffset(when);
    uint8_t channelWritten = 0;
    uint8_t& written = point >= 1 && point <= 8 ? a.point(point).recordWritten : channelWritten;
    if (!(written & recordToSite)) publishRecord(a, kind, point, channel, legend, when, offset);
    written |= recordToSite;
    Settings& s = a.settings;
    if (printerOn(a) && !(written & recordToPrinter)) {
        DateTime fresh = a.clock.now();
        int result = a.pf.printer->writeLine(recordLine(legend, kind, true, dateText(fresh), timeText(fresh)));
        written |= recordToPrinter;
        if (result != 0) {
            errorTune(a.sound);
            showIoStatus(a.screen, static_cast<int16_t>(result));
            blinkingWhiteOnRed(a);
            a.screen.gotoXY(63, 23);
            a.screen.write(kPrinterFailed);
            buzzCue(a.sound);
            keyLetterFailed(a, 34, 'P');
            speakError(a, "P-R-IH-N-T-R");
            if (s.printerRecording == 1) s.printerRecording = 0;
            recomputeRecorderMode(a);
        }
    }
    if (fileOn(a) && !(written & recordToFile)) {
        int openResult = 0;
        // The line goes out in one write and is on the disk before this returns; a failed write or
        // close is reported like a failed open, so no event is lost unseen.
        int result = appendEventDat(*a.pf.files, recordLine(legend, kind, false, date, time), openResult);
        written |= recordToFile;
        if (result != 0) fileRecordFailed(a, openResult != 0 ? openResult : io::diskWriteError);
    }
    written = 0;  // whole: the next record of the point starts afresh
}

}  // namespace

const Text* printerHeaderLines() {
    // Static, so the returned pointer stays valid for the whole run. There must be kHeaderLines
    // entries, since printHeader loops by that count.
    static const Text lines[kHeaderLines] = {
        "", "", Text(kHeaderBanner), "", "", "",
        Text(29, '*') + " EVENT RECORDER " + Text(31, '*'), "", "", Text(76, '-'), "",
    };
    return lines;
}

void printHeader(Annunciator& a) {
    const Text* lines = printerHeaderLines();
    int result = a.pf.printer->writeLine(lines[0]);
    if (result == 0) {
        for (int i = 1; i < kHeaderLines; ++i) a.pf.printer->writeLine(lines[i]);
        return;
    }
    errorTune(a.sound);
    showIoStatus(a.screen, static_cast<int16_t>(result));
    a.printerReady = false;
    buzzCue(a.sound);
    speakError(a, "P-R-IH-N-T-R");
    a.screen.gotoXY(63, 23);
    a.screen.write(kPrinterFailed);
    if (a.settings.printerRecording == 1) a.settings.printerRecording = 0;
    recomputeRecorderMode(a);
}

bool failureNoteShown(const Annunciator& a) {
    return a.printerModeOff || (a.printerKeyEnabled && a.settings.printerRecording == 0) ||
           (a.fileKeyEnabled && a.settings.fileRecording == 0);
}

void noteRecordFlush(Annunciator& a) {
    const int code = a.pf.files->takeFlushFailure();
    if (code != 0 && a.settings.fileRecording == 1) fileRecordFailed(a, code);
}

void showFailedRecordings(Annunciator& a) {
    if (a.printerModeOff) a.screen.writeIn(63, 23, "Printer Mode OFF", lightRed, red);
    // A key that is enabled with its recording off means a failure switched it off during the run.
    if (a.printerKeyEnabled && a.settings.printerRecording == 0) {
        a.screen.writeIn(63, 23, kPrinterFailed, 143, red);
        keyLetterFailed(a, 34, 'P');
    }
    if (a.fileKeyEnabled && a.settings.fileRecording == 0) {
        a.screen.writeIn(63, 23, kFileFailed, 143, red);
        keyLetterFailed(a, 51, 'F');
    }
}

void mendEventLog(Annunciator& a) { mendEventDat(*a.pf.files); }

std::vector<std::string> writeOwedRecords(Annunciator& a) {
    std::vector<std::string> failures;
    struct Owed {
        int16_t state;
        EventKind kind;
        int16_t next;
        const char* name;
    };
    static constexpr Owed kOwed[] = {
        {recordAlarmDue, EventKind::alarm, recordAlarmed, "ALARM"},
        {recordAckDue, EventKind::acknowledged, recordAcked, "ACKNOWLEDGED"},
        {recordReturnDue, EventKind::returned, recordNone, "RETURN"},
    };
    for (int i = 1; i <= 8; ++i) {
        AlarmPoint& p = a.point(i);
        for (const Owed& o : kOwed) {
            if (p.recordState != o.state) continue;
            a.currentPoint = p.position;
            a.currentLegend = p.legend;
            const DateTime when = a.clock.now();
            const int offset = recordUtcOffset(when);
            if (!(p.recordWritten & recordToSite)) publishRecord(a, o.kind, i, 0, p.legend, when, offset);
            const std::string what = std::string("the ") + o.name + " record of point " + std::to_string(i);
            if (printerOn(a) && !(p.recordWritten & recordToPrinter) &&
                a.pf.printer->writeLine(recordLine(p.legend, o.kind, true, dateText(when), timeText(when))) != 0)
                failures.push_back(what + " could not be printed");
            int openResult = 0;
            if (fileOn(a) && !(p.recordWritten & recordToFile) &&
                appendEventDat(*a.pf.files, recordLine(p.legend, o.kind, false, dateText(when), timeText(when)),
                               openResult) != 0)
                failures.push_back(what + " could not be written to EVENT.DAT");
            p.recordState = o.next;
            p.recordWritten = 0;
            break;
        }
    }
    return failures;
}

void recordAlarm(Annunciator& a, int point, const Text& legend) { record(a, EventKind::alarm, legend, point, 0); }
void recordAcknowledged(Annunciator& a, int point, const Text& legend) {
    record(a, EventKind::acknowledged, legend, point, 0);
}
void recordReturn(Annunciator& a, int point, const Text& legend) { record(a, EventKind::returned, legend, point, 0); }

// Any channel other than 'A' gets the legend of B.
Text lineFaultLegend(char channel) { return channel == 'A' ? "CHANNEL A PTS 1-4" : "CHANNEL B PTS 5-8"; }

void recordLineFault(Annunciator& a, char channel, bool restored) {
    // Point 0 with a channel letter marks a record of a line rather than of a point.
    record(a, restored ? EventKind::restore : EventKind::fault, lineFaultLegend(channel), 0, channel);
}

}  // namespace vex
