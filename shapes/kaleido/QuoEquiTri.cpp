/*
 * Sizes, outlines and maps an upright equilateral triangle. Layout settles the side, derives the
 * height from it and stores both in the record, from which Build reads them back, so the two agree
 * on the cell. DrawOverlay needs the corners Layout leaves, in the order bottom left, apex, bottom
 * right.
 */
#include "shapes/kaleido/QuoEquiTri.h"

#include "engine/TQuoStr.h"

#include <algorithm>

namespace {
// At least 20, and even.
int SideRule(int side) {
    // The minimum comes first; as 20 is even, rounding down cannot undercut it. 15 gives 20 and 37
    // gives 36. An even side puts the apex exactly above the middle of the base.
    side = std::max(side, 20);
    return side - side % 2;
}
} // namespace

QuoEquiTri::QuoEquiTri(TEngine* engine, TEffView* view) : TQuoObj(engine, view) {}

void QuoEquiTri::Layout() {
    if (!record) return;
    int side = record->block.Width();
    bool fit = false;
    if (BeginFirstLayout(fit)) {
        if (fit) {
            // The side whose triangle is as high as the space allows: a height of 300 gives 346.
            // The width then caps it.
            side = TruncToInt(float(FitHeight()) / Sin60() + 0.5f);
            side = std::min(side, FitWidth());
        }
        // Centring must see the final size, so the rule runs here too; repeating it below changes
        // nothing and covers layouts that skip this block.
        side = SideRule(side);
        CentreIfRequested(side, HeightOf(side));
    }
    side = SideRule(side);
    const int height = HeightOf(side);
    record->block.SetWidth(side);
    record->triangleHeight = height;
    const int x = record->originX, y = record->originY;
    corners[0] = {x, y + height};
    corners[1] = {x + side / 2, y};
    corners[2] = {x + side, y + height};
    UpdateOutside(side, height);
    SetLatticeLetter('e');
}

void QuoEquiTri::Randomize() {
    RandomizeCell(false, true, 2);
}

void QuoEquiTri::DrawOverlay(BrvImgUt::DibPainter& w) {
    if (!record) return;
    const TPoint bottomLeft = corners[0], apex = corners[1], bottomRight = corners[2];
    const TPoint belowApex = {apex.x, bottomLeft.y};
    const int mode = record->block.SplitMode();
    if (mode <= 0) {
        DrawCornerOutline(w, 3);
    } else {
        const COLORREF left = mode == 1 ? kYellow : kGreen;
        const COLORREF right = mode == 1 ? kGreen : kYellow;
        // The half that Fold keeps, left in mode 1 and right otherwise, is drawn first in yellow,
        // then its mirror image in green, and the axis last in red.
        Line(w, mode == 1 ? left : right, mode == 1 ? bottomLeft : bottomRight, apex);
        Line(w, mode == 1 ? left : right, mode == 1 ? bottomLeft : bottomRight, belowApex);
        Line(w, mode == 1 ? right : left, mode == 1 ? bottomRight : bottomLeft, apex);
        Line(w, mode == 1 ? right : left, mode == 1 ? bottomRight : bottomLeft, belowApex);
        Line(w, kRed, apex, belowApex);
    }
    DrawOutsideNotice(w);
}

void QuoEquiTri::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int side = record->block.Width();
    // A record that never went through Layout has no triangle height yet.
    if (record->triangleHeight < 1) record->triangleHeight = HeightOf(side);
    const int height = record->triangleHeight;
    const TShapeFrame frame =
        BeginBuild(source, tableMode, antialias, side, height, TileAnchor::kTileSixth, -1);
    if (!frame.tables) return;
    QuoTableFill::Fill(*frame.tables, frame.offX, frame.offY, frame.samples, false,
                       Fold(side, height, record->block.SplitMode()));
    CommitBuild();
}
