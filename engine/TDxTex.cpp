/*
 * Manages one square Direct3D texture with its mip levels and moves pixels between pictures and
 * surface contexts. Create makes the texture, for which the device must be set; Fill then composes
 * four quadrants into a full-size picture and writes the levels from it. CopyFrom instead rebuilds
 * another object's texture level by level. Pixels are reached through a level's surface and its
 * context, and the context is given back before the surface. The object holds one reference to its
 * texture, which Release gives up.
 */
#include "engine/TDxTex.h"

#include "engine/BandedBlit.h"
#include "engine/TGlTex.h"
#include "engine/TRowBands.h"
#include "imagelib/DibBlit.h"
#include "imagelib/TDibImg.h"

#include <algorithm>

namespace {

// Cuts a copy rectangle to both areas and returns false when nothing is left. A negative origin on
// one side becomes 0, and the other side's origin moves along so that pixels still pair up: dx =
// -3, sx = 0, w = 10 becomes dx = 0, sx = 3, w = 7. In each line the origin is zeroed last because
// the two steps before it still read it.
bool Clip(int& dx, int& dy, int& sx, int& sy, int& w, int& h, int dw, int dh, int sw, int sh) {
    if (dx < 0) w += dx, sx -= dx, dx = 0;
    if (dy < 0) h += dy, sy -= dy, dy = 0;
    if (sx < 0) w += sx, dx -= sx, sx = 0;
    if (sy < 0) h += sy, dy -= sy, sy = 0;
    w = std::min({w, dw - dx, sw - sx});
    h = std::min({h, dh - dy, sh - sy});
    return w > 0 && h > 0;
}

} // namespace

TDxTex::~TDxTex() {
    Release();
}

void TDxTex::Release() {
    if (texture) texture->Release();
    // Clearing the pointer keeps a second call, such as the destructor's, from releasing the
    // reference twice.
    texture = nullptr;
}

int TDxTex::LevelCount(int size, int quality) {
    if (quality < 4) return 1;
    const int smallest = quality == 4 ? 16 : quality == 5 ? 8 : 1;
    int count = 1;
    // Size 256 at quality 4 counts 256, 128, 64, 32 and 16, so 5 levels; at quality 6 it goes on
    // to 1 and gives 9. A size at or below the smallest gives 1.
    for (int e = size; e > smallest; e /= 2)
        ++count;
    return count;
}

bool TDxTex::Create(int size, int q, char t) {
    quality = q;
    tiling = t;
    // The old reference must go before CreateTexture overwrites the pointer, or it would be lost.
    Release();
    edgeSize = size;
    filled = false;
    levelCount = 1;
    // The settings above are stored even when no texture can be made.
    if (!device || size < 1) return false;
    levelCount = LevelCount(size, quality);
    // Direct3D keeps a system-memory copy of managed textures, so they outlive a device reset.
    return device->CreateTexture(std::uint32_t(size), std::uint32_t(size), std::uint32_t(levelCount), 0,
                                 Dx9::Format(format), Dx9::kPoolManaged, &texture, nullptr) == Dx9::kOk &&
           texture;
}

bool TDxTex::WriteLevel(int level, const BrvImgUt::TDibImg& picture) {
    Dx9::TDx9Surface* surface = nullptr;
    if (!texture || texture->GetSurfaceLevel(std::uint32_t(level), &surface) != Dx9::kOk) return false;
    Dx9::SurfaceDc dc;
    bool ok = false;
    if (surface->GetDC(&dc) == Dx9::kOk) {
        // The texture is square, so comparing widths is enough to recognise level 0, which is
        // copied unscaled.
        if (dc.width == picture.width) {
            BlitToDc(dc, 0, 0, picture, 0, 0, dc.width, dc.height);
        } else {
            // Each level is stretched from the whole of level 0.
            BrvImgUt::TDibImg scaled;
            if (scaled.Create(dc.width, dc.height, 0, 0)) {
                BandedBlit::StretchHalftone(scaled, 0, 0, dc.width, dc.height, picture, 0, 0, picture.width,
                                            picture.height);
                BlitToDc(dc, 0, 0, scaled, 0, 0, dc.width, dc.height);
            }
        }
        surface->ReleaseDC();
        ok = true;
    }
    surface->Release();
    return ok;
}

void TDxTex::Fill(BrvImgUt::TDibImg* const quadrants[4]) {
    if (!texture) return;
    for (int i = 0; i < 4; ++i)
        if (!quadrants[i] || !quadrants[i]->HasPixels()) return;
    filled = true;
    BrvImgUt::TDibImg level0;
    if (!level0.Create(edgeSize, edgeSize, 0, 0)) return;
    TGlTex::ComposeQuadrants(level0, quadrants, tiling);
    // Levels are written from the largest down, and the first failure ends the run.
    for (int level = 0; level < levelCount; ++level)
        if (!WriteLevel(level, level0)) break;
}

