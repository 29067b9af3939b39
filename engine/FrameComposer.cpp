/*
 * Computes where the lattice sits, tiles an area of the frame with four planes, and fills what
 * lies around a placed picture. TileFlat turns each position into a phase within the tile and
 * copies block by block through NextRun. The mirror fills walk the frame pixel by pixel and ask an
 * index rule for the source: MirrorIndex when reading the frame itself, LoadedColumn and LoadedRow
 * when reading the separate loaded picture. No state is kept between calls.
 */
#include "engine/FrameComposer.h"

#include "engine/TRowBands.h"
#include "engine/TileAnchor.h"
#include "imagelib/DibBlit.h"

#include <algorithm>
#include <cstring>

using BrvImgUt::DibBlit;
using BrvImgUt::TDibImg;

void FrameComposer::CentrePoint(int code, int planeWidth, int planeHeight, int tileWidth, bool eLattice,
                                int& tilePointX, int& tilePointY) {
    // Codes past the last name the tile's sixth too.
    const auto anchor = TileAnchor::Known(code) ? TileAnchor::Code(code) : TileAnchor::kTileSixth;
    // Gives both coordinates; the lattice case below then replaces the x alone, for example 200
    // for a plane 300 wide.
    TileAnchor::PointOf(anchor, planeWidth, planeHeight, tileWidth, tilePointX, tilePointY);
    // The equilateral lattice's planes meet two thirds along.
    if (anchor == TileAnchor::kBottomRight && eLattice) tilePointX = 2 * planeWidth / 3;
}

namespace {

// The % operator takes the sign of the value, so -3 % 10 is -3; adding the modulus gives 7, a
// usable tile position.
std::int64_t PositiveMod(std::int64_t value, std::int64_t modulus) {
    const std::int64_t r = value % modulus;
    return r < 0 ? r + modulus : r;
}

// One run of the tiling along an axis: how far it goes and where it reads.
struct Run {
    int length;
    int planeIndex; // 0: first half of the tile, 1: second half
    int start;      // column or row inside that plane
};

// Expects phase in 0 to tileSize - 1. With planes of 100, a tile of 200, phase 150 and 30 pixels
// remaining, the run reads the second plane from 50 for min(50, 30) = 30 pixels.
Run NextRun(std::int64_t phase, int remaining, int planeSize, int tileSize) {
    Run run{};
    if (phase < planeSize) {
        run.planeIndex = 0;
        run.start = int(phase);
        run.length = int(std::min<std::int64_t>(planeSize - phase, remaining));
    } else {
        run.planeIndex = 1;
        run.start = int(phase - planeSize);
        run.length = int(std::min<std::int64_t>(tileSize - phase, remaining));
    }
    // The callers advance by this length, so a zero would keep their loops from ending.
    run.length = std::max(run.length, 1);
    return run;
}

} // namespace

