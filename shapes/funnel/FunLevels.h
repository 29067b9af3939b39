#pragma once
// The level table of a funnel Build: entry k is the gauge of level k's outer
// edge (level 0 the outer band), at most kMaxLevels entries, each smaller than the
// one before. A point of gauge g inside level n >= 1 is carried into the
// outer band at the same relative depth on even levels and at the mirrored
// depth on odd ones.
#include <array>

class FunLevels {
  public:
    // The one limit of every funnel's levels, its mappings' tables and its
    // overlay's nested outlines.
    static constexpr int kMaxLevels = 44;

    int Count() const { return count_; }
    float Entry(int k) const { return entries_[k]; }
    // Adds an entry when there is room and it is positive and smaller than
    // the last one; false otherwise.
    bool Add(float entry);
    bool Accepts(float entry) const {
        return count_ < kMaxLevels && entry > 0.0f && (count_ == 0 || entry < entries_[count_ - 1]);
    }

    // The nested squares, circles, diamonds and triangles: a level of size s
    // and band b gives the next with s' = s - 2b and b' = b s' / s, its entry
    // being gaugeScale x s'. Levels are added while the bands summed so far
    // stay below half.
    static FunLevels Nested(float side, float band, float gaugeScale, float half);

    // The new gauge of a point of gauge g, or false when the point stays
    // where it is (the outer band, or outside the shape).
    bool Map(float g, float& mapped) const;

  private:
    std::array<float, kMaxLevels> entries_{};
    int count_ = 0;
};
