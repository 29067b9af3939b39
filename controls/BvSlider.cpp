/*
 * Sets up a horizontal slider and moves it to its design rectangle at once.
 */
#include "controls/BvSlider.h"

BvSlider::BvSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setFocusPolicy(Qt::StrongFocus);
}

void BvSlider::SetDesignRect(int x, int y, int cx, int cy) {
    design = {x, y, cx, cy};
    setGeometry(design.Rect());
}
