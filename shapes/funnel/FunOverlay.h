#pragma once
// What the funnel shapes' guide overlays share. Each shape draws its own
// overlay (its DrawOverlay) from these steps: the outer outline, whole in
// yellow or split by a red line into the half Build keeps (yellow) and the
// half it mirrors (green); the inner outline that ends the outer band; and
// the walk of the nested level outlines, at most FunLevels::kMaxLevels of them.
#include "platform/WinTypes.h"
#include "shapes/TOverlayPen.h"
#include "shapes/funnel/FunLevels.h"

namespace BrvImgUt {
class DibPainter;
}

class FunOverlay {
  public:
    // The rectangle (left, top, right, bottom) as four edges.
    static void Rectangle(BrvImgUt::DibPainter& w, COLORREF color, TRect box);
    // The outer outline of a box or rectangle funnel, cut as FunSplit folds:
    // the vertical splits at x = middle.x, the others at y = middle.y.
    static void SplitRectangle(BrvImgUt::DibPainter& w, TRect bounds, int split, TPoint middle);
    // The same for the ellipse inscribed in bounds (ring and oval funnels).
    static void SplitEllipse(BrvImgUt::DibPainter& w, TRect bounds, int split, TPoint middle);

    // Rounded to the nearest integer, halves away from zero.
    static int Nearest(float value);

    // The nested levels of a funnel of side `side` and band `band`: each
    // level's side is the last one less two bands, and its band shrinks in
    // the same proportion. level(inset, nextSide) moves the outline inward
    // by inset, draws it while nextSide is positive and returns false once
    // the outline is empty, which ends the walk.
    template <class Level> static void WalkLevels(int side, int band, Level&& level);
    // Draws one outline in a rectangle: Rectangle itself, or
    // TOverlayPen::Ellipse for the ellipse inside it.
    using BoxPen = void (*)(BrvImgUt::DibPainter& w, COLORREF color, TRect box);
    // Nested outlines in rectangles moved inward alike on every side (boxes,
    // rings, ovals), starting inside `inner`.
    static void NestedBoxes(BrvImgUt::DibPainter& w, BoxPen pen, TRect inner, int side, int band);
};

template <class Level> void FunOverlay::WalkLevels(int side, int band, Level&& level) {
    int s = side, b = band;
    for (int i = 0; i < FunLevels::kMaxLevels && s > 0; ++i) {
        const int next = s - 2 * b;
        const int nextBand = Nearest(float(b) * float(next) / float(s));
        if (!level(nextBand, next)) return;
        s = next;
        b = nextBand;
    }
}
