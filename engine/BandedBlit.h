#pragma once
// Whole-picture copies of the frame path (the source under a single plane,
// the plane itself) over row bands on the worker pool. Each band copies its
// own rows, so the result is DibBlit::Copy's, byte for byte.
#include "imagelib/TDibImg.h"

class BandedBlit {
  public:
    // DibBlit::Copy split into row bands (threads as TRowBands: 1 one loop,
    // 0 by the worker setting). A copy inside one picture runs as one loop,
    // since its rows may overlap.
    static void Copy(BrvImgUt::TDibImg& dst, int dx, int dy, int w, int h, const BrvImgUt::TDibImg& src,
                     int sx, int sy, int threads = 0);

    // DibBlit::StretchHalftone split into bands of destination rows. A
    // stretch inside one picture runs as one loop.
    static void StretchHalftone(BrvImgUt::TDibImg& dst, int dx, int dy, int dw, int dh,
                                const BrvImgUt::TDibImg& src, int sx, int sy, int sw, int sh,
                                int threads = 0);

    // Whether Copy(dst, dx, dy, w, h, src, 0, 0) writes every pixel of dst,
    // so whatever was there before is overwritten.
    static bool Covers(const BrvImgUt::TDibImg& dst, int dx, int dy, int w, int h,
                       const BrvImgUt::TDibImg& src);
};
