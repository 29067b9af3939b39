#pragma once
// The equilateral triangle kaleidoscope (codes 10 and 11): a triangle with a
// horizontal base and its apex up, reflected across its three edges. Split,
// the working cell is one and a half sides wide and holds half of the next
// triangle as well, so the view can tile it on the triangle lattice.
#include "shapes/kaleido/QuoTableFill.h"
#include "shapes/kaleido/TQuoObj.h"

#include "platform/CheckedMath.h"

#include <cmath>

class QuoEquiTri : public TQuoObj {
  public:
    QuoEquiTri(TEngine* engine, TEffView* view);

    void Layout() override;
    void Randomize() override;
    void DrawOverlay(BrvImgUt::DibPainter& w) override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;

    // sin 60 degrees as every size rule of the triangle takes it.
    static float Sin60() { return float(std::sin(1.0471975803375244)); }
    // The triangle height of a side.
    static int HeightOf(int side) { return TruncToInt(Sin60() * float(side) + 0.5f); }

    // Folds a sample of the (possibly widened) cell into the triangle.
    struct Fold {
        Fold(int side, int height, int splitMode)
            : S(float(side)), H(float(height)), half(float(side / 2)), wide(float(side + side / 2)),
              mode(splitMode) {
            mL = half > 0.0f ? H / half : 100000000.0f;
            mR = side != side / 2 ? H / (S - half) : 100000000.0f;
            c = float(std::cos(-2.094395160675049));
            s = float(std::sin(-2.094395160675049));
        }

        QuoPointF operator()(int col, int row, float dx, float dy) const {
            const float x = float(col) + dx;
            const float y = float(row) + dy;
            const float v = H - y;
            float X = x;
            float Y = y;
            if (x <= half) {
                if (!(x * mL >= v)) ReflectLeft(x, v, X, Y);
            } else if (x <= S) {
                if (!((S - x) * mR > v)) ReflectRight(x, v, X, Y);
            } else if ((x - S) * mL >= v) {
                // Half of the next upright triangle: two reflections, across
                // the inverted triangle's far edge and then the right edge,
                // make a turn of 120 degrees about the bottom-right vertex.
                // Turning about any other point would tear the picture along
                // the line where this region meets the reflected one.
                X = (x - wide) * c - y * s;
                Y = (x - wide) * s + y * c + H;
            } else {
                ReflectRight(x, v, X, Y);
            }
            if (mode == 1) {
                if (X > half) X = 2.0f * half - X;
            } else if (mode >= 2) {
                if (X < half) X = 2.0f * half - X;
            }
            return {X, Y};
        }

        void ReflectLeft(float x, float v, float& X, float& Y) const {
            X = x * c - v * s;
            Y = x * s + v * c + H;
        }
        void ReflectRight(float x, float v, float& X, float& Y) const {
            const float w = S - x;
            X = S - (w * c - v * s);
            Y = w * s + v * c + H;
        }

        float S, H, half, wide;
        float mL = 0.0f, mR = 0.0f, c = 0.0f, s = 0.0f;
        int mode;
    };
};
