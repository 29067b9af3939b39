// Draws the pictures of the BrvPix image list and writes them, with the Qt
// resource file that lists them, into resources/. Run through
// tools/make-brvpix.sh after changing a picture; the output is committed so a
// build needs nothing but the resource compiler.
//
// Every picture is drawn in coordinates of a unit square (or, for the flat
// arrows, of the picture's own box) so that the six sizes of a group show the
// same shape.
#include "controls/BrvPix.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QString>
#include <QTextStream>
#include <cstdio>
#include <functional>

namespace {

struct DiscColors {
    QColor rimLight;
    QColor rimDark;
    QColor faceCentre;
    QColor faceEdge;
};

const DiscColors kBlueDisc{QColor(150, 180, 225), QColor(20, 35, 70), QColor(60, 90, 150), QColor(8, 14, 34)};
const DiscColors kGreenDisc{QColor(170, 215, 150), QColor(20, 55, 25), QColor(60, 120, 60),
                            QColor(8, 30, 10)};
const DiscColors kGreyDisc{QColor(200, 200, 200), QColor(40, 40, 40), QColor(95, 95, 100),
                           QColor(22, 22, 26)};
const DiscColors kLitDisc{QColor(190, 240, 190), QColor(30, 70, 35), QColor(70, 105, 75), QColor(14, 28, 16)};

const QColor kArrowRed(240, 96, 80);
const QColor kArrowYellow(246, 214, 64);

// A round button face: a rim lit from the top left, a darker domed face and
// a soft gloss, on a transparent square.
void DrawDisc(QPainter& p, double size, const DiscColors& colors) {
    const QRectF outer(0.5, 0.5, size - 1.0, size - 1.0);
    QLinearGradient rim(0, 0, size, size);
    rim.setColorAt(0, colors.rimLight);
    rim.setColorAt(1, colors.rimDark);
    p.setPen(Qt::NoPen);
    p.setBrush(rim);
    p.drawEllipse(outer);

    const double rimWidth = std::max(1.0, size / 14.0);
    const QRectF face = outer.adjusted(rimWidth, rimWidth, -rimWidth, -rimWidth);
    QRadialGradient dome(face.center() - QPointF(size * 0.12, size * 0.14), face.width() * 0.75);
    dome.setColorAt(0, colors.faceCentre);
    dome.setColorAt(1, colors.faceEdge);
    p.setBrush(dome);
    p.drawEllipse(face);

    const QRectF gloss(face.left() + face.width() * 0.2, face.top() + face.height() * 0.06,
                       face.width() * 0.6, face.height() * 0.36);
    QLinearGradient shine(gloss.topLeft(), gloss.bottomLeft());
    shine.setColorAt(0, QColor(255, 255, 255, 90));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    p.setBrush(shine);
    p.drawEllipse(gloss);
}

// A filled shape in unit coordinates, scaled to the picture, with a thin dark
// outline so it reads on any face.
void FillUnitShape(QPainter& p, double size, const QPolygonF& unitShape, const QColor& color) {
    QPolygonF shape;
    for (const QPointF& point : unitShape)
        shape << point * size;
    p.setPen(QPen(color.darker(220), std::max(0.6, size / 40.0)));
    p.setBrush(color);
    p.drawPolygon(shape);
}

QPolygonF Mirrored(const QPolygonF& unitShape) {
    QPolygonF mirrored;
    for (const QPointF& point : unitShape)
        mirrored << QPointF(1.0 - point.x(), point.y());
    return mirrored;
}

// Shaft and head of an arrow pointing right, inside a unit square.
QPolygonF RightArrowUnit() {
    return QPolygonF(
        {{0.24, 0.42}, {0.50, 0.42}, {0.50, 0.26}, {0.78, 0.50}, {0.50, 0.74}, {0.50, 0.58}, {0.24, 0.58}});
}

void DrawRoundArrow(QPainter& p, double size, bool right, const DiscColors& disc, const QColor& arrow) {
    DrawDisc(p, size, disc);
    FillUnitShape(p, size, right ? RightArrowUnit() : Mirrored(RightArrowUnit()), arrow);
}

void DrawPlay(QPainter& p, double size, bool playing) {
    DrawDisc(p, size, playing ? kLitDisc : kGreyDisc);
    const QColor triangle = playing ? QColor(90, 240, 100) : QColor(120, 150, 120);
    FillUnitShape(p, size, QPolygonF({{0.38, 0.27}, {0.76, 0.50}, {0.38, 0.73}}), triangle);
}

void DrawStop(QPainter& p, double size) {
    DrawDisc(p, size, kGreyDisc);
    const QRectF square(size * 0.31, size * 0.31, size * 0.38, size * 0.38);
    QLinearGradient red(square.topLeft(), square.bottomRight());
    red.setColorAt(0, QColor(250, 80, 64));
    red.setColorAt(1, QColor(160, 20, 16));
    p.setPen(QPen(QColor(90, 10, 8), std::max(0.6, size / 40.0)));
    p.setBrush(red);
    p.drawRect(square);
}

// Rewind: a bar and two heads pointing to the start.
void DrawReset(QPainter& p, double size) {
    DrawDisc(p, size, kGreyDisc);
    const QColor blue(150, 196, 250);
    FillUnitShape(p, size, QPolygonF({{0.25, 0.30}, {0.32, 0.30}, {0.32, 0.70}, {0.25, 0.70}}), blue);
    FillUnitShape(p, size, QPolygonF({{0.32, 0.50}, {0.54, 0.30}, {0.54, 0.70}}), blue);
    FillUnitShape(p, size, QPolygonF({{0.52, 0.50}, {0.76, 0.30}, {0.76, 0.70}}), blue);
}

// A flat arrow filling its wide box: a head as tall as the box and a shaft
// of about two fifths of that.
void DrawFlatArrow(QPainter& p, double width, double height, bool right) {
    const double head = std::min(width * 0.5, height * 1.0);
    const double shaftTop = height * 0.3;
    const double shaftBottom = height * 0.7;
    QPolygonF arrow({{0.5, shaftTop},
                     {width - head, shaftTop},
                     {width - head, 0.5},
                     {width - 0.5, height / 2.0},
                     {width - head, height - 0.5},
                     {width - head, shaftBottom},
                     {0.5, shaftBottom}});
    if (!right)
        for (QPointF& point : arrow)
            point.setX(width - point.x());
    QLinearGradient green(0, 0, 0, height);
    green.setColorAt(0, QColor(150, 215, 140));
    green.setColorAt(1, QColor(70, 150, 70));
    p.setPen(QPen(QColor(30, 70, 30), 0.8));
    p.setBrush(green);
    p.drawPolygon(arrow);
}

// Nothing to see but one faint dark pixel: a cursor that is fully clear may
// be treated as "no cursor" by the window system and replaced by the arrow.
void DrawEmptyCursor(QImage& picture) {
    picture.setPixelColor(17, 13, QColor(0, 0, 0, 24));
}

// The product icon: a kaleidoscope rosette of six mirrored wedges on an
// opaque dark ground.
void DrawIcon(QPainter& p, double size) {
    p.fillRect(QRectF(0, 0, size, size), QColor(16, 18, 38));
    const QPointF centre(size / 2.0, size / 2.0);
    const double radius = size * 0.46;
    const QColor wedgeColors[6] = {QColor(250, 210, 60), QColor(230, 70, 60),  QColor(70, 120, 240),
                                   QColor(80, 200, 90),  QColor(210, 80, 210), QColor(60, 210, 220)};
    for (int wedge = 0; wedge < 6; ++wedge) {
        QPainterPath path(centre);
        path.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius),
                   90 + wedge * 60.0, 60.0);
        path.closeSubpath();
        QRadialGradient glow(centre, radius);
        glow.setColorAt(0, Qt::white);
        glow.setColorAt(0.25, wedgeColors[wedge]);
        glow.setColorAt(1, wedgeColors[wedge].darker(160));
        p.setPen(QPen(QColor(240, 240, 255), 0.7));
        p.setBrush(glow);
        p.drawPath(path);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(centre, size * 0.07, size * 0.07);
}

