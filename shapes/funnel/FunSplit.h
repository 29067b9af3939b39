#pragma once
// The split folds of the box, rectangle, ring and oval funnels: one half of
// the cell, across a centre line, shows the other half mirrored.
class FunSplit {
  public:
    // 1: right onto left, 2: bottom onto top, 3: left onto right, 4: top onto
    // bottom; 0 and anything else: no fold.
    static void Fold(int mode, float cx, float cy, float& x, float& y) {
        switch (mode) {
        case 1:
            if (x > cx) x = 2.0f * cx - x;
            break;
        case 2:
            if (y > cy) y = 2.0f * cy - y;
            break;
        case 3:
            if (x < cx) x = 2.0f * cx - x;
            break;
        case 4:
            if (y < cy) y = 2.0f * cy - y;
            break;
        default:
            break;
        }
    }
    // The tile anchor a split cell's tiling starts from: 8 for the vertical
    // splits, 7 for the horizontal ones, 0 unsplit.
    static int TileAnchor(int mode) {
        if (mode == 1 || mode == 3) return 8;
        if (mode == 2 || mode == 4) return 7;
        return 0;
    }
};
