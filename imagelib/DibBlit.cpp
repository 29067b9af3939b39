/*
 * Copies, scales and fills rectangles of 24-bit pictures, with y counted from the top. The plain
 * copy clips both rectangles first. The scaling routines keep the full destination rectangle for
 * their mapping and skip pixels that fall outside the picture, so a partly hidden result has the
 * same scale as a visible one. The halftone entry points all end in StretchHalftoneRows, which can
 * also produce just a band of rows.
 */
#include "imagelib/DibBlit.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace BrvImgUt {

void DibBlit::Copy(TDibImg& dst, int dx, int dy, int w, int h, const TDibImg& src, int sx, int sy) {
    if (!dst.bits || !src.bits || w <= 0 || h <= 0) return;
    // Clip against the source, then the destination, moving both origins together.
    if (sx < 0) {
        // Shifts the destination by the part cut off: sx = -3, dx = 5, w = 10 becomes sx = 0, dx =
        // 8, w = 7.
        dx -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        dy -= sy;
        h += sy;
        sy = 0;
    }
    if (dx < 0) {
        sx -= dx;
        w += dx;
        dx = 0;
    }
    if (dy < 0) {
        sy -= dy;
        h += dy;
        dy = 0;
    }
    // Both left edges are now at or past 0, so only the right and bottom ends remain to be cut; a
    // rectangle wholly outside ends up with w or h at 0 or less.
    w = std::min({w, src.width - sx, dst.width - dx});
    h = std::min({h, src.height - sy, dst.height - dy});
    if (w <= 0 || h <= 0) return;
    const std::size_t bytes = std::size_t(w) * 3;
    const bool sameRows = &dst == &src;
    // Overlapping copies inside one picture run in the direction that keeps
    // unread source rows intact.
    if (sameRows && dy > sy) {
        for (int row = h - 1; row >= 0; --row)
            std::memmove(dst.PixelAt(dx, dy + row), src.PixelAt(sx, sy + row), bytes);
    } else {
        for (int row = 0; row < h; ++row)
            std::memmove(dst.PixelAt(dx, dy + row), src.PixelAt(sx, sy + row), bytes);
    }
}

void DibBlit::StretchHalftone(TDibImg& dst, int dx, int dy, int dw, int dh, const TDibImg& src, int sx,
                              int sy, int sw, int sh) {
    StretchHalftoneFlipped(dst, dx, dy, dw, dh, src, sx, sy, sw, sh, false, false);
}

void DibBlit::StretchHalftoneFlipped(TDibImg& dst, int dx, int dy, int dw, int dh, const TDibImg& src, int sx,
                                     int sy, int sw, int sh, bool mirrorX, bool mirrorY) {
    StretchHalftoneRows(dst, dx, dy, dw, dh, src, sx, sy, sw, sh, mirrorX, mirrorY, 0, dh);
}

