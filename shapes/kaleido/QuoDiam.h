#pragma once
// The diamond kaleidoscope (codes 40 and 44): the diamond whose vertices are
// the midpoints of a square cell's sides; the four corners of the square
// reflect it across its nearest edge, and split, one half of the diamond is
// mirrored onto the other.
#include "shapes/kaleido/QuoTableFill.h"
#include "shapes/kaleido/TQuoObj.h"

class QuoDiam : public TQuoObj {
  public:
    QuoDiam(TEngine* engine, TEffView* view);

    void Layout() override;
    void Randomize() override;
    void DrawOverlay(BrvImgUt::DibPainter& w) override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;

    // Centre point and rotation pivot code of a split mode.
    static int PivotCode(int splitMode);

    // Folds whole pixels; the samples are the plain offsets about them.
    struct Fold {
        Fold(int side, int splitMode) : S(side), h(side / 2), mode(splitMode) {}

        QuoPointF operator()(int c, int r, float dx, float dy) const {
            int X = c;
            int Y = r;
            int quadrant;
            if (r <= h) {
                if (c <= h) {
                    quadrant = 1;
                    if (!(c >= h - r)) Set(h - r, h - c, X, Y);
                } else {
                    quadrant = 2;
                    if (!(S - c > h - r)) Set(S + r - h, c - h, X, Y);
                }
            } else if (c > h) {
                quadrant = 3;
                if (!(c - h < S - r)) Set(S + h - r, S + h - c, X, Y);
            } else {
                quadrant = 4;
                if (!(c >= r - h)) Set(r - h, S + c - h, X, Y);
            }
            switch (mode) {
            case 1:
                if (quadrant == 2 || quadrant == 3) X = 2 * h - X;
                break;
            case 3:
                if (quadrant == 1 || quadrant == 4) X = 2 * h - X;
                break;
            case 2:
                if (quadrant == 3 || quadrant == 4) Y = 2 * h - Y;
                break;
            case 4:
                if (quadrant == 1 || quadrant == 2) Y = 2 * h - Y;
                break;
            default:
                break;
            }
            return {float(X) + dx, float(Y) + dy};
        }

        static void Set(int x, int y, int& X, int& Y) {
            X = x;
            Y = y;
        }

        int S, h, mode;
    };
};
