#pragma once
// The right triangle kaleidoscope (codes 20 and 21): the isosceles right
// triangle below and right of a square's anti-diagonal, reflected across
// its hypotenuse and, split, across its axis of symmetry.
#include "shapes/kaleido/QuoTableFill.h"
#include "shapes/kaleido/TQuoObj.h"

class QuoRtTri : public TQuoObj {
  public:
    QuoRtTri(TEngine* engine, TEffView* view);

    void Layout() override;
    void Randomize() override;
    void DrawOverlay(BrvImgUt::DibPainter& w) override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;

    // Folds whole pixels; the samples are the plain offsets about them.
    struct Fold {
        Fold(int side, int splitMode) : S(side), mode(splitMode) {}

        QuoPointF operator()(int col, int row, float dx, float dy) const {
            int X = col;
            int Y = row;
            if (col + row < S) {
                X = S - row;
                Y = S - col;
            }
            if ((mode == 1 && X > Y) || (mode >= 2 && X < Y)) {
                const int t = X;
                X = Y;
                Y = t;
            }
            return {float(X) + dx, float(Y) + dy};
        }

        int S, mode;
    };
};
