/*
 * Shows either a picture or a centred image count in a panel: painting tries the picture first and
 * falls back to the count, and a left click returns to the count.
 */
#include "config/ACImgBox.h"

#include "controls/DrawPictureInBox.h"
#include "controls/UiLook.h"
#include "imagelib/TDibImg.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

const QColor kBoxPaper(0, 0, 28);
const QColor kCountInk(191, 171, 141);

} // namespace

ACImgBox::ACImgBox(QWidget* parent) : BvPanel(parent) {
    paper = normalPaper = kBoxPaper;
}

ACImgBox::~ACImgBox() = default;

// Takes ownership of the picture and ends the reading state, so a paint that cannot draw it shows
// the count instead of black.
void ACImgBox::SetPicture(std::unique_ptr<BrvImgUt::TDibImg> newPicture) {
    picture = std::move(newPicture);
    reading = false;
    update();
}

void ACImgBox::paintEvent(QPaintEvent* event) {
    if (showPicture && engine) {
        QPainter painter(this);
        if (DrawPictureInBox(painter, rect(), picture.get(), Qt::black)) return;
        // Still reading with nothing drawn: stay black rather than show the count.
        if (reading) {
            painter.fillRect(rect(), Qt::black);
            return;
        }
    }
    PaintCount(event);
}

void ACImgBox::PaintCount(QPaintEvent* event) {
    // The base paints first, or it would cover the text.
    BvPanel::paintEvent(event);
    QPainter painter(this);
    painter.setFont(UiFont);
    painter.setPen(kCountInk);
    painter.drawText(rect(), Qt::AlignCenter, QString::number(imageCount) + QStringLiteral(" Images"));
}

void ACImgBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        showPicture = false;
        update();
    }
    BvPanel::mousePressEvent(event);
}
