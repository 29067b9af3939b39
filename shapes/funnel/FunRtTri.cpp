#include "shapes/funnel/FunRtTri.h"

#include "engine/TFunStr.h"
#include "shapes/funnel/FunOverlay.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
constexpr float kRoot2 = 1.4142135f;
}

void FunRtTri::Layout() {
    if (!record) return;
    const int s = LayoutSquare();
    const int x = record->originX, y = record->originY;
    points[0] = {x, y + s};
    points[1] = {x + s, y + s};
    points[2] = {x + s, y};
    points[3] = {};
    UpdateOutside(22, 88);
    record->latticeLetter = 't';
    CheckCellChange();
}

void FunRtTri::Randomize() {
    RandomizeCell(false, false, 11, 2);
    Layout();
}

FunRtTri::Mapping FunRtTri::MappingOf(int side, int band, int split) {
    Mapping m;
    m.side = side;
    m.split = split;
    m.band = float(band);
    m.insets[0] = 0.0f;
    m.insets[1] = float(band);
    m.count = 2;
    float leg = float(side), b = float(band);
    while (m.count < 44) {
        const float nextLeg = leg - b * kTwoPlusRoot2;
        const float nextBand = b * nextLeg / leg;
        const float next = m.insets[m.count - 1] + nextBand;
        if (!(next < float(side) && nextBand > 1.0f && nextLeg > 1.0f)) break;
        m.insets[m.count++] = next;
        leg = nextLeg;
        b = nextBand;
    }
    return m;
}

TShapeFrame::Point FunRtTri::Mapping::operator()(int column, int row, float dx, float dy) const {
    const int w = side;
    int col = column, r = row;
    if (col + r < w) {
        const int reflected = w - r;
        r = w - col;
        col = reflected;
    }
    if ((split == 1 && col > r) || (split >= 2 && col < r)) std::swap(col, r);
    float x = float(col) + dx, y = float(r) + dy;
    const float fw = float(w);
    const float toRight = fw - x, toBottom = fw - y, toHypotenuse = std::fabs(fw - x - y) / kRoot2;
    enum { kRight, kBottom, kHypotenuse } edge = toHypotenuse <= toRight ? kHypotenuse : kRight;
    float g = std::min(toHypotenuse, toRight);
    if (toBottom < g) {
        edge = kBottom;
        g = toBottom;
    }
    int n = 0;
    while (n + 1 < count && insets[n + 1] < g)
        ++n;
    if (n == 0) return {x, y};
    const float depth = n + 1 < count ? std::max(1.0f, insets[n + 1] - insets[n]) : 1.0f;
    // The innermost level counts as one pixel deep; the core beyond it would
    // reach past the outer band, so its depth stays inside the band.
    const float e =
        std::clamp((n % 2 == 0 ? g - insets[n] : insets[n] + depth - g) / depth * band, 0.0f, band);
    const float legG = fw - g * kTwoPlusRoot2, legE = fw - e * kTwoPlusRoot2;
    // The incentre has no edge of its own: it stays at the inset corner.
    const float ratio = legG > 1e-6f ? legE / legG : 0.0f;
    switch (edge) {
    case kRight:
        return {fw - e, (fw - e) - ((fw - g) - y) * ratio};
    case kBottom:
        return {(fw - e) - ((fw - g) - x) * ratio, fw - e};
    default: {
        const float fromCornerY = y - (fw - g), fromCornerX = x - (fw - g - legG);
        const float q = legG > 1e-6f ? std::sqrt(fromCornerY * fromCornerY + fromCornerX * fromCornerX) /
                                           (legG * kRoot2) * legE
                                     : 0.0f;
        return {(fw - e) - legE + q, (fw - e) - q};
    }
    }
}

void FunRtTri::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int side = record->block.Width(), split = record->block.SplitMode();
    const TShapeFrame frame = BeginBuild(source, tableMode, antialias, side, side, split == 0 ? 2 : 0);
    if (!frame.Usable()) return;
    frame.Fill(side, side, MappingOf(side, record->block.BandWidth(), split));
    CommitBuild();
}

void FunRtTri::DrawOverlay(BrvImgUt::DibPainter& w) {
    FunOverlay::Draw(w, *this, FunOverlay::kRtTri);
    DrawOutsideNotice(w);
}
