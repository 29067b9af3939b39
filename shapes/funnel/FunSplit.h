#pragma once
// The split modes of the funnels' parameter block, and the folds that show
// one half of a cell mirrored in the other.
#include "engine/TileAnchor.h"

class FunSplit {
  public:
    // The box, rectangle, ring, oval and diamond funnels fold across one of
    // their centre lines.
    enum Mode : int {
        kNone = 0,
        kRightOntoLeft = 1, // a vertical line; the left half is kept
        kBottomOntoTop = 2, // a horizontal line; the top half is kept
        kLeftOntoRight = 3, // a vertical line; the right half is kept
        kTopOntoBottom = 4, // a horizontal line; the bottom half is kept
    };

    // Modes 1 and 3 cut at the vertical centre line; every other non-zero
    // mode at the horizontal one.
    static bool Vertical(int mode) { return mode == kRightOntoLeft || mode == kLeftOntoRight; }
    // Modes 1 and 2 keep the left or the top half.
    static bool KeepsFirstHalf(int mode) { return mode == kRightOntoLeft || mode == kBottomOntoTop; }

    // The fold of a point (x, y) about the centre (cx, cy); 0 and any mode
    // outside 1..4 leave it.
    static void Fold(int mode, float cx, float cy, float& x, float& y) {
        switch (mode) {
        case kRightOntoLeft:
            if (x > cx) x = 2.0f * cx - x;
            break;
        case kBottomOntoTop:
            if (y > cy) y = 2.0f * cy - y;
            break;
        case kLeftOntoRight:
            if (x < cx) x = 2.0f * cx - x;
            break;
        case kTopOntoBottom:
            if (y < cy) y = 2.0f * cy - y;
            break;
        default:
            break;
        }
    }

    // The tile anchor a split cell's tiling starts from.
    static int AnchorOf(int mode) { return TileAnchor::OfSplitCell(mode); }

    // The triangle funnels have one line to fold across (the equilateral
    // one's axis, the right one's diagonal) and read the modes otherwise:
    // mode 1 keeps the first half (left of the axis, below the diagonal),
    // every mode from 2 up the second; 0 and below do not fold.
    static bool TriangleKeepsFirst(int mode) { return mode == kRightOntoLeft; }
    static bool TriangleKeepsSecond(int mode) { return mode >= kBottomOntoTop; }
};
