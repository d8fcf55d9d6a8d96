/*
 * Turns the eight point legends into LEGEND.DAT's text and back, handing the file layer's result
 * codes straight to the caller.
 */
#include "setup/legend_dat.hpp"

#include "platform/files/files.hpp"
#include "state/annunciator.hpp"

namespace vex {
namespace {

const char* const kLegendFile = "LEGEND.DAT";

}  // namespace

Text legendFileText(const Legends& legends) {
    Text out;
    for (int i = 1; i <= 8; ++i) out += legends[static_cast<size_t>(i)] + "\r\n";
    return out;
}

int readLegendDat(Files& files, Legends& legends) {
    TextReader r = files.openRead(kLegendFile);
    if (r.result != 0) return r.result;
    for (int i = 1; i <= 8; ++i) {
        legends[static_cast<size_t>(i)] = r.readLine(kLegendLength);
        // Moves past the rest of a line longer than 18 characters, so its tail is not read as the
        // next legend.
        r.skipLine();
    }
    return 0;
}

int checkLegendDatWritable(Files& files) { return files.writeCheck(kLegendFile); }

int writeLegendDat(Files& files, const Legends& legends) { return files.writeWhole(kLegendFile, legendFileText(legends)); }

}  // namespace vex
