#pragma once
// Drawing into a picture the way a device context would: coordinates from
// the top-left, the picture's pen, brush and font, no antialiasing. A QPainter
// works on the picture's own bytes through a vertically flipped transform, so
// a line or text drawn at (x, y) lands in memory row height - 1 - y.
#include "imagelib/TDibImg.h"

#include <QPainter>

#include <memory>
#include <vector>

class QImage;

namespace BrvImgUt {

class DibPainter {
  public:
    explicit DibPainter(TDibImg& picture);
    ~DibPainter();
    DibPainter(const DibPainter&) = delete;
    DibPainter& operator=(const DibPainter&) = delete;

    bool IsActive() const;

    // A line from (x0, y0) to (x1, y1) with the current pen; like LineTo the
    // end point itself is left out.
    void Line(int x0, int y0, int x1, int y1);
    // Ellipse inside (left, top, right, bottom), right and bottom excluded:
    // outlined with the pen, filled with the brush.
    void Ellipse(int left, int top, int right, int bottom);
    // Polygon outlined with the pen and filled with the brush; winding true
    // for the winding fill rule, else alternate (odd-even).
    void Polygon(const std::vector<TPoint>& points, bool winding = false);
    // Fills (left, top, right, bottom), right and bottom excluded, with colour.
    void FillRect(int left, int top, int right, int bottom, COLORREF color);
    // Text whose top-left corner is (x, y), in the picture's font and colours.
    void Text(int x, int y, const QString& text);
    // Width and height of text in the picture's font.
    static TPoint TextSize(const TDibImg& picture, const QString& text);

    QPainter& Painter() { return *painter_; }

  private:
    void ApplyState();

    TDibImg& picture_;
    std::unique_ptr<QImage> image_;
    std::unique_ptr<QPainter> painter_;
};

} // namespace BrvImgUt
