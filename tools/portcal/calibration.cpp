/*
 * Turns measured levels into thresholds by taking the midpoint of each neighbouring pair, once the
 * levels have passed the checks. Each timer is checked alone first, for range, then order, then
 * spacing, and the sums of timer pairs come last. The first failure ends the work with a message
 * naming the place, so the reference may be used only when ok is true.
 */
#include "calibration.hpp"

#include <algorithm>

#include "platform/ports/game_port.hpp"

namespace vex::portcal {
namespace {

const char* const kCombinationNames[4] = {"both open", "first closed", "second closed", "both closed"};

}  // namespace

Result computeThresholds(const Levels& levels) {
    Result r;
    for (size_t t = 0; t < 4; ++t) {
        const auto& l = levels[t];
        const std::string timer = std::string("timer ") + kTimerNames[t] + " (points " + std::to_string(2 * t + 1) +
                                  " and " + std::to_string(2 * t + 2) + "): ";
        for (size_t c = 0; c < 4; ++c) {
            // ALARM compares counts as signed 16-bit values: 32768 and above would read as negative.
            if (l[c] >= kDeadTimer) {
                r.refusal = timer + kCombinationNames[c] + " never dropped; check for a broken wire";
                return r;
            }
            // Tested after the dead timer, whose count is higher still, so that a broken wire gets
            // its own message.
            if (l[c] > 32767) {
                r.refusal = timer + kCombinationNames[c] + " counted " + std::to_string(l[c]) +
                            ", too high for the thresholds";
                return r;
            }
        }
        for (size_t c = 1; c < 4; ++c) {
            const int gap = int{l[c]} - int{l[c - 1]};
            // Comes before the spacing test, which a falling pair would fail too: 125 then 75
            // gives -50 and is reported as a wrong order.
            if (gap <= 0) {
                r.refusal = timer + kCombinationNames[c] + " (" + std::to_string(l[c]) + ") is not above " +
                            kCombinationNames[c - 1] + " (" + std::to_string(l[c - 1]) +
                            "); the levels must rise in this order";
                return r;
            }
            if (gap < kMinimumGap) {
                r.refusal = timer + kCombinationNames[c - 1] + " (" + std::to_string(l[c - 1]) + ") and " +
                            kCombinationNames[c] + " (" + std::to_string(l[c]) + ") are too close to tell apart";
                return r;
            }
        }
        // Timer 2 fills entries 7 to 9. Levels 40 and 46 give 43, three counts from each; both are
        // at most 32767 here, so the midpoint fits int16_t.
        for (size_t k = 0; k < 3; ++k)
            r.reference[3 * t + 1 + k] = static_cast<int16_t>((int{l[k]} + int{l[k + 1]}) / 2);
    }
    // A channel whose two timers add up to 400 or more is never decided, and reads as a line error.
    for (size_t ch = 0; ch < 2; ++ch) {
        // The levels rise, so both contacts closed is the largest sum the channel can reach.
        const int sum = int{levels[2 * ch][bothClosed]} + int{levels[2 * ch + 1][bothClosed]};
        if (sum >= 400) {
            r.refusal = std::string("channel ") + (ch == 0 ? "A" : "B") + " (timers " + kTimerNames[2 * ch] + " and " +
                        kTimerNames[2 * ch + 1] + "): with every contact closed the counts add up to " +
                        std::to_string(sum) + "; ALARM needs less than 400";
            // All twelve thresholds are filled in by now, so they are zeroed to keep a refused
            // channel from carrying usable values.
            r.reference = {};
            return r;
        }
    }
    r.ok = true;
    return r;
}

uint16_t median(std::array<uint16_t, 101> reads) {
    // Puts the 51st smallest read at index 50 without a full sort. It reorders the array, which is
    // why the reads are taken by value.
    std::nth_element(reads.begin(), reads.begin() + 50, reads.end());
    return reads[50];
}

}  // namespace vex::portcal
