#pragma once
// The arithmetic of game-port calibration: from the four measured levels of each timer to the low,
// middle and high thresholds of IOSET.DAT, refusing levels that the thresholds could not separate.
#include <array>
#include <cstdint>
#include <string>

#include "platform/ports/ioset_dat.hpp"

namespace vex::portcal {

// Each timer's four contact combinations, in the order they are measured.
enum Combination { bothOpen, firstClosed, secondClosed, bothClosed };
constexpr const char* kTimerNames[4] = {"X1", "X2", "Y1", "Y2"};
// Adjacent levels this close or closer are refused: each threshold keeps at least 3 counts from
// the levels beside it, against the jitter of a real port.
constexpr int kMinimumGap = 6;

using Levels = std::array<std::array<uint16_t, 4>, 4>;  // [timer][combination], as counted

struct Result {
    bool ok = false;
    IoReference reference{};  // R1 to R12 at 1 to 12
    std::string refusal;                  // which timer and why, when not ok
};

Result computeThresholds(const Levels& levels);
// The middle of a sorted run of reads.
uint16_t median(std::array<uint16_t, 101> reads);

}  // namespace vex::portcal
