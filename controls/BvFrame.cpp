/*
 * Draws control edges from one-pixel lines: a single ring for the thin kinds, two nested rings for
 * raised and sunken, three lines for separators. BvFrameWidth tells callers such as BvDrop how far
 * to keep their contents from the edge, so its switch has to match what BvDrawFrame paints for the
 * same kind.
 */
#include "controls/BvFrame.h"

#include "controls/UiLook.h"

#include <QPainter>

namespace {

const QColor kShadow(96, 96, 96);
const QColor kDarkShadow(32, 32, 32);
const QColor kLight(224, 224, 224);

// One ring of a 3-D edge: top-left in one colour, bottom-right in the other.
void DrawRing(QPainter& painter, const QRect& rect, const QColor& topLeft, const QColor& bottomRight) {
    // QRect's right and bottom are the last pixels inside, so the ring stays within rect. The
    // second colour is drawn later and takes the top-right and bottom-left corners.
    const int l = rect.left();
    const int t = rect.top();
    const int r = rect.right();
    const int b = rect.bottom();
    painter.setPen(topLeft);
    painter.drawLine(l, t, r, t);
    painter.drawLine(l, t, l, b);
    painter.setPen(bottomRight);
    painter.drawLine(l, b, r, b);
    painter.drawLine(r, t, r, b);
}

} // namespace

int BvFrameWidth(int kind) {
    switch (kind) {
    case kBvThinSunken:
    case kBvThinRaised:
    case kBvFieldFrame:
    // Separators count one pixel on every side, although no line is drawn at the top.
    case kBvSeparators:
        return 1;
    case kBvRaised:
    case kBvSunken:
        return 2;
    default:
        return 0;
    }
}

void BvDrawFrame(QPainter& painter, const QRect& rect, int kind) {
    // With a width or height of 1, opposite edges would fall on the same pixels.
    if (rect.width() < 2 || rect.height() < 2) return;
    // Saving the painter gives the caller its own pen back afterwards.
    painter.save();
    const QRect inner = rect.adjusted(1, 1, -1, -1);
    switch (kind) {
    case kBvThinSunken:
        DrawRing(painter, rect, kShadow, kLight);
        break;
    case kBvThinRaised:
        DrawRing(painter, rect, kLight, kShadow);
        break;
    case kBvFieldFrame:
        DrawRing(painter, rect, kShadow, kShadow);
        break;
    case kBvRaised:
        // Light at the top left and dark at the bottom right makes the control stand out; the
        // sunken kinds turn this round.
        DrawRing(painter, rect, kLight, kDarkShadow);
        DrawRing(painter, inner, UiGrey, kShadow);
        break;
    case kBvSunken:
        DrawRing(painter, rect, kShadow, kLight);
        DrawRing(painter, inner, kDarkShadow, UiGrey);
        break;
    case kBvSeparators:
        painter.setPen(kShadow);
        painter.drawLine(rect.left(), rect.top(), rect.left(), rect.bottom());
        painter.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
        painter.drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
        break;
    default:
        break;
    }
    painter.restore();
}
