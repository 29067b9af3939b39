/*
 * Checks whether a table-mode Build has everything it writes to, and draws the coloured lines of
 * the overlays. TablesFrame returns an empty frame at the first thing lacking, so callers need to
 * test only its tables pointer. SplitOutline draws through Line, where later lines cover earlier
 * ones.
 */
#include "shapes/kaleido/TShapeSteps.h"

#include "engine/MappingTables.h"
#include "engine/TEffView.h"
#include "engine/TOptBlock.h"
#include "platform/UiStyle.h"
#include "imagelib/DibPainter.h"
#include "shapes/kaleido/QuoTableFill.h"

#include <QPen>

#include <algorithm>

TShapeSteps::Frame TShapeSteps::TablesFrame(TEffView& view, const TOptBlock& options,
                                            std::uint8_t antialias) {
    // A cell the view refused has no planes.
    if (!view.Plane(0) || !view.SampledPicture()) return {};
    MappingTables& tables = view.BaseTables();
    if (!tables.HasCoords()) return {};
    if (antialias != 0 && !tables.SubA()) return {};
    Frame frame;
    frame.tables = &tables;
    // These point into the options' own arrays, so the frame must not outlive the options.
    frame.offX = options.subPixelX.data();
    frame.offY = options.subPixelY.data();
    frame.samples = QuoTableFill::SampleCount(antialias, tables.SubB() != nullptr);
    return frame;
}

void TShapeSteps::Line(BrvImgUt::DibPainter& w, COLORREF colour, TPoint a, TPoint b) {
    if (!w.IsActive()) return;
    QPen pen(QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour)));
    // At least 1, since Qt draws a pen of width 0 as a cosmetic line.
    pen.setWidth(std::max(1, UiLineWidth));
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    w.Painter().setPen(pen);
    w.Line(a.x, a.y, b.x, b.y);
}

void TShapeSteps::SplitOutline(BrvImgUt::DibPainter& w, TPoint splitFrom, TPoint splitTo, bool firstYellow,
                               std::span<const Segment> first, std::span<const Segment> second) {
    Line(w, kRed, splitFrom, splitTo);
    for (const Segment& s : firstYellow ? first : second)
        Line(w, kYellow, s.a, s.b);
    // Drawn last, over any yellow line along the same edge.
    for (const Segment& s : firstYellow ? second : first)
        Line(w, kGreen, s.a, s.b);
}
