/*
 * Folds a cell position into a 15-degree wedge along one edge at the star's corner. CornerFold
 * first brings it into the half-square, a mirror across the 45-degree line halves the remaining
 * angle, and a turn or mirror by 30 degrees finishes. The base class's Build reaches this fold
 * through FillTables.
 */
#pragma once
// The 12-point triangle star (code 77): as the 8-point star, with a
// 15-degree wedge, so the tiled cells form stars of 12 points.
#include "shapes/kaleido/QuoTriStar.h"

#include <cmath>

class QuoTriStar12 : public QuoTriStar {
  public:
    QuoTriStar12(TEngine* engine, TEffView* view);

    void DrawOverlay(BrvImgUt::DibPainter& w) override;

    struct Fold : CornerFold {
        Fold(int side, int splitMode)
            : CornerFold(side, splitMode), t1(float(std::tan(double(float(0.26179938779914941))))),
              t2(float(std::tan(double(float(0.52359877559829882))))),
              c(float(std::cos(double(float(0.52359877559829882))))),
              s(float(std::sin(double(float(0.52359877559829882))))) {
            invT1 = 1.0f / t1;
            invT2 = 1.0f / t2;
        }

        QuoPointF operator()(int col, int row, float dx, float dy) const {
            float x = float(col) + dx;
            float y = float(row) + dy;
            float u, v;
            IntoCorner(x, y, u, v);
            float R = u != 0.0f ? v / u : 99999.9f;
            // Across the 45-degree line through the corner, then a fold by 30.
            if (mode == 1 || mode == 3) {
                if (u == 0.0f || R >= 1.0f) {
                    // Position and corner distances must change together: a point already in the
                    // wedge is returned as x and y, any other is computed from u and v.
                    Swap(x, y);
                    Swap(u, v);
                    R = 1.0f / R;
                }
                if (R < t1) return {x, y};
                // From 15 to 45 degrees, the angle becomes its distance from 30. In mode 3 at side
                // 100, (30, 40) is swapped to (40, 30), has R = 0.75 and ends at about (49.6,
                // 6.0).
                const bool lowBand = R < t2;
                if (mode == 1) {
                    x = N - (u * c + v * s);
                    y = lowBand ? N - (u * s - v * c) : N + (u * s - v * c);
                } else {
                    x = u * c + v * s;
                    y = lowBand ? u * s - v * c : v * c - u * s;
                }
            } else {
                if (u != 0.0f && R < 1.0f) {
                    // In modes 2 and 4 the corner lies on the line x + y = N, so the mirror is
                    // Reflect, not Swap.
                    Reflect(x, y);
                    Swap(u, v);
                    R = R != 0.0f ? 1.0f / R : 999.9f;
                }
                if (R >= invT1) return {x, y};
                // The wedge spans 75 to 90 degrees here: angles below 60 are turned up by 30,
                // those from 60 to 75 mirrored about 75.
                const bool lowBand = R < invT2;
                if (mode == 2) {
                    x = lowBand ? u * c - v * s : v * s - u * c;
                    y = N - (u * s + v * c);
                } else {
                    x = lowBand ? N - (u * c - v * s) : N + (u * c - v * s);
                    y = u * s + v * c;
                }
            }
            return {x, y};
        }

        float t1, t2, c, s;
        float invT1 = 0.0f, invT2 = 0.0f;
    };

  protected:
    void FillTables(const TShapeFrame& frame, int side, int splitMode) override;
};
