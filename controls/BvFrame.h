#pragma once
// The frames the program's controls can carry, drawn over the control's own
// painting. The numbers are the frame kinds a title box's caption takes.
#include <QColor>
#include <QRect>

class QPainter;

enum BvFrameKind : int {
    kBvNoFrame = 0,
    kBvThinSunken = 1,
    kBvThinRaised = 2,
    kBvFieldFrame = 3,
    kBvRaised = 4,
    kBvSunken = 5,
    kBvSeparators = 6, // lines at the left, bottom and right
};

// Pixels the frame takes from each side of the control.
int BvFrameWidth(int kind);
// Draws frame `kind` inside rect; unknown kinds draw nothing.
void BvDrawFrame(QPainter& painter, const QRect& rect, int kind);
