/*
 * Builds the falling gauge table of nested outlines and uses it to send a point of an inner level
 * back into the outer band. Add keeps the entries positive and strictly falling, so Map can stop
 * its search at the first entry not above the gauge.
 */
#include "shapes/funnel/FunLevels.h"

bool FunLevels::Add(float entry) {
    if (!Accepts(entry)) return false;
    entries_[count_++] = entry;
    return true;
}

FunLevels FunLevels::Nested(float side, float band, float gaugeScale, float half) {
    FunLevels levels;
    if (!levels.Add(gaugeScale * side)) return levels;
    float summed = band;
    while (levels.count_ < kMaxLevels && summed < half) {
        const float next = side - 2.0f * band;
        if (!(next > 0.0f)) break;
        const float nextBand = band * next / side;
        if (!levels.Add(gaugeScale * next)) break;
        summed += nextBand;
        side = next;
        band = nextBand;
    }
    return levels;
}

bool FunLevels::Map(float g, float& mapped) const {
    if (count_ < 2 || !(g < entries_[0])) return false;
    int n = 0;
    while (n + 1 < count_ && entries_[n + 1] > g)
        ++n;
    if (n == 0) return false;
    // With entries 50, 40, 32 and g = 38, n is 1, t is (40 - 38) / 8 = 0.25 and mapped is 42.5.
    // Reversing t on odd levels makes neighbouring levels meet without a jump.
    const float outer = entries_[n];
    const float inner = n + 1 < count_ ? entries_[n + 1] : 0.0f;
    const float depth = outer - inner;
    float t = 0.0f;
    if (depth > 0.0f) t = (n % 2 == 0 ? g - inner : outer - g) / depth;
    mapped = entries_[1] + t * (entries_[0] - entries_[1]);
    return true;
}
