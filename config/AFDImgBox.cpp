/*
 * Each paint tries the picture first and falls back to filling the whole box with paper when a
 * condition or the drawing itself fails.
 */
#include "config/AFDImgBox.h"

#include "controls/DrawPictureInBox.h"
#include "imagelib/TDibImg.h"

#include <QPainter>

AFDImgBox::AFDImgBox(TEngine* owner, QWidget* parent) : BvPanel(parent), engine(owner) {}

AFDImgBox::~AFDImgBox() = default;

void AFDImgBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool drawn =
        picture && showFlag && engine && DrawPictureInBox(painter, rect(), picture.get(), Qt::black);
    if (!drawn) painter.fillRect(rect(), paper);
}
