#pragma once
// A control's rectangle as laid out at the design size ('n'), relative to
// its parent; Rescale places the control at its scaled form.
#include <QRect>

struct BvDesignRect {
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;

    QRect Rect() const { return QRect(x, y, cx, cy); }
    // Each value times the interface scale of its axis, rounded half up.
    QRect Scaled() const;
    static int ScaleX(int value);
    static int ScaleY(int value);
};
