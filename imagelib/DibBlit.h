#pragma once
// Block transfers between pictures, as our own loops over the bytes:
// copies clipped to both pictures, halftone (area-average) and nearest-pixel
// stretching, and solid fills. Coordinates count from the top-left.
#include "imagelib/TDibImg.h"

namespace BrvImgUt {

class DibBlit {
  public:
    // Copies w x h pixels from (sx, sy) of src to (dx, dy) of dst, clipped to
    // both pictures. src and dst may be the same picture.
    static void Copy(TDibImg& dst, int dx, int dy, int w, int h, const TDibImg& src, int sx, int sy);
    // Stretches the src area (sx, sy, sw, sh) onto the dst area (dx, dy, dw, dh):
    // each destination pixel is the average of the source area it covers.
    static void StretchHalftone(TDibImg& dst, int dx, int dy, int dw, int dh, const TDibImg& src, int sx,
                                int sy, int sw, int sh);
    // The same, mirrored within the destination area: left-right with
    // mirrorX, upside down with mirrorY (GDI's negative destination extents).
    static void StretchHalftoneFlipped(TDibImg& dst, int dx, int dy, int dw, int dh, const TDibImg& src,
                                       int sx, int sy, int sw, int sh, bool mirrorX, bool mirrorY);
    // StretchHalftoneFlipped for the destination area's rows first .. end - 1
    // only (counted from the area's top before mirroring), so that bands of
    // rows can be stretched side by side.
    static void StretchHalftoneRows(TDibImg& dst, int dx, int dy, int dw, int dh, const TDibImg& src, int sx,
                                    int sy, int sw, int sh, bool mirrorX, bool mirrorY, int first, int end);
    // The same with the nearest source pixel (colour-on-colour mode).
    static void StretchNearest(TDibImg& dst, int dx, int dy, int dw, int dh, const TDibImg& src, int sx,
                               int sy, int sw, int sh);
    // Fills (left, top, right, bottom), right and bottom excluded, clipped.
    static void Fill(TDibImg& dst, int left, int top, int right, int bottom, COLORREF color);
};

} // namespace BrvImgUt
