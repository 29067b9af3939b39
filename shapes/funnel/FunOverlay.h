#pragma once
// The funnel guide overlays: the outline (split into the kept half in yellow
// and the mirrored half in green), the inner outline that ends the outer
// band, the nested level outlines in blue, and for cones and spikes the
// wedge construction with its label box.
#include <QString>
#include <QStringList>

namespace BrvImgUt {
class DibPainter;
}
class TFunObj;
class FunWedge;

class FunOverlay {
  public:
    enum Kind { kBox, kRct, kRing, kOval, kDiam, kEqTri, kRtTri };
    static constexpr int kMaxOutlines = 44;

    static void Draw(BrvImgUt::DibPainter& w, const TFunObj& shape, Kind kind);
    static void DrawWedges(BrvImgUt::DibPainter& w, const FunWedge& shape, bool cone);
    // The label box's lines, in order: count, angle, then the options set.
    static QStringList WedgeLabel(const FunWedge& shape, bool cone, const QString& suffix);
    // Nested outlines of a square funnel of side s and band b: how many are
    // drawn.
    static int NestedSquareCount(int side, int band);

  private:
    static void Outline(BrvImgUt::DibPainter& w, const TFunObj& shape, Kind kind);
    static void Inner(BrvImgUt::DibPainter& w, const TFunObj& shape, Kind kind);
    static void Nested(BrvImgUt::DibPainter& w, const TFunObj& shape, Kind kind);
};
