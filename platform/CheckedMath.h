#pragma once
// The one checked path from floating point to integers. Positions and sizes
// computed from stored records or pictures can be huge or not finite; a plain
// cast of such a value is undefined, so every conversion that may see one
// goes through here.
#include <cmath>
#include <cstdint>
#include <limits>

// Truncates toward zero. NaN gives `fallback`; values beyond the int range
// give the nearest end of the range.
inline int TruncToInt(double value, int fallback = 0) {
    if (std::isnan(value)) return fallback;
    if (value >= 2147483647.0) return std::numeric_limits<int>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// True when width x height x bytesPerPixel is positive and at most maxBytes,
// computed without overflow.
inline bool SizeFits(std::int64_t width, std::int64_t height, std::int64_t bytesPerPixel,
                     std::int64_t maxBytes) {
    if (width < 1 || height < 1 || bytesPerPixel < 1) return false;
    if (width > maxBytes || height > maxBytes) return false;
    const std::int64_t pixels = width * height;
    if (pixels > maxBytes) return false;
    return pixels * bytesPerPixel <= maxBytes;
}
