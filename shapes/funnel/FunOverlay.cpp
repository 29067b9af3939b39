/*
 * Draws the outlines that show a funnel's split and its levels. The outer outline is one yellow
 * shape, or two halves coloured by KeepsFirstHalf with the cut between them, where the first half
 * is the left or the top one. NestedBoxes shrinks a single box step by step as WalkLevels hands it
 * the insets.
 */
#include "shapes/funnel/FunOverlay.h"

#include "platform/CheckedMath.h"
#include "shapes/funnel/FunSplit.h"

namespace {
using P = TOverlayPen;
using Segment = TOverlayPen::Segment;
} // namespace

void FunOverlay::Rectangle(BrvImgUt::DibPainter& w, COLORREF color, TRect box) {
    const TPoint corners[4] = {
        {box.left, box.top}, {box.right, box.top}, {box.right, box.bottom}, {box.left, box.bottom}};
    P::Polyline(w, color, corners, 4, true);
}

void FunOverlay::SplitRectangle(BrvImgUt::DibPainter& w, TRect bounds, int split, TPoint middle) {
    const int left = bounds.left, top = bounds.top, right = bounds.right, bottom = bounds.bottom;
    if (split == FunSplit::kNone) {
        Rectangle(w, P::kYellow, bounds);
    } else if (FunSplit::Vertical(split)) {
        const int x = middle.x;
        // Both halves are open paths without the cut itself: leftHalf runs from the cut's bottom
        // end to its top, rightHalf from the top back to the bottom, so together they go round the
        // rectangle once.
        const Segment leftHalf[3] = {
            {{x, bottom}, {left, bottom}}, {{left, bottom}, {left, top}}, {{left, top}, {x, top}}};
        const Segment rightHalf[3] = {
            {{x, top}, {right, top}}, {{right, top}, {right, bottom}}, {{right, bottom}, {x, bottom}}};
        P::SplitOutline(w, {x, top}, {x, bottom}, FunSplit::KeepsFirstHalf(split), leftHalf, rightHalf);
    } else {
        const int y = middle.y;
        const Segment topHalf[3] = {
            {{right, y}, {right, top}}, {{right, top}, {left, top}}, {{left, top}, {left, y}}};
        const Segment bottomHalf[3] = {
            {{left, y}, {left, bottom}}, {{left, bottom}, {right, bottom}}, {{right, bottom}, {right, y}}};
        P::SplitOutline(w, {left, y}, {right, y}, FunSplit::KeepsFirstHalf(split), topHalf, bottomHalf);
    }
}

void FunOverlay::SplitEllipse(BrvImgUt::DibPainter& w, TRect bounds, int split, TPoint middle) {
    const bool firstKept = FunSplit::KeepsFirstHalf(split);
    if (split == FunSplit::kNone) {
        P::Ellipse(w, P::kYellow, bounds);
    } else if (FunSplit::Vertical(split)) {
        const TPoint topPoint{middle.x, bounds.top}, bottomPoint{middle.x, bounds.bottom};
        // The two arcs share their end points in swapped order, which is what selects opposite
        // halves; the order has to match the colour chosen in each call.
        P::Arc(w, firstKept ? P::kYellow : P::kGreen, bounds, topPoint, bottomPoint);
        P::Arc(w, firstKept ? P::kGreen : P::kYellow, bounds, bottomPoint, topPoint);
        P::Line(w, P::kRed, topPoint, bottomPoint);
    } else {
        const TPoint rightPoint{bounds.right, middle.y}, leftPoint{bounds.left, middle.y};
        P::Arc(w, firstKept ? P::kYellow : P::kGreen, bounds, rightPoint, leftPoint);
        P::Arc(w, firstKept ? P::kGreen : P::kYellow, bounds, leftPoint, rightPoint);
        P::Line(w, P::kRed, leftPoint, rightPoint);
    }
}

int FunOverlay::Nearest(float value) {
    // Half is added away from zero before truncating, so 2.5 gives 3 and -2.5 gives -3. Negative
    // values do occur: WalkLevels rounds the next band before the next side is known to be
    // positive.
    return TruncToInt(value < 0.0f ? value - 0.5f : value + 0.5f);
}

void FunOverlay::NestedBoxes(BrvImgUt::DibPainter& w, BoxPen pen, TRect inner, int side, int band) {
    // The box is kept outside the lambda so that the insets add up. Side 100 and band 10 give
    // insets of 8 and then 6 (6.4 rounded); the first band of 10 is not applied, as inner already
    // starts inside it.
    TRect box = inner;
    WalkLevels(side, band, [&](int inset, int nextSide) {
        box = {box.left + inset, box.top + inset, box.right - inset, box.bottom - inset};
        if (!(box.left < box.right && box.top < box.bottom)) return false;
        // Once the next side is zero or negative the inset no longer shrinks the box, so nothing
        // is drawn; WalkLevels then ends by itself.
        if (nextSide > 0) pen(w, P::kBlue, box);
        return true;
    });
}
