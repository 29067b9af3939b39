/*
 * Splits copies and stretches into row bands that TRowBands runs, with DibBlit doing the pixel
 * work. A band writes no row of another band, which is why calls with the same picture on both
 * sides go to DibBlit whole.
 */
#include "engine/BandedBlit.h"

#include "engine/TRowBands.h"
#include "imagelib/DibBlit.h"

#include <algorithm>
#include <cstdint>

using BrvImgUt::DibBlit;
using BrvImgUt::TDibImg;

void BandedBlit::Copy(TDibImg& dst, int dx, int dy, int w, int h, const TDibImg& src, int sx, int sy,
                      int threads) {
    if (&dst == &src || !dst.bits || !src.bits || w <= 0 || h <= 0) {
        DibBlit::Copy(dst, dx, dy, w, h, src, sx, sy);
        return;
    }
    // The rows i of the block that land inside both pictures; DibBlit clips
    // the columns of every band alike.
    const std::int64_t first = std::max<std::int64_t>({0, -std::int64_t(sy), -std::int64_t(dy)});
    // With sy = -3, dy = -5, h = 10, a source 20 high and a target 4 high, first is 5 and end is
    // min(10, 23, 9) = 9: rows 5 to 8 go to target rows 0 to 3.
    const std::int64_t end =
        std::min<std::int64_t>({h, std::int64_t(src.height) - sy, std::int64_t(dst.height) - dy});
    if (end <= first) return;
    const std::int64_t pixels = (end - first) * std::min<std::int64_t>(w, dst.width);
    TRowBands::Run(int(first), int(end), threads, pixels, [&](int bandFirst, int bandEnd) {
        DibBlit::Copy(dst, dx, dy + bandFirst, w, bandEnd - bandFirst, src, sx, sy + bandFirst);
    });
}

bool BandedBlit::Covers(const TDibImg& dst, int dx, int dy, int w, int h, const TDibImg& src) {
    if (!dst.bits || !src.bits || &dst == &src || dx > 0 || dy > 0) return false;
    // The copied block, clipped to the source, reaches the right and bottom edges.
    const std::int64_t right = std::int64_t(dx) + std::min(w, src.width);
    const std::int64_t bottom = std::int64_t(dy) + std::min(h, src.height);
    // A block starting at dx = -2 needs at least dst.width + 2 columns from both w and the source.
    return right >= dst.width && bottom >= dst.height;
}

void BandedBlit::StretchHalftone(TDibImg& dst, int dx, int dy, int dw, int dh, const TDibImg& src, int sx,
                                 int sy, int sw, int sh, int threads) {
    if (&dst == &src || dh < 2) {
        DibBlit::StretchHalftone(dst, dx, dy, dw, dh, src, sx, sy, sw, sh);
        return;
    }
    const std::int64_t pixels = std::int64_t(std::max(dw, 0)) * dh;
    // Each band passes the full rectangles and only limits the rows, so the scale does not depend
    // on the cuts.
    TRowBands::Run(0, dh, threads, pixels, [&](int first, int end) {
        DibBlit::StretchHalftoneRows(dst, dx, dy, dw, dh, src, sx, sy, sw, sh, false, false, first, end);
    });
}
