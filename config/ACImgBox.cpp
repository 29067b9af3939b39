#include "config/ACImgBox.h"

#include "controls/UiLook.h"
#include "engine/TEngine.h"
#include "imagelib/TDibImg.h"
#include "imagelib/TImgIO.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

namespace {

const QColor kBoxPaper(0, 0, 28);
const QColor kCountInk(191, 171, 141);

// The drawn picture as a top-down screen image.
QImage ScreenImage(const BrvImgUt::TDibImg& dib) {
    QImage image(dib.width, dib.height, QImage::Format_RGB32);
    for (int y = 0; y < dib.height; ++y) {
        const std::uint8_t* source = dib.PixelAt(0, y);
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < dib.width; ++x)
            row[x] = qRgb(source[3 * x + 2], source[3 * x + 1], source[3 * x]);
    }
    return image;
}

} // namespace

ACImgBox::ACImgBox(QWidget* parent) : BvPanel(parent) {
    paper = normalPaper = kBoxPaper;
}

ACImgBox::~ACImgBox() = default;

void ACImgBox::SetPicture(std::unique_ptr<BrvImgUt::TDibImg> newPicture) {
    picture = std::move(newPicture);
    update();
}

void ACImgBox::paintEvent(QPaintEvent* event) {
    if (picture && picture->HasPixels() && showPicture && engine) {
        BrvImgUt::TDibImg canvas;
        if (canvas.Create(std::max(1, width()), std::max(1, height()), 0, 0)) {
            canvas.SetBrush(RGB(0, 0, 0));
            TRect area{0, 0, canvas.width, canvas.height};
            BrvImgUt::TImgIO::DrawImage(canvas, picture.get(), area, true, 1, true, false, 0);
            QPainter painter(this);
            painter.drawImage(0, 0, ScreenImage(canvas));
            return;
        }
    }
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
