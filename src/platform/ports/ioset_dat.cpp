/*
 * Converts twelve numbers between an array and a text file, one a line. Reading takes the file's
 * raw bytes through parseIoReference, which reports no errors; writing formats the whole text
 * first and hands it over in one call.
 */
#include "platform/ports/ioset_dat.hpp"

#include "platform/files/files.hpp"

namespace vex {
namespace {

bool blankOrControl(unsigned char c) { return c <= 32 || c == 127; }  // DEL is a control character too

const char* const kIoSetFile = "IOSET.DAT";

}  // namespace

IoReference parseIoReference(const std::string& bytes) {
    IoReference r{};
    // Without a Ctrl-Z, find gives npos and substr keeps everything.
    const std::string data = bytes.substr(0, bytes.find('\x1a'));
    size_t pos = 0;
    // Blank lines are skipped, not counted as zeros: "5 x", an empty line, then "7" give r[1] = 5,
    // r[2] = 7 and 0 for the rest.
    for (int k = 1; k <= 12; ++k) {
        while (pos < data.size() && blankOrControl(static_cast<unsigned char>(data[pos]))) ++pos;
        size_t start = pos;
        while (pos < data.size() && !blankOrControl(static_cast<unsigned char>(data[pos]))) ++pos;
        int16_t v = 0;
        r[static_cast<size_t>(k)] = pos > start && parseInt16(data.substr(start, pos - start), v) ? v : 0;
        // The rest of the line, with its CR and a following LF (a lone LF ends a line as well).
        while (pos < data.size() && data[pos] != '\r' && data[pos] != '\n') ++pos;
        if (pos < data.size() && data[pos] == '\r') ++pos;
        if (pos < data.size() && data[pos] == '\n') ++pos;
    }
    return r;
}

std::string ioSetText(const IoReference& reference) {
    std::string out;
    for (size_t k = 1; k <= 12; ++k) out += std::to_string(reference[k]) + "\r\n";
    return out;
}

int readIoSetDat(Files& files, IoReference& out) {
    TextReader file = files.openRead(kIoSetFile);
    if (file.result != 0) return file.result;
    out = parseIoReference(file.raw());
    return 0;
}

int writeIoSetDat(Files& files, const IoReference& reference) { return files.writeWhole(kIoSetFile, ioSetText(reference)); }

}  // namespace vex
