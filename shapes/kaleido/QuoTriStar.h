#pragma once
// What the 8- and 12-point triangle stars share: a square cell whose every
// point folds first into the half-square at one corner, chosen with the
// edge by the split mode, and then into a wedge along that edge; only the
// wedge's angle differs. Also the square layout, the lattice letter, the
// rotation pivot and the construction lines of the overlay.
#include "shapes/kaleido/QuoTableFill.h"
#include "shapes/kaleido/TQuoObj.h"

class QuoTriStar : public TQuoObj {
  public:
    void Layout() override;
    void Randomize() override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;

    // Lattice letter, centre point and rotation pivot of a split mode.
    static char LetterOf(int splitMode);
    static int PivotCode(int splitMode);

    // The split mode as the folds see it: 0 and unknown values fold as 4.
    static int FoldMode(int splitMode) { return splitMode >= 1 && splitMode <= 3 ? splitMode : 4; }

    // The first step of both folds, on a side x side cell.
    struct CornerFold {
        CornerFold(int side, int splitMode) : N(float(side)), mode(FoldMode(splitMode)) {}

        // Folds (x, y) into the half-square that holds the star's corner;
        // (u, v) are then its distances from the corner across and along
        // the wedge's edge.
        void IntoCorner(float& x, float& y, float& u, float& v) const {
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
    };

  protected:
    QuoTriStar(TEngine* engine, TEffView* view);

    // The construction lines of both stars: the half-square in yellow, the
    // wedge's second side in red and the other sector lines in green, each
    // from its point at distance t along the diagonal opposite the corner.
    static void DrawStarLines(BrvImgUt::DibPainter& w, int x0, int y0, int side, int splitMode, int redT,
                              const int* greenT, int greenCount);

    // Fills the built tables through the star's own fold.
    virtual void FillTables(const TShapeFrame& frame, int side, int splitMode) = 0;
};