void DrawPicture(int index, QImage& picture) {
    const double size = picture.width();
    if (index == BrvPix::EmptyCur) return DrawEmptyCursor(picture);
    if (index == BrvPix::Trans) return; // fully transparent by design

    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    if (index == BrvPix::QuoIcon32) return DrawIcon(p, size);

    const int group = index / 6 * 6;
    switch (group) {
    case BrvPix::RightRnBRB:
        return DrawRoundArrow(p, size, true, kBlueDisc, kArrowRed);
    case BrvPix::LeftRnBRB:
        return DrawRoundArrow(p, size, false, kBlueDisc, kArrowRed);
    case BrvPix::VidPlyOf:
        return DrawPlay(p, size, false);
    case BrvPix::VidPlyOn:
        return DrawPlay(p, size, true);
    case BrvPix::VidStop:
        return DrawStop(p, size);
    case BrvPix::VidReset:
        return DrawReset(p, size);
    case BrvPix::LeftRnBGY:
        return DrawRoundArrow(p, size, false, kGreenDisc, kArrowYellow);
    case BrvPix::RightRnBGY:
        return DrawRoundArrow(p, size, true, kGreenDisc, kArrowYellow);
    case BrvPix::ArrLfGr:
        return DrawFlatArrow(p, picture.width(), picture.height(), false);
    case BrvPix::ArrRtGr:
        return DrawFlatArrow(p, picture.width(), picture.height(), true);
    default:
        return;
    }
}

bool WriteResourceFile(const QString& path) {
    QFile file(path + QStringLiteral(".tmp"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QTextStream out(&file);
    out << "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n  <qresource prefix=\"/BrvPix\">\n";
    for (const BrvPix::Entry& entry : BrvPix::Table())
        out << "    <file alias=\"" << entry.name << ".png\">brvpix/" << entry.name << ".png</file>\n";
    out << "  </qresource>\n</RCC>\n";
    out.flush();
    if (out.status() != QTextStream::Ok || !file.flush()) return false;
    file.close();
    QFile::remove(path);
    return QFile::rename(path + QStringLiteral(".tmp"), path);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    const QString resources = QString::fromLocal8Bit(argv[1]);
    const QString pictures = resources + QStringLiteral("/brvpix");
    if (!QDir().mkpath(pictures)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(pictures));
        return 1;
    }
    for (int index = 0; index < BrvPix::Count; ++index) {
        const BrvPix::Entry& entry = BrvPix::Table()[index];
        QImage picture(entry.width, entry.height, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        DrawPicture(index, picture);
        const QString path = pictures + QLatin1Char('/') + QLatin1String(entry.name) + QStringLiteral(".png");
        if (!picture.save(path, "PNG", 0)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    if (!WriteResourceFile(resources + QStringLiteral("/images.qrc"))) {
        std::fprintf(stderr, "cannot write the resource file\n");
        return 1;
    }
    return 0;
}
