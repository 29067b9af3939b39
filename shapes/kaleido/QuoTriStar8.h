#pragma once
// The 8-point triangle star (code 70): every point of a square cell folds
// into a 22.5-degree wedge at one corner along one edge; mirrored and turned
// copies of the wedge fill the quarter turn about that corner, so the tiled
// cells form stars of 8 points. The split mode picks corner and edge.
#include "shapes/kaleido/QuoTableFill.h"
#include "shapes/kaleido/TQuoObj.h"

#include <cmath>

class QuoTriStar8 : public TQuoObj {
  public:
    QuoTriStar8(TEngine* engine, TEffView* view);

    void Layout() override;
    void Randomize() override;
    void DrawOverlay(BrvImgUt::DibPainter& w) override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;

    // Lattice letter, centre point and rotation pivot of a split mode; shared
    // with the 12-point star.
    static char LetterOf(int splitMode);
    static int PivotCode(int splitMode);

    // The construction lines of both stars: the half-square in yellow, the
    // wedge's second side in red and the other sector lines in green, each
    // from its point at distance t along the diagonal opposite the corner.
    static void DrawStarLines(BrvImgUt::DibPainter& w, int x0, int y0, int side, int splitMode, int redT,
                              const int* greenT, int greenCount);

    // The split mode as the folds see it: 0 and unknown values fold as 4.
    static int FoldMode(int splitMode) { return splitMode >= 1 && splitMode <= 3 ? splitMode : 4; }

    struct Fold {
        Fold(int side, int splitMode)
            : N(float(side)), mode(FoldMode(splitMode)),
              t(float(std::tan(double(float(0.39269908169872414))))),
              c(float(std::cos(double(float(0.78539816339744831))))),
              s(float(std::sin(double(float(0.78539816339744831))))) {
            T = 1.0f / t;
        }

        QuoPointF operator()(int col, int row, float dx, float dy) const {
            float x = float(col) + dx;
            float y = float(row) + dy;
            float u, v;
            switch (mode) {
            case 1:
                if (N - y > x) Reflect(x, y);
                u = N - x;
                v = N - y;
                break;
            case 2:
                if (x > y) Swap(x, y);
                u = x;
                v = N - y;
                break;
            case 3:
                if (x >= N - y) Reflect(x, y);
                u = x;
                v = y;
                break;
            default:
                if (y > x) Swap(x, y);
                u = N - x;
                v = y;
                break;
            }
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

        // Across the anti-diagonal x + y = N.
        void Reflect(float& x, float& y) const {
            const float nx = N - y;
            y = N - x;
            x = nx;
        }
        static void Swap(float& x, float& y) {
            const float t0 = x;
            x = y;
            y = t0;
        }

        float N;
        int mode;
        float t, c, s;
        float T = 0.0f;
    };
};
