#pragma once
// Folding a position back into the scene's sampling range, as a mirror would:
// the float fold that sampling uses (the view's ReflectX / ReflectY) and the
// integer fold that keeps a moved position or offset near the range.
#include "platform/CheckedMath.h"

#include <cstdint>

class ReflectFold {
  public:
    // Folds v into [lo, hi]; `width` is the integer width of the range.
    // A range of width 0 or less, or a NaN, gives lo; huge or infinite values
    // end at an edge of the range.
    static float Fold(float v, float lo, float hi, int width) {
        if (v >= lo && v <= hi) return v;
        if (width <= 0 || v != v) return lo;
        if (v < lo) {
            const float d = lo - v;
            const int k = TruncToInt(d) / width;
            const float r = d - float(std::int64_t(k) * width);
            v = (k & 1) ? hi - r : lo + r;
        } else {
            const float d = v - hi;
            const int k = TruncToInt(d) / width;
            const float r = d - float(std::int64_t(k) * width);
            v = (k & 1) ? lo + r : hi - r;
        }
        if (v < lo) return lo;
        return v < hi ? v : hi;
    }

    // The motion fold of a moved coordinate: only an odd number of whole
    // range widths beyond an edge moves it back; a range of width 0 or less
    // leaves it as it is.
    static std::int64_t FoldMotion(std::int64_t v, std::int64_t low, std::int64_t highInclusive,
                                   std::int64_t highExclusive, std::int64_t width) {
        if (width <= 0) return v;
        if (v < low) {
            const std::int64_t d = low - v;
            const std::int64_t k = d / width;
            if (k & 1) v = k * width + highInclusive - d;
        } else if (v > highInclusive) {
            const std::int64_t d = v - highExclusive;
            const std::int64_t k = d / width;
            if (k & 1) v = low - k * width + d;
        }
        return v;
    }
};