void FrameComposer::TileFlat(TDibImg& frame, const TDibImg* const planes[4], const Tiling& t, int threads) {
    if (!frame.bits || t.tileWidth <= 0 || t.tileHeight <= 0 || t.planeWidth <= 0 || t.planeHeight <= 0)
        return;
    // Only the loop limits are clipped. The phases below still count from t.x0 and t.y0, so an
    // area that starts outside the frame keeps its lattice in place.
    const int x0 = std::max(t.x0, 0), x1 = std::min(t.x1, frame.width);
    const int y0 = std::max(t.y0, 0), y1 = std::min(t.y1, frame.height);
    if (x0 >= x1 || y0 >= y1) return;
    // Puts tile column 0 on the anchor: with anchorX = 30 and a tile 200 wide, pu is 170, and 30
    // columns into the area the phase is 200 mod 200 = 0.
    const std::int64_t pu = PositiveMod(-t.anchorX, t.tileWidth);
    const std::int64_t pv = PositiveMod(-t.anchorY, t.tileHeight);
    // Each band starts its runs at its own first row, so the copies are
    // those of the single loop, cut at band edges.
    const auto tileRows = [&](int bandFirst, int bandEnd) {
        for (int y = bandFirst; y < bandEnd;) {
            const std::int64_t tv = PositiveMod(y - t.y0 + pv, t.tileHeight);
            const Run rows = NextRun(tv, bandEnd - y, t.planeHeight, t.tileHeight);
            for (int x = x0; x < x1;) {
                const std::int64_t tu = PositiveMod(x - t.x0 + pu, t.tileWidth);
                const Run cols = NextRun(tu, x1 - x, t.planeWidth, t.tileWidth);
                // The row half counts 2 and the column half 1, so the lower left block is plane 2.
                // A null plane leaves its block of the frame untouched.
                const TDibImg* plane = planes[2 * rows.planeIndex + cols.planeIndex];
                if (plane)
                    DibBlit::Copy(frame, x, y, cols.length, rows.length, *plane, cols.start, rows.start);
                x += cols.length;
            }
            y += rows.length;
        }
    };
    TRowBands::Run(y0, y1, threads, std::int64_t(x1 - x0) * (y1 - y0), tileRows);
}

void FrameComposer::FillPlainBorders(TDibImg& frame, const PictureRect& r, int outputWidth,
                                     int outputHeight) {
    const COLORREF brush = frame.hasBrush ? frame.brushColor : RGB(255, 255, 255);
    const int w = std::min(outputWidth, frame.width), h = std::min(outputHeight, frame.height);
    // The side strips take the full height and the other two the full width; the corners they
    // share get the same colour twice.
    if (r.left > 0) DibBlit::Fill(frame, 0, 0, std::min(r.left, w), h, brush);
    if (r.top > 0) DibBlit::Fill(frame, 0, 0, w, std::min(r.top, h), brush);
    if (r.right < outputWidth) DibBlit::Fill(frame, std::max(r.right, 0), 0, w, h, brush);
    if (r.bottom < outputHeight) DibBlit::Fill(frame, 0, std::max(r.bottom, 0), w, h, brush);
}

// For low 10, high 30 and size 20, index 7 gives 13 and index 32 gives 27. Beyond one picture size
// the direction flips with each further size: index -15 is 25 away, so q = 1, r = 5 and the result
// is 24. The low side skips the edge pixel (9 gives 11), while the high side repeats it (30 gives
// 29).
std::int64_t FrameComposer::MirrorIndex(std::int64_t k, std::int64_t low, std::int64_t high,
                                        std::int64_t size) {
    if (k < low) {
        const std::int64_t d = low - k;
        if (d < size) return low + d;
        const std::int64_t q = d / size, r = d % size;
        return (q & 1) ? high - 1 - r : low + r;
    }
    if (k >= high) {
        const std::int64_t d = k - high;
        if (d < size) return high - 1 - d;
        const std::int64_t q = d / size, r = d % size;
        return (q & 1) ? low + r : high - 1 - r;
    }
    return k;
}

// The first reflection counts from the loaded picture's own edge, not from the crop. With low 10,
// size 40 and crop 5, index 7 gives 3 and index 12 gives 7; two past high gives 37. Where crop is
// added the result can pass size, so the caller must check it before reading.
std::int64_t FrameComposer::LoadedColumn(std::int64_t k, std::int64_t low, std::int64_t high,
                                         std::int64_t size, std::int64_t crop) {
    if (k < low) {
        const std::int64_t d = low - k;
        if (d < size) return d;
        const std::int64_t q = d / size, r = d % size;
        return (q & 1) ? size - r - 1 : crop + r;
    }
    if (k >= high) {
        const std::int64_t d = k - high;
        if (d < size) return size - d - 1;
        const std::int64_t q = d / size, r = d % size;
        return (q & 1) ? r : size - r - 1;
    }
    return crop + (k - low);
}

