#include "controls/BvText.h"

#include "controls/BvFrame.h"
#include "controls/UiLook.h"

#include <QPainter>

BvText::BvText(QWidget* parent) : QLabel(parent) {
    setFont(UiFont);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void BvText::SetDesignRect(int x, int y, int cx, int cy) {
    design = {x, y, cx, cy};
    setGeometry(design.Rect());
}

void BvText::SetPaper(const QColor& newPaper, bool asNormal) {
    opaque = true;
    paper = newPaper;
    if (asNormal) normalPaper = newPaper;
    update();
}

void BvText::SetInk(const QColor& color) {
    frameworkInk = color;
    update();
}

void BvText::SetFrameKind(int kind) {
    frameKind = kind;
    // The text keeps clear of the frame at the sides; above and below, a
    // line's leading and descent may lie under the frame's edge (a caption
    // is only one pixel taller than its line).
    const int width = BvFrameWidth(kind);
    setContentsMargins(width, 0, width, 0);
    update();
}

void BvText::SetFrameworkColors(const QColor& newInk, const QColor& opaquePaper) {
    frameworkInk = newInk;
    if (opaque) paper = opaquePaper;
    update();
}

void BvText::RestoreColors() {
    frameworkInk = ink;
    if (opaque) paper = normalPaper;
    update();
}

void BvText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (opaque) painter.fillRect(rect(), paper);
    painter.setFont(font());
    painter.setPen(isEnabled() ? frameworkInk : palette().color(QPalette::Disabled, QPalette::WindowText));
    painter.drawText(contentsRect(), static_cast<int>(alignment()), text());
    BvDrawFrame(painter, rect(), frameKind);
}
