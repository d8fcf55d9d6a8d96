#pragma once
// IOSET.DAT: the game port's twelve thresholds (R1 to R12), written by the calibration and read by
// ALARM mode, one decimal number a line.
#include <array>
#include <cstdint>
#include <string>

namespace vex {

class Files;

// R1 to R12 at indices 1 to 12; index 0 unused.
using IoReference = std::array<int16_t, 13>;

// The file's numbers, read leniently: a missing or invalid number reads as 0, Ctrl-Z ends the file,
// anything after a number on its line is ignored.
IoReference parseIoReference(const std::string& bytes);
// The file's text: twelve decimal lines, CR LF.
std::string ioSetText(const IoReference& reference);

// Reads IOSET.DAT into `out`; returns 0, or the DOS result of an open that failed (`out` untouched).
int readIoSetDat(Files& files, IoReference& out);
// Replaces IOSET.DAT whole; returns 0 or the DOS result of the failure.
int writeIoSetDat(Files& files, const IoReference& reference);

}  // namespace vex
