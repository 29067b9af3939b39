/*
 * Measures the note's text, draws a grey box with a red frame centred around it, and hands back a
 * reference point for the caller's further text. Box and text share one set of measurements, so
 * they stay aligned at any font size.
 */
#include "engine/TOutsideNote.h"

#include "imagelib/DibPainter.h"
#include "platform/UiStyle.h"

#include <QFont>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPen>

void TOutsideNote::Draw(BrvImgUt::DibPainter& w, int outputWidth, int outputHeight, int& refX, int& refY) {
    const QString text = QString::fromLatin1(kText);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    // Qt accepts only pixel sizes above zero.
    font.setPixelSize(UiFontHeight > 0 ? UiFontHeight : 1);
    font.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics metrics(font);
    const int textWidth = metrics.horizontalAdvance(text);
    const int textHeight = metrics.height();

    const int boxWidth = textWidth + 10;
    // With a text width of 300 in an output 800 wide, the box is 310 wide and runs from 245 to
    // 555.
    const int left = outputWidth / 2 - boxWidth / 2;
    const int right = left + boxWidth;
    const int top = (outputHeight - textHeight - 10) / 2;
    const int bottom = top + textHeight + 10;

    if (w.IsActive()) {
        QPainter& painter = w.Painter();
        w.FillRect(left, top, right, bottom, 0xC0C0C0);
        // Paired with restore below, so the pen, font and transform set here don't reach the
        // caller's later drawing.
        painter.save();
        QPen pen(QColor(255, 0, 0));
        pen.setWidth(2 * (UiLineWidth > 0 ? UiLineWidth : 1));
        painter.setPen(pen);
        w.Line(left, top, right, top);
        w.Line(right, top, right, bottom);
        w.Line(right, bottom, left, bottom);
        w.Line(left, bottom, left, top);
        // Glyphs are areas: the continuous flip puts logical y onto height - y.
        const int height = painter.device() ? painter.device()->height() : 0;
        painter.setTransform(QTransform(1, 0, 0, -1, 0, height));
        painter.setPen(QColor(0, 0, 0));
        painter.setFont(font);
        // drawText takes the baseline, so the ascent is added to the text's top edge.
        painter.drawText(QPointF(outputWidth / 2 - textWidth / 2, top + 4 + metrics.ascent()), text);
        painter.restore();
    }
    // Set even when the painter is inactive, since callers still receive the position.
    refX = outputWidth / 2;
    refY = bottom - UiMarkSize - 4;
}
