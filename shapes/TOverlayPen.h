#pragma once
// The drawing steps of the shapes' guide overlays, in logical window
// coordinates (y down): lines at UiLineWidth, split outlines, ellipses and
// arcs drawn as short segments (so their direction stays counter-clockwise
// on screen whatever the picture's own flip), cubic curves and label text.
#include "platform/WinTypes.h"

#include <QString>

#include <span>

namespace BrvImgUt {
class DibPainter;
}

class TOverlayPen {
  public:
    static constexpr COLORREF kYellow = RGB(255, 255, 0);
    static constexpr COLORREF kGreen = RGB(0, 255, 0);
    static constexpr COLORREF kRed = RGB(255, 0, 0);
    static constexpr COLORREF kBlue = RGB(0, 0, 255);
    static constexpr COLORREF kOrange = RGB(255, 151, 0);
    static constexpr COLORREF kLightBlue = RGB(34, 238, 255);
    static constexpr COLORREF kSilver = RGB(192, 192, 192);
    static constexpr COLORREF kBlack = RGB(0, 0, 0);

    static void Line(BrvImgUt::DibPainter& w, COLORREF color, TPoint a, TPoint b);
    static void Polyline(BrvImgUt::DibPainter& w, COLORREF color, const TPoint* points, int count,
                         bool closed);
    // An overlay line, drawn from a to b.
    struct Segment {
        TPoint a;
        TPoint b;
    };
    // A split cell's overlay: the split line in red, then one half's lines in
    // yellow and the other's in green, so green shows where the halves
    // touch. firstYellow says which half is the yellow one.
    static void SplitOutline(BrvImgUt::DibPainter& w, TPoint splitFrom, TPoint splitTo, bool firstYellow,
                             std::span<const Segment> first, std::span<const Segment> second);
    // The ellipse inscribed in (left, top, right, bottom).
    static void Ellipse(BrvImgUt::DibPainter& w, COLORREF color, TRect box);
    // Counter-clockwise from the direction of start to that of end, about the
    // centre of box; coinciding points give the whole ellipse.
    static void Arc(BrvImgUt::DibPainter& w, COLORREF color, TRect box, TPoint start, TPoint end);
    // The cubic curve through control points (x0, y0) .. (x3, y3) as steps - 1
    // segments; nothing below 4 steps. Returns the segments drawn.
    static int Bezier(BrvImgUt::DibPainter& w, const int points[8], int steps, COLORREF color);
    static void FillRect(BrvImgUt::DibPainter& w, TRect box, COLORREF color);
    // The overlay face: sans-serif at UiFontHeight.
    static TPoint TextSize(const QString& text);
    static void Text(BrvImgUt::DibPainter& w, int x, int y, const QString& text, COLORREF color);
    // U++'s FormatDouble(value, digits, 0x2016): `digits` significant
    // digits, trailing zeros kept, and an exponent ("2.7e+02") once the
    // integer part needs more digits than that.
    static QString FormatSignificant(double value, int digits);
};