bool TDxTex::CopyFrom(const TDxTex& source) {
    if (!source.texture) return false;
    // Size and level count are taken over first because CreateTexture below uses them. An existing
    // device is kept, and so is this object's own format.
    quality = source.quality;
    tiling = source.tiling;
    edgeSize = source.edgeSize;
    levelCount = source.levelCount;
    Release();
    if (!device) device = source.device;
    if (!device ||
        device->CreateTexture(std::uint32_t(edgeSize), std::uint32_t(edgeSize), std::uint32_t(levelCount), 0,
                              Dx9::Format(format), Dx9::kPoolManaged, &texture, nullptr) != Dx9::kOk)
        return false;
    for (int level = 0; level < levelCount; ++level) {
        Dx9::TDx9Surface *from = nullptr, *to = nullptr;
        Dx9::SurfaceDc fromDc, toDc;
        bool ok = source.texture->GetSurfaceLevel(std::uint32_t(level), &from) == Dx9::kOk &&
                  texture->GetSurfaceLevel(std::uint32_t(level), &to) == Dx9::kOk &&
                  from->GetDC(&fromDc) == Dx9::kOk;
        if (ok && to->GetDC(&toDc) == Dx9::kOk) {
            // Rows are copied one at a time because the two surfaces may have different pitches;
            // the shorter pitch limits the bytes taken.
            for (int y = 0; y < toDc.height && y < fromDc.height; ++y)
                std::copy_n(fromDc.bits + std::ptrdiff_t(y) * fromDc.pitch,
                            std::min(toDc.pitch, fromDc.pitch), toDc.bits + std::ptrdiff_t(y) * toDc.pitch);
            to->ReleaseDC();
        } else {
            ok = false;
        }
        // A non-null bits pointer stands for a context that was obtained, so only then is it given
        // back.
        if (from && fromDc.bits) from->ReleaseDC();
        if (from) from->Release();
        if (to) to->Release();
        // The new texture stays attached after a failed level, so the return value, not
        // HasTexture, tells whether the copy is complete.
        if (!ok) return false;
    }
    filled = true;
    return true;
}

// Widens 3-byte pixels to 4 bytes and sets the fourth to 0xFF, which is opaque where it is read as
// alpha. Clipping comes first because the row loop does no bounds checks.
void BlitToDc(const Dx9::SurfaceDc& dc, int dx, int dy, const BrvImgUt::TDibImg& src, int sx, int sy, int w,
              int h) {
    if (!dc.bits || !src.HasPixels() ||
        !Clip(dx, dy, sx, sy, w, h, dc.width, dc.height, src.width, src.height))
        return;
    // Once per room frame on the window's thread, at up to screen size:
    // rows go over bands on the workers.
    TRowBands::Run(0, h, 0, std::int64_t(w) * h, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            const std::uint8_t* from = src.PixelAt(sx, sy + y);
            std::uint8_t* to = dc.bits + std::ptrdiff_t(dy + y) * dc.pitch + 4 * dx;
            for (int x = 0; x < w; ++x, from += 3, to += 4) {
                to[0] = from[0];
                to[1] = from[1];
                to[2] = from[2];
                to[3] = 0xFF;
            }
        }
    });
}

void BlitFromDc(BrvImgUt::TDibImg& dst, int dx, int dy, const Dx9::SurfaceDc& dc, int sx, int sy, int w,
                int h) {
    if (!dc.bits || !dst.HasPixels() ||
        !Clip(dx, dy, sx, sy, w, h, dst.width, dst.height, dc.width, dc.height))
        return;
    // Bands count rows from 0 within the clipped rectangle, so sy and dy are added per row. Each
    // row writes only its own part of dst, which lets bands run side by side.
    TRowBands::Run(0, h, 0, std::int64_t(w) * h, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            // Surface pixels are 4 bytes wide, hence 4 * sx; the fourth byte is dropped on the way
            // into the picture.
            const std::uint8_t* from = dc.bits + std::ptrdiff_t(sy + y) * dc.pitch + 4 * sx;
            std::uint8_t* to = dst.PixelAt(dx, dy + y);
            for (int x = 0; x < w; ++x, from += 4, to += 3) {
                to[0] = from[0];
                to[1] = from[1];
                to[2] = from[2];
            }
        }
    });
}
