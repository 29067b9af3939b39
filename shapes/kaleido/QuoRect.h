#pragma once
// The rectangle kaleidoscope (codes 30 and 33): the four mirrored planes of
// the tile repeat the rectangle; split, one half is mirrored onto the other
// about the middle pixel column or row.
#include "shapes/kaleido/QuoTableFill.h"
#include "shapes/kaleido/TQuoObj.h"

class QuoRect : public TQuoObj {
  public:
    QuoRect(TEngine* engine, TEffView* view);

    void Layout() override;
    void Randomize() override;
    void DrawOverlay(BrvImgUt::DibPainter& w) override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;

    // Mirrors whole pixels; the samples are the plain offsets about them.
    struct Fold {
        Fold(int width, int height, int splitMode) : hw(width / 2), hh(height / 2), mode(splitMode) {}

        QuoPointF operator()(int col, int row, float dx, float dy) const {
            int X = col;
            int Y = row;
            switch (mode) {
            case 1:
                if (X > hw) X = 2 * hw - X;
                break;
            case 3:
                if (X < hw) X = 2 * hw - X;
                break;
            case 2:
                if (Y > hh) Y = 2 * hh - Y;
                break;
            case 4:
                if (Y < hh) Y = 2 * hh - Y;
                break;
            default:
                break;
            }
            return {float(X) + dx, float(Y) + dy};
        }

        int hw, hh, mode;
    };
};
