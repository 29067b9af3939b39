#pragma once
// The anchor codes of an effect record: its centre point (the point of the
// tile put at the centre of the effect area) and its rotation pivot (the
// point the tables turn about) are both one of these codes, stored as a
// byte in records and library items. Positions are on plane 0, x to the
// right and y down; width and height are the plane's, tileWidth the tile's.
struct TileAnchor {
    enum Code : int {
        kBottomRight = 0, // where the four planes of a split tile meet
        kTopLeft = 1,
        kBottomLeft = 2,
        kTopRight = 3,
        kCentre = 4,
        kLeftMiddle = 5,
        kTopMiddle = 6,
        kRightMiddle = 7,
        kBottomMiddle = 8,
        kTileSixth = 9, // a sixth of the tile's width along its top edge
    };
    static constexpr int kLastCode = kTileSixth;

    static constexpr bool Known(int code) { return code >= 0 && code <= kLastCode; }

    // Where the tiling of a cell folded across one of its centre lines
    // starts (the split modes of the diamond kaleidoscope and the square
    // funnels): the middle of the bottom edge for the folds across the
    // vertical line (modes 1 and 3), of the right edge for those across the
    // horizontal one (2 and 4), and the corner where the planes meet for a
    // cell not folded.
    static constexpr Code OfSplitCell(int splitMode) {
        if (splitMode == 1 || splitMode == 3) return kBottomMiddle;
        if (splitMode == 2 || splitMode == 4) return kRightMiddle;
        return kBottomRight;
    }

    // The point of a known code. Halves and the sixth are taken in T: integer
    // halves toward zero for the centre point, float halves for the pivot.
    template <class T> static void PointOf(Code code, T width, T height, T tileWidth, T& x, T& y) {
        const T zero = T(0);
        switch (code) {
        case kBottomRight:
            x = width, y = height;
            break;
        case kTopLeft:
            x = zero, y = zero;
            break;
        case kBottomLeft:
            x = zero, y = height;
            break;
        case kTopRight:
            x = width, y = zero;
            break;
        case kCentre:
            x = width / T(2), y = height / T(2);
            break;
        case kLeftMiddle:
            x = zero, y = height / T(2);
            break;
        case kTopMiddle:
            x = width / T(2), y = zero;
            break;
        case kRightMiddle:
            x = width, y = height / T(2);
            break;
        case kBottomMiddle:
            x = width / T(2), y = height;
            break;
        case kTileSixth:
            x = tileWidth / T(6), y = zero;
            break;
        }
    }
};
