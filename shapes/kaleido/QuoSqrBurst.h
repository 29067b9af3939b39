/*
 * Folds positions of the square cell into a single 22.5-degree sector at the burst's corner. Fold
 * measures a position from that corner, sorts it by slope into one of four sectors, mirrors or
 * turns it into the sector that is kept, and measures back to cell coordinates. The distance from
 * the corner never changes on the way, only the angle does.
 */
#pragma once
// The square burst kaleidoscope (code 60): the picture radiates from one
// corner of a square through mirrors at 22.5-degree steps, so one sector at
// that corner fills the square. The split mode picks the corner and sector.
#include "shapes/kaleido/QuoTableFill.h"
#include "shapes/kaleido/TQuoObj.h"

#include <cmath>

class QuoSqrBurst : public TQuoObj {
  public:
    QuoSqrBurst(TEngine* engine, TEffView* view);

    void Layout() override;
    void Randomize() override;
    void DrawOverlay(BrvImgUt::DibPainter& w) override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;

    // Centre point and rotation pivot: the burst corner's code.
    static int PivotCode(int splitMode);

    struct Fold {
        Fold(int side, int splitMode)
            : S(float(side)), mode(splitMode >= 1 && splitMode <= 3 ? splitMode : 4),
              t(float(std::tan(0.39269909262657166))), c(float(std::cos(0.7853981633974483))),
              s(float(std::sin(0.7853981633974483))) {
            invT = 1.0f / t;
        }

        QuoPointF operator()(int col, int row, float dx, float dy) const {
            const float x = float(col) + dx;
            const float y = float(row) + dy;
            float a, b;
            switch (mode) {
            case 1:
                a = S - x;
                b = S - y;
                break;
            case 2:
                a = x;
                b = S - y;
                break;
            case 3:
                a = x;
                b = y;
                break;
            default:
                a = S - x;
                b = y;
                break;
            }
            // With a at 0 the slope is vertical; the large value exceeds invT (about 2.41), so the
            // point falls into the last sector without a division by zero.
            const float R = a != 0.0f ? b / a : 99999.9f;
            float ra = a;
            float rb = b;
            // Modes 1 and 3 keep the sector from 45 to 67.5 degrees. At side 100 in mode 3, (80,
            // 20) has slope 0.25, below t (0.414), and turns by 45 degrees to about (42.4, 70.7).
            if (mode == 1 || mode == 3) {
                if (R < t) {
                    ra = a * c - b * s;
                    rb = a * s + b * c;
                } else if (R < 1.0f) {
                    ra = b;
                    rb = a;
                } else if (R < invT) {
                    return {x, y};
                } else {
                    ra = b * c - a * s;
                    rb = b * s + a * c;
                }
            } else {
                // Modes 2 and 4 keep 22.5 to 45 degrees, so here the first sector is mirrored and
                // the last one turned. At side 100 in mode 4, (20, 20) gives a = 80, b = 20 and
                // lands at about (29.3, 42.4).
                if (R < t) {
                    ra = a * s + b * c;
                    rb = a * c - b * s;
                } else if (R < 1.0f) {
                    return {x, y};
                } else if (R < invT) {
                    ra = b;
                    rb = a;
                } else {
                    ra = a * c + b * s;
                    rb = b * c - a * s;
                }
            }
            switch (mode) {
            case 1:
                return {S - ra, S - rb};
            case 2:
                return {ra, S - rb};
            case 3:
                return {ra, rb};
            default:
                return {S - ra, rb};
            }
        }

        float S;
        int mode;
        float t, c, s;
        float invT = 0.0f;
    };
};
