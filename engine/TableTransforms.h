#pragma once
// Transforms of the mapping tables between renders: the free rotation about
// a pivot and the quarter turn. Both write into a second set of tables and
// leave the input untouched.
#include "engine/MappingTables.h"

class TableTransforms {
  public:
    // The rotation pivot (in table coordinates) for a pivot code (TileAnchor); W, H are the
    // unzoomed plane size, tileWidth the unzoomed tile width.
    static void RotationPivot(int code, int width, int height, int tileWidth, float& cx, float& cy);

    // out := base rotated by the angle whose sine and cosine are given, about
    // (cx, cy); sub-sample pairs are rotated with their points. `out` must
    // already hold tables of base's size and sub-table count.
    static bool Rotate(const MappingTables& base, MappingTables& out, float cx, float cy, float sine,
                       float cosine);

    // out := base turned a quarter: a W x H table becomes H x W. With
    // `mirror` the values turn as (x, y) -> (H - 1 - y, x) and the pairs as
    // (dx, dy) -> (-dy, dx); without it both swap their axes (the lattice of
    // equilateral cells at 0 and 2 turns). `out` must already hold tables of
    // H x W with base's sub-table count.
    static bool QuarterTurn(const MappingTables& base, MappingTables& out, bool mirror);
};
