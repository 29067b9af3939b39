/*
 * Places one picture inside an area of another, and extends a rectangle of a picture by
 * reflection. DrawImage first works out a Placement, the source part to read and the destination
 * rectangle it covers, then copies or stretches the pixels, paints what is left of the area and
 * hands the covered rectangle back through area. MirrorExtend works in place and takes its source
 * rows and columns from ReflectedIndex.
 */
#include "imagelib/DrawInRect.h"

#include "imagelib/DibBlit.h"
#include "platform/CheckedMath.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace BrvImgUt {

namespace {

struct Placement {
    TRect covered; // where the picture lands in dc
    // The part of the picture that is read, in its own pixels. The offsets stay 0 unless a centred
    // picture is cropped.
    int srcX = 0, srcY = 0, srcW = 0, srcH = 0;
};

// One axis of a centred picture at actual size. A picture larger than the
// area starts at the area's edge and is read from the matching column.
void CentreAxis(int areaStart, int areaEnd, int size, int& start, int& source, int& drawn) {
    const int areaSize = areaEnd - areaStart;
    // An area of 0 to 100 and size 40 give origin 30, all 40 pixels drawn. Size 150 gives origin
    // -25, so drawing starts at 0 and reads 100 pixels from source column 25.
    const int origin = areaStart + (areaSize - size) / 2;
    if (origin < areaStart) {
        start = areaStart;
        source = areaStart - origin;
        drawn = areaSize;
    } else {
        start = origin;
        source = 0;
        // The limit matters when the picture is one pixel too large: size 101 in 100 gives -1 / 2
        // = 0, so the origin is not before the area, yet only 100 pixels fit.
        drawn = std::min(areaEnd - origin, size);
    }
}

Placement PlaceActualSize(const TRect& area, int w, int h, bool centre) {
    Placement p;
    int x, y, drawnW, drawnH;
    if (centre) {
        CentreAxis(area.left, area.right, w, x, p.srcX, drawnW);
        CentreAxis(area.top, area.bottom, h, y, p.srcY, drawnH);
    } else {
        x = area.left;
        y = area.top;
        // Uncentred, the picture sits in the top-left corner and loses what sticks out on the
        // right and at the bottom.
        drawnW = std::min(area.Width(), w);
        drawnH = std::min(area.Height(), h);
    }
    p.srcW = drawnW;
    p.srcH = drawnH;
    p.covered = {x, y, x + drawnW, y + drawnH};
    return p;
}

// A scaled size in pixels, at least one: a strip far narrower than its
// area still shows as a line of its colour rather than vanishing.
int ScaledSide(float size) {
    // A 1000 x 1 picture fitted into 100 x 100 has a height of 0.1, which would round to 0 and is
    // raised to 1.
    return std::max(TruncToInt(size + 0.5f), 1);
}

// Both heights are divisors here, so the caller must have ruled out empty pictures and areas.
// Fitting shrinks the covered rectangle and reads the whole picture; filling keeps the whole area
// and crops the source instead.
Placement PlaceScaled(const TRect& area, int w, int h, bool centre, bool fit) {
    Placement p;
    const int areaW = area.Width(), areaH = area.Height();
    const float aspect = float(w) / float(h);
    const float areaAspect = float(areaW) / float(areaH);
    p.covered = area;
    p.srcW = w;
    p.srcH = h;
    // The picture is relatively wider than the area, so the width decides. For 200 x 100 in 100 x
    // 100, fitting draws 50 rows, moved down by 25 when centred; filling reads 100 columns, from
    // column 50 when centred.
    if (aspect >= areaAspect) {
        if (fit) {
            const int drawnH = ScaledSide(float(areaW) / aspect);
            const int shift = centre ? (area.bottom - (area.top + drawnH)) / 2 : 0;
            p.covered.top = area.top + shift;
            p.covered.bottom = area.top + drawnH + shift;
        } else {
            p.srcW = ScaledSide(float(h) * areaAspect);
            p.srcX = centre ? (w - p.srcW) / 2 : 0;
        }
    } else {
        if (fit) {
            const int drawnW = ScaledSide(float(areaH) * aspect);
            const int shift = centre ? (area.right - area.left - drawnW) / 2 : 0;
            p.covered.left = area.left + shift;
            p.covered.right = area.left + drawnW + shift;
        } else {
            p.srcH = ScaledSide(float(w) / areaAspect);
            p.srcY = centre ? (h - p.srcH) / 2 : 0;
        }
    }
    return p;
}

COLORREF BrushOf(const TDibImg& dc) {
    return dc.hasBrush ? dc.brushColor : RGB(255, 255, 255);
}

// The bands of the area that the covered rectangle leaves free.
void PaintMargins(TDibImg& dc, const TRect& area, const TRect& covered) {
    const COLORREF brush = BrushOf(dc);
    if (covered.left > area.left) DibBlit::Fill(dc, area.left, area.top, covered.left, area.bottom, brush);
    if (covered.top > area.top) DibBlit::Fill(dc, area.left, area.top, area.right, covered.top, brush);
    if (covered.right < area.right)
        DibBlit::Fill(dc, covered.right, area.top, area.right, area.bottom, brush);
    if (covered.bottom < area.bottom)
        DibBlit::Fill(dc, area.left, covered.bottom, area.right, area.bottom, brush);
}

} // namespace

