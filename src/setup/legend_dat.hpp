#pragma once
// LEGEND.DAT: the eight point legends, one line each (18 characters at most), replaced whole.
#include <array>

#include "platform/cp437.hpp"

namespace vex {

class Files;

using Legends = std::array<Text, 9>;  // 1 to 8; 0 unused

// The file's text for eight legends: one line each, CR LF.
Text legendFileText(const Legends& legends);
// Reads the eight legends, each line cut to a legend's length; returns 0, or the DOS result of an
// open that failed (`legends` untouched).
int readLegendDat(Files& files, Legends& legends);
// Whether LEGEND.DAT could be replaced, asked before anything is typed: 0 or the DOS result.
int checkLegendDatWritable(Files& files);
// Replaces LEGEND.DAT whole (the old file stays until the new one is complete): 0 or the DOS result.
int writeLegendDat(Files& files, const Legends& legends);

}  // namespace vex
