#pragma once
// The square pie (code 80): the cell is cut into equal wedges around its
// centre; the first wedge, from the start angle counterclockwise by the
// wedge angle, carries the picture, odd wedges mirror it and even wedges
// turn it, so each pair of wedges is one petal. The diamond pie shares
// everything but its outline and a first fold into the inscribed diamond.
#include "shapes/kaleido/QuoTableFill.h"
#include "shapes/kaleido/TQuoObj.h"

#include "platform/CheckedMath.h"

#include <QString>

#include <cmath>

class QuoSqrPie : public TQuoObj {
  public:
    QuoSqrPie(TEngine* engine, TEffView* view);

    void Layout() override;
    void Randomize() override;
    void DrawOverlay(BrvImgUt::DibPainter& w) override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;

    static constexpr int kMaxPetals = 54;
    // 15 degrees: the wedge of the default geometry, and the one a stored
    // wedge angle that is not a positive number is replaced by.
    static constexpr float kDefaultWedge = 0.2617994f;
    static constexpr float kMaxWedge = 1.0471976f;

    // A usable wedge angle: not finite or not positive gives the default.
    static float SaneWedge(float wedge) {
        return std::isfinite(wedge) && wedge > 0.0f ? wedge : kDefaultWedge;
    }
    static int PetalsOf(float wedge);

    int PetalCount() const { return petalCount; }
    int Radius() const { return radius; }
    const TPoint& FirstSideEnd() const { return firstSideEnd; }
    const TPoint& SecondSideEnd() const { return secondSideEnd; }
    const TPoint& Centre() const { return centre; }
    const TPoint& MarkEnd() const { return markEnd; }

    struct Fold {
        Fold(int side, float wedge, float startDegrees, bool diamondCell)
            : N(float(side)), c(float(side / 2)), A(wedge), s(startDegrees * 0.017453292f),
              diamond(diamondCell) {
            invA = A != 0.0f ? 1.0f / A : 99999.0f;
            e = A + s;
            if (e < 0.0f) {
                e += kTwoPi;
            } else if (e > kTwoPi) {
                e -= kTwoPi;
            }
        }

        QuoPointF operator()(int col, int row, float dx, float dy) const {
            float x = float(col) + dx;
            float y = float(row) + dy;
            if (diamond) IntoDiamond(x, y);
            const float ddx = x - c;
            const float ddy = c - y;
            const float r = float(std::sqrt(double(ddx * ddx + ddy * ddy)));
            float theta;
            if (ddx == 0.0f) {
                theta = y > c ? 4.712389f : 1.5707964f;
            } else {
                theta = std::atan(ddy / ddx);
                if (x < c) {
                    theta += kPi;
                } else if (y > c) {
                    theta += kTwoPi;
                }
            }
            theta -= s;
            if (theta < 0.0f) theta += kTwoPi;
            if (theta <= A) return {x, y};
            const float t = theta * invA;
            const int w = TruncToInt(t);
            const float f = (t - float(w)) * A;
            const float phi = (w % 2 == 0) ? s + f : e - f;
            return {c + std::cos(phi) * r, c - std::sin(phi) * r};
        }

        // A point in one of the square's corner triangles is reflected
        // across the nearest edge of the inscribed diamond.
        void IntoDiamond(float& x, float& y) const {
            float nx = x;
            float ny = y;
            if (x <= c && y <= c) {
                if (!(x >= c - y)) {
                    nx = c - y;
                    ny = c - x;
                }
            } else if (x > c && y <= c) {
                if (!(N - x > c - y)) {
                    nx = c + y;
                    ny = x - c;
                }
            } else if (x > c) {
                if (!(N - y > x - c)) {
                    nx = N + c - y;
                    ny = N + c - x;
                }
            } else if (!(x >= y - c)) {
                nx = y - c;
                ny = N - c + x;
            }
            x = nx;
            y = ny;
        }

        static constexpr float kPi = 3.1415927f;
        static constexpr float kTwoPi = 6.2831855f;
        float N, c, A, s;
        bool diamond;
        float invA = 0.0f, e = 0.0f;
    };

  protected:
    QuoSqrPie(TEngine* engine, TEffView* view, bool diamondCell);

    bool diamond = false;
    int petalCount = 0;
    int radius = 0;
    TPoint firstSideEnd;
    TPoint secondSideEnd;
    TPoint centre;
    TPoint markEnd;

  private:
    void DrawLabels(BrvImgUt::DibPainter& w, float startRadians, const QString& petalLabel,
                    const QString& angleLabel);
};
