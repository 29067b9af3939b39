#include "shapes/kaleido/QuoRect.h"

#include "engine/TQuoStr.h"

#include <algorithm>

namespace {
// The first layout makes both sides even; later ones only keep them at 20
// or more, so a side that became odd by rescaling stays odd.
int FirstSide(int side) {
    side = std::max(side, 20);
    return side - side % 2;
}
} // namespace

QuoRect::QuoRect(TEngine* engine, TEffView* view) : TQuoObj(engine, view) {}

void QuoRect::Layout() {
    if (!record) return;
    int width = record->block.Width();
    int height = record->block.Height();
    bool fit = false;
    if (BeginLayout(fit)) {
        if (fit) {
            width = FitWidth();
            height = FitHeight();
        }
        width = FirstSide(width);
        height = FirstSide(height);
        CentreIfRequested(width, height);
    }
    width = std::max(width, 20);
    height = std::max(height, 20);
    record->block.SetWidth(width);
    record->block.SetHeight(height);
    const int x = record->originX, y = record->originY;
    corners[0] = {x, y};
    corners[1] = {x + width, y};
    corners[2] = {x + width, y + height};
    corners[3] = {x, y + height};
    UpdateOutside(width, height);
}

void QuoRect::Randomize() {
    RandomizeCell(true, false, 4);
}

void QuoRect::DrawOverlay(BrvImgUt::DibPainter& w) {
    if (!record) return;
    const int w0 = record->block.Width(), h0 = record->block.Height();
    const TPoint topLeft = corners[0], topRight = corners[1], bottomRight = corners[2],
                 bottomLeft = corners[3];
    const int mode = record->block.SplitMode();
    if (mode == 1 || mode == 3) {
        const int mx = topLeft.x + w0 / 2;
        const TPoint top = {mx, topLeft.y}, bottom = {mx, bottomLeft.y};
        Line(w, kRed, top, bottom);
        const COLORREF left = mode == 1 ? kYellow : kGreen;
        const COLORREF right = mode == 1 ? kGreen : kYellow;
        for (const COLORREF colour : {kYellow, kGreen}) {
            if (left == colour) {
                Line(w, colour, topLeft, top);
                Line(w, colour, topLeft, bottomLeft);
                Line(w, colour, bottomLeft, bottom);
            }
            if (right == colour) {
                Line(w, colour, top, topRight);
                Line(w, colour, topRight, bottomRight);
                Line(w, colour, bottom, bottomRight);
            }
        }
    } else if (mode == 2 || mode == 4) {
        const int my = topLeft.y + h0 / 2;
        const TPoint left = {topLeft.x, my}, right = {topRight.x, my};
        Line(w, kRed, left, right);
        const COLORREF upper = mode == 2 ? kYellow : kGreen;
        const COLORREF lower = mode == 2 ? kGreen : kYellow;
        for (const COLORREF colour : {kYellow, kGreen}) {
            if (upper == colour) {
                Line(w, colour, topLeft, topRight);
                Line(w, colour, topLeft, left);
                Line(w, colour, topRight, right);
            }
            if (lower == colour) {
                Line(w, colour, bottomLeft, bottomRight);
                Line(w, colour, left, bottomLeft);
                Line(w, colour, right, bottomRight);
            }
        }
    } else {
        Line(w, kYellow, topLeft, topRight);
        Line(w, kYellow, topRight, bottomRight);
        Line(w, kYellow, bottomRight, bottomLeft);
        Line(w, kYellow, bottomLeft, topLeft);
    }
    DrawOutsideNotice(w);
}

void QuoRect::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    const int width = record->block.Width(), height = record->block.Height();
    const Frame frame = BeginBuild(source, tableMode, antialias, width, height, 0, -1);
    if (!frame.tables) return;
    QuoTableFill::Fill(*frame.tables, frame.offX, frame.offY, frame.samples, false,
                       Fold(width, height, record->block.SplitMode()));
    CommitBuild();
}
