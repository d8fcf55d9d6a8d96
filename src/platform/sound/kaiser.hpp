#pragma once
// The modified Bessel function I0, for the Kaiser windows of the sound's resampling filters.

namespace vex {

inline double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

}  // namespace vex