// Makes the rows first to end - 1 of the scaled image, counted before mirroring. dh must still be
// the full height, since it sets the scale; each row depends only on its own number, so bands made
// separately join without seams.
void DibBlit::StretchHalftoneRows(TDibImg& dst, int dx, int dy, int dw, int dh, const TDibImg& src, int sx,
                                  int sy, int sw, int sh, bool mirrorX, bool mirrorY, int first, int end) {
    if (!dst.bits || !src.bits || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    if (sx < 0 || sy < 0 || sx + sw > src.width || sy + sh > src.height) {
        // Clip the source area; the destination keeps its full size.
        const int left = std::max(sx, 0), top = std::max(sy, 0);
        const int right = std::min(sx + sw, src.width), bottom = std::min(sy + sh, src.height);
        if (right <= left || bottom <= top) return;
        sx = left;
        sy = top;
        sw = right - left;
        sh = bottom - top;
    }
    // Box filter: destination pixel i covers source [i*sw/dw, (i+1)*sw/dw).
    // Weights in units of 1/dw (columns) and 1/dh (rows) keep it exact.
    struct Span {
        int first;
        int last;
    };
    std::vector<Span> cols(dw);
    for (int i = 0; i < dw; ++i) {
        const long long a = (long long)i * sw, b = (long long)(i + 1) * sw;
        // The end is exclusive, hence b - 1. With sw = 5 and dw = 2, pixel 0 covers [0, 5) and
        // takes source columns 0 to 2, while pixel 1 covers [5, 10) and takes columns 2 to 4.
        cols[i] = {int(a / dw), int((b - 1) / dw)};
    }
    for (int j = std::max(first, 0); j < std::min(end, dh); ++j) {
        const int ty = mirrorY ? dy + dh - 1 - j : dy + j;
        if (ty < 0 || ty >= dst.height) continue;
        const long long ra = (long long)j * sh, rb = (long long)(j + 1) * sh;
        const int firstRow = int(ra / dh), lastRow = int((rb - 1) / dh);
        std::uint8_t* out = dst.PixelAt(0, ty);
        for (int i = 0; i < dw; ++i) {
            const int tx = mirrorX ? dx + dw - 1 - i : dx + i;
            if (tx < 0 || tx >= dst.width) continue;
            const long long ca = (long long)i * sw, cb = (long long)(i + 1) * sw;
            double sum[3] = {0, 0, 0};
            double total = 0;
            for (int r = firstRow; r <= lastRow; ++r) {
                const long long rowLo = std::max<long long>(ra, (long long)r * dh);
                const long long rowHi = std::min<long long>(rb, (long long)(r + 1) * dh);
                const double wr = double(rowHi - rowLo);
                const std::uint8_t* in = src.PixelAt(sx, sy + r);
                for (int c = cols[i].first; c <= cols[i].last; ++c) {
                    // The overlap of source column c with the pixel's span. In the 5 to 2 case,
                    // columns 0, 1 and 2 weigh 2, 2 and 1 for pixel 0, so the shared middle column
                    // is split evenly between the two pixels.
                    const long long colLo = std::max<long long>(ca, (long long)c * dw);
                    const long long colHi = std::min<long long>(cb, (long long)(c + 1) * dw);
                    const double weight = wr * double(colHi - colLo);
                    sum[0] += weight * in[3 * c];
                    sum[1] += weight * in[3 * c + 1];
                    sum[2] += weight * in[3 * c + 2];
                    total += weight;
                }
            }
            // The weights add up to sw * sh, so the total is above zero; the 0.5 rounds to the
            // nearest value.
            for (int k = 0; k < 3; ++k)
                out[3 * tx + k] = std::uint8_t(std::min(255.0, sum[k] / total + 0.5));
        }
    }
}

void DibBlit::StretchNearest(TDibImg& dst, int dx, int dy, int dw, int dh, const TDibImg& src, int sx, int sy,
                             int sw, int sh) {
    if (!dst.bits || !src.bits || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    for (int j = 0; j < dh; ++j) {
        const int ty = dy + j;
        // Rounds down, so doubling two rows to four reads rows 0, 0, 1, 1. The product is made in
        // 64 bits because j * sh could overflow an int.
        const int syy = sy + int((long long)j * sh / dh);
        // Source rows outside the picture leave the destination row as it was.
        if (ty < 0 || ty >= dst.height || syy < 0 || syy >= src.height) continue;
        std::uint8_t* out = dst.PixelAt(0, ty);
        const std::uint8_t* in = src.PixelAt(0, syy);
        for (int i = 0; i < dw; ++i) {
            const int tx = dx + i;
            const int sxx = sx + int((long long)i * sw / dw);
            if (tx < 0 || tx >= dst.width || sxx < 0 || sxx >= src.width) continue;
            std::memcpy(out + 3 * tx, in + 3 * sxx, 3);
        }
    }
}

void DibBlit::Fill(TDibImg& dst, int left, int top, int right, int bottom, COLORREF color) {
    if (!dst.bits) return;
    // Right and bottom are exclusive, so they are limited to the width and height themselves, not
    // to the last pixel.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, dst.width);
    bottom = std::min(bottom, dst.height);
    if (right <= left || bottom <= top) return;
    const std::uint8_t b = std::uint8_t(GetBValue(color)), g = std::uint8_t(GetGValue(color)),
                       r = std::uint8_t(GetRValue(color));
    for (int y = top; y < bottom; ++y) {
        std::uint8_t* p = dst.PixelAt(left, y);
        for (int x = left; x < right; ++x, p += 3) {
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    }
}

} // namespace BrvImgUt