// Outside low to high - 1 every branch lands in 0 to size - 1, provided size is above zero; the
// inside branch adds crop and can go further.
std::int64_t FrameComposer::LoadedRow(std::int64_t k, std::int64_t low, std::int64_t high, std::int64_t size,
                                      std::int64_t crop) {
    if (k < low) {
        const std::int64_t d = low - k;
        if (d < size) return d;
        const std::int64_t q = d / size, r = d % size;
        return (q & 1) ? size - r - 1 : r;
    }
    if (k >= high) {
        const std::int64_t d = k - high;
        if (d < size) return size - 1 - d;
        const std::int64_t q = d / size, r = d % size;
        return (q & 1) ? r : size - r - 1;
    }
    return crop + (k - low);
}

namespace {

bool CoversFrame(const TDibImg& frame, const FrameComposer::PictureRect& r) {
    return r.left <= 0 && r.top <= 0 && r.right >= frame.width && r.bottom >= frame.height;
}

bool Inside(int x, int y, const FrameComposer::PictureRect& r) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

} // namespace

// Works in place and in any row order, because the sources are clamped into the visible part of
// the picture and those pixels are never written.
void FrameComposer::FillMirrorBorders(TDibImg& frame, const PictureRect& r) {
    if (!frame.bits || CoversFrame(frame, r) || r.width < 1 || r.height < 1) return;
    // The pixels read must lie inside both the picture and the frame.
    const int left = std::max(r.left, 0), right = std::min(r.right, frame.width);
    const int top = std::max(r.top, 0), bottom = std::min(r.bottom, frame.height);
    if (left >= right || top >= bottom) return;
    for (int y = 0; y < frame.height; ++y) {
        // A picture partly outside the frame can mirror to a row the frame lacks. With the picture
        // on rows -20 to 79, height 100, row 170 maps to -11 and is clamped to 0.
        const int sy =
            int(std::clamp<std::int64_t>(MirrorIndex(y, r.top, r.bottom, r.height), top, bottom - 1));
        const std::uint8_t* srcRow = frame.PixelAt(0, sy);
        std::uint8_t* dstRow = frame.PixelAt(0, y);
        for (int x = 0; x < frame.width; ++x) {
            if (Inside(x, y, r)) {
                // The loop's own step then lands on r.right, the first column past the picture.
                x = std::max(x, r.right - 1); // skip the rest of the picture's row
                continue;
            }
            const int sx =
                int(std::clamp<std::int64_t>(MirrorIndex(x, r.left, r.right, r.width), left, right - 1));
            std::memcpy(dstRow + 3 * x, srcRow + 3 * sx, 3);
        }
    }
}

void FrameComposer::FillMirrorBordersFromLoaded(TDibImg& frame, const PictureRect& r, const TDibImg& loaded,
                                                int cropX, int cropY) {
    if (!frame.bits || !loaded.bits || CoversFrame(frame, r) || r.width < 1 || r.height < 1) return;
    const std::int64_t ew = loaded.width, eh = loaded.height;
    for (int y = 0; y < frame.height; ++y) {
        const std::int64_t sy = LoadedRow(y, r.top, r.bottom, eh, cropY);
        // Skipped rather than clamped, so this row keeps its earlier pixels; the column test below
        // does the same for single pixels.
        if (sy < 0 || sy >= eh) continue;
        const std::uint8_t* srcRow = loaded.PixelAt(0, int(sy));
        std::uint8_t* dstRow = frame.PixelAt(0, y);
        for (int x = 0; x < frame.width; ++x) {
            if (Inside(x, y, r)) {
                x = std::max(x, r.right - 1);
                continue;
            }
            const std::int64_t sx = LoadedColumn(x, r.left, r.right, ew, cropX);
            if (sx < 0 || sx >= ew) continue;
            std::memcpy(dstRow + 3 * x, srcRow + 3 * sx, 3);
        }
    }
}