void DrawInRect::DrawImage(TDibImg& dc, const TDibImg* pic, TRect& area, bool centre, short mode,
                           bool stretch, bool fillMargins, uint8 flip) {
    if (!pic) {
        if (fillMargins) DibBlit::Fill(dc, area.left, area.top, area.right, area.bottom, BrushOf(dc));
        return;
    }
    const int w = pic->width, h = pic->height;
    if (!pic->HasPixels() || w < 1 || h < 1) return;
    if (area.Width() < 1 || area.Height() < 1) return;
    const bool mirrorX = flip == kMirrorLeftRight || flip == kBoth;
    const bool mirrorY = flip == kUpsideDown || flip == kBoth;

    if (stretch) {
        DibBlit::StretchHalftoneFlipped(dc, area.left, area.top, area.Width(), area.Height(), *pic, 0, 0, w,
                                        h, mirrorX, mirrorY);
        return;
    }
    // A picture of exactly the area's size needs no scaling in any mode, and negative modes count
    // as actual size too.
    const bool actualSize = mode <= kActualSize || (w == area.Width() && h == area.Height());
    const Placement p =
        actualSize ? PlaceActualSize(area, w, h, centre) : PlaceScaled(area, w, h, centre, mode == kFit);
    const int coveredW = p.covered.Width(), coveredH = p.covered.Height();
    // Copy cannot mirror, so a mirrored picture goes through the stretch even at actual size, with
    // equal source and destination sizes. The source part is chosen before mirroring.
    if (actualSize && !mirrorX && !mirrorY) {
        DibBlit::Copy(dc, p.covered.left, p.covered.top, coveredW, coveredH, *pic, p.srcX, p.srcY);
    } else {
        DibBlit::StretchHalftoneFlipped(dc, p.covered.left, p.covered.top, coveredW, coveredH, *pic, p.srcX,
                                        p.srcY, p.srcW, p.srcH, mirrorX, mirrorY);
    }
    // This has to come before area is overwritten, as the margins are the difference between the
    // two rectangles.
    if (fillMargins) PaintMargins(dc, area, p.covered);
    area = p.covered;
}

// Counts how many whole band lengths k lies outside (q) and the rest (r); the direction turns with
// each length. For the band 10 to 13, k = 13, 14, 15 give 12, 11, 10, and 16 and 17 give 10 and
// 11. The band must not be empty, since its length is the divisor.
int DrawInRect::ReflectedIndex(int k, int first, int end) {
    const int length = end - first;
    if (k < first) {
        const int t = first - k, q = t / length, r = t % length;
        return q % 2 == 0 ? first + r : end - 1 - r;
    }
    if (k >= end) {
        const int t = k - end, q = t / length, r = t % length;
        return q % 2 == 0 ? end - 1 - r : first + r;
    }
    return k;
}

void DrawInRect::MirrorExtend(TDibImg* pic, int x, int y, int w, int h) {
    if (!pic || !pic->HasPixels()) return;
    const int left = std::max(x, 0), top = std::max(y, 0);
    // The sum is taken in 64 bits, so a huge w cannot overflow before it is cut to the picture's
    // width.
    const int right = int(std::min<std::int64_t>(pic->width, std::int64_t(left) + w));
    const int bottom = int(std::min<std::int64_t>(pic->height, std::int64_t(top) + h));
    if (right - left < 1 || bottom - top < 1) return;

    // The column mapping is the same for each row, so it is worked out once.
    std::vector<int> sourceColumn(std::size_t(pic->width));
    for (int k = 0; k < pic->width; ++k)
        sourceColumn[std::size_t(k)] = ReflectedIndex(k, left, right);
    for (int i = 0; i < pic->height; ++i) {
        const int sourceRow = ReflectedIndex(i, top, bottom);
        // An outside row maps to a row inside the rectangle, so only an inside row maps to itself.
        const bool rowInside = sourceRow == i;
        std::uint8_t* out = pic->PixelAt(0, i);
        const std::uint8_t* in = pic->PixelAt(0, sourceRow);
        for (int k = 0; k < pic->width; ++k) {
            // Pixels inside are the source of all the others and are never written, which is why
            // the order of rows and columns does not matter.
            if (rowInside && k >= left && k < right) continue;
            std::memcpy(out + 3 * k, in + 3 * sourceColumn[std::size_t(k)], 3);
        }
    }
}

} // namespace BrvImgUt
