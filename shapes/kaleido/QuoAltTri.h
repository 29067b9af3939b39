#pragma once
// The alternate-angles kaleidoscope (code 50): a rectangle cut by two lines
// from the midpoint of one side to the far corners; the samples in two of
// the triangles are flipped across the rectangle's middle, so kept and
// mirrored triangles alternate. The split mode picks the side.
#include "shapes/kaleido/QuoTableFill.h"
#include "shapes/kaleido/TQuoObj.h"

class QuoAltTri : public TQuoObj {
  public:
    QuoAltTri(TEngine* engine, TEffView* view);

    void Layout() override;
    void Randomize() override;
    void DrawOverlay(BrvImgUt::DibPainter& w) override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;

    struct Fold {
        Fold(int width, int height, int splitMode)
            : W(float(width)), H(float(height)), hw(float(width / 2)), hh(float(height / 2)), mode(splitMode),
              usable(width / 2 != 0 && height / 2 != 0) {
            if (!usable) return;
            switch (mode) {
            case 1:
                u = -hh / W;
                break;
            case 2:
                u = hh / W;
                break;
            case 3:
                u = -H / hw;
                break;
            case 4:
                u = H / hw;
                break;
            default:
                break;
            }
        }

        // A ratio whose divisor is zero takes the substitute.
        static float Ratio(float num, float den, float substitute) {
            return den != 0.0f ? num / den : substitute;
        }

        QuoPointF operator()(int col, int row, float dx, float dy) const {
            float x = float(col) + dx;
            float y = float(row) + dy;
            if (!usable) return {x, y};
            switch (mode) {
            case 1:
                if (y < hh ? u > Ratio(y - hh, x, -999.9f) : Ratio(hh - y, x, -999.9f) > u) y = H - y;
                break;
            case 2:
                if (y < hh ? u > Ratio(y, x, 999.9f) : Ratio(H - y, x, 999.9f) > u) y = H - y;
                break;
            case 3:
                if (x < hw ? u > Ratio(y - H, x, -999.9f) : u > -Ratio(y, x - hw, 999.9f)) x = W - x;
                break;
            case 4:
                if (x < hw ? Ratio(y, x, 999.9f) > u : Ratio(H - y, x - hw, 999.9f) > u) x = W - x;
                break;
            default:
                break;
            }
            return {x, y};
        }

        float W, H, hw, hh;
        int mode;
        // A cell less than two pixels wide or high has no triangles to
        // alternate; its samples stay where they are.
        bool usable;
        float u = 0.0f;
    };
};
