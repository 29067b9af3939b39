#pragma once
// The 8-point triangle star (code 70): every point of a square cell folds
// into a 22.5-degree wedge at one corner along one edge; mirrored and turned
// copies of the wedge fill the quarter turn about that corner, so the tiled
// cells form stars of 8 points. The split mode picks corner and edge.
#include "shapes/kaleido/QuoTriStar.h"

#include <cmath>

class QuoTriStar8 : public QuoTriStar {
  public:
    QuoTriStar8(TEngine* engine, TEffView* view);

    void DrawOverlay(BrvImgUt::DibPainter& w) override;

    struct Fold : CornerFold {
        Fold(int side, int splitMode)
            : CornerFold(side, splitMode), t(float(std::tan(double(float(0.39269908169872414))))),
              c(float(std::cos(double(float(0.78539816339744831))))),
              s(float(std::sin(double(float(0.78539816339744831))))) {
            T = 1.0f / t;
        }

        QuoPointF operator()(int col, int row, float dx, float dy) const {
            float x = float(col) + dx;
            float y = float(row) + dy;
            float u, v;
            IntoCorner(x, y, u, v);
            const float R = u != 0.0f ? v / u : 99999.9f;
            const bool lowBand = R < 1.0f;
            switch (mode) {
            case 1:
                if (R < t) break;
                if (R < T) {
                    x = N - (u * c + v * s);
                    y = lowBand ? N - (u * s - v * c) : N + (u * s - v * c);
                } else {
                    Swap(x, y);
                }
                break;
            case 3:
                if (R < t) break;
                if (R < T) {
                    x = u * c + v * s;
                    y = lowBand ? u * s - v * c : v * c - u * s;
                } else {
                    Swap(x, y);
                }
                break;
            case 2:
                if (R < t) {
                    Reflect(x, y);
                } else if (R < T) {
                    x = lowBand ? u * c - v * s : v * s - u * c;
                    y = N - (u * s + v * c);
                }
                break;
            default:
                if (R < t) {
                    Reflect(x, y);
                } else if (R < T) {
                    x = lowBand ? N - (u * c - v * s) : N + (u * c - v * s);
                    y = u * s + v * c;
                }
                break;
            }
            return {x, y};
        }

        float t, c, s;
        float T = 0.0f;
    };

  protected:
    void FillTables(const TShapeFrame& frame, int side, int splitMode) override;
};
