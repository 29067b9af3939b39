/*
 * Keeps a mask for a scene and mixes the output with a background through it. The mask is either
 * drawn from a shape or stencil, or taken from an image, and in both cases ends up in the scene's
 * mask image. Parameter changes only mark the record; the drawing waits until ApplyMask asks
 * ReadyMask for a mask of the output's size. ApplyMask then settles region, blend settings and
 * background in one MaskPass and runs the row loops over it. High mask values keep the output and
 * low ones let the background through.
 */
#include "engine/TEffMask.h"

#include "engine/MaskLanes.h"
#include "engine/TEffStr.h"
#include "engine/TEffView.h"
#include "engine/TRowBands.h"
#include "engine/TScene.h"
#include "imagelib/DibBlit.h"
#include "imagelib/DibPainter.h"
#include "imagelib/TImgIO.h"
#include "imagelib/TMskImg.h"
#include "platform/SystemTime.h"

#include <algorithm>
#include <new>
#include <vector>

using BrvImgUt::DibBlit;
using BrvImgUt::DibPainter;
using BrvImgUt::TDibImg;
using BrvImgUt::TImgIO;
using BrvImgUt::TMskImg;

namespace {

// Stencil placements.
enum Placement : std::int16_t {
    // These values are matched against stencilPlacement in the record, so they must keep their
    // numbers. DrawStencil handles both actual-size placements in its default branch.
    kActualSize = 0,
    kFit = 1,
    kFitMirrored = 2,
    kFill = 3,
    kStretch = 4,
    kActualSizeMirrored = 5,
};

// Compares with the rectangle BuildMask last recorded, which is how ReadyMask notices that the
// effect rectangle has moved while the output kept its size.
bool SameRect(const TMaskRec& rec, int w, int h, int x, int y) {
    return rec.rectWidth == w && rec.rectHeight == h && rec.rectX == x && rec.rectY == y;
}

// Makes the scene's mask image w x h with values; without one on failure.
bool RealizeMaskImage(TScene& s, int w, int h) {
    if (!s.maskImage) s.maskImage.reset(new (std::nothrow) TMskImg());
    if (!s.maskImage) return false;
    // An image of the right size is reused with its old values still in it; the callers overwrite
    // them through FromImage.
    if (s.maskImage->width != w || s.maskImage->height != h || !s.maskImage->HasValues()) {
        if (!s.maskImage->Resize(w, h)) {
            // Dropping the image after a failed resize makes ReadyMask see that there is none, so
            // a later frame tries to build it again.
            s.maskImage.reset();
            return false;
        }
    }
    return true;
}

} // namespace

// Works the contrast out once for the 256 possible mask values, so the row loops need just a
// lookup per pixel.
void TEffMask::ContrastMap(std::uint8_t percent, std::uint8_t map[256]) {
    for (int v = 0; v < 256; ++v)
        map[v] = std::uint8_t(TMskImg::ContrastValue(v, percent));
}

void TEffMask::StampRecord(TEffView& view) {
    // Counting up before storing gives consecutive stamps different serials, so a changed record
    // can be told by its serial.
    ++maskCounter;
    view.scene->maskRec->maskSerial = maskCounter;
}

// ---------------------------------------------------------------------------
// Parameters

void TEffMask::SetMaskParams(TEffView& view, std::int16_t background, std::int16_t shape, std::int32_t color,
                             std::int16_t mode, const std::string& stencilPath, std::uint8_t contrast,
                             std::uint8_t invert, std::uint8_t threshold, std::int16_t placement) {
    TMaskRec& rec = *view.scene->maskRec;
    const bool same =
        rec.background == background && rec.shape == shape && rec.maskColor == COLORREF(color) &&
        rec.shapeMode == mode && rec.stencilPath == stencilPath && rec.shapeContrast == contrast &&
        rec.invert == invert && rec.shapeThreshold == threshold && rec.stencilPlacement == placement;
    // Setting equal parameters again must cost nothing: without this return each such call would
    // request a redraw and hand out a new serial.
    if (same) return;
    rec.background = background;
    rec.shape = shape;
    rec.maskColor = COLORREF(color);
    rec.shapeMode = mode;
    rec.stencilPath = stencilPath;
    rec.shapeContrast = contrast;
    rec.invert = invert;
    rec.shapeThreshold = threshold;
    rec.stencilPlacement = placement;
    // An image mask stays until someone asks for a shape again.
    if (!rec.fromImage) rec.rebuildRequested = 1;
    // Stamped even when no rebuild was requested, since colour and background also affect the
    // output of an image mask.
    StampRecord(view);
}

// ---------------------------------------------------------------------------
// Drawing the mask

bool TEffMask::DrawStencil(TEffView& view, TDibImg& canvas, const TRect& rect) {
    const TMaskRec& rec = *view.scene->maskRec;
    // A false result is no error for the caller: BuildMask then draws the default circle instead.
    if (rec.stencilPath.empty() || !view.imgIO || !TImgIO::FileFound(rec.stencilPath)) return false;
    std::unique_ptr<TDibImg> stencil;
    if (!view.imgIO->LoadImageFile(stencil, rec.stencilPath, 0, 0, false) || !stencil || !stencil->bits)
        return false;
    short mode = 0;
    bool stretch = false;
    // The mirrored fit is drawn exactly like the plain one; the reflections are added afterwards.
    switch (rec.stencilPlacement) {
    case kFit:
    case kFitMirrored:
        mode = 1;
        break;
    case kFill:
        mode = 2;
        break;
    case kStretch:
        stretch = true;
        break;
    default:
        mode = 0;
        break;
    }
    // A separate copy, because MirrorExtend below needs the part the stencil really covers, while
    // rect is the whole space offered to it.
    TRect area = rect;
    TImgIO::DrawImage(canvas, stencil.get(), area, true, mode, stretch, false, 0);
    // The stencil continues to the edges of the mask in reflections of the
    // part it covers.
    if (rec.stencilPlacement == kFitMirrored || rec.stencilPlacement == kActualSizeMirrored)
        TImgIO::MirrorExtend(&canvas, area.left, area.top, area.Width(), area.Height());
    return true;
}

void TEffMask::DrawShape(TDibImg& canvas, std::int16_t shape, const TRect& rect) {
    const int x = rect.left, y = rect.top, w = rect.Width(), h = rect.Height();
    // Shapes stay one pixel inside the rectangle at the left and top, and end at its last column
    // and row.
    const int left = x + 1, right = x + w - 1, top = y + 1, bottom = y + h - 1;
    const int cx = x + w / 2, cy = y + h / 2;
    // White becomes the high end of the mask, so before any inversion the inside of the shape
    // keeps the output.
    canvas.SetBrush(RGB(255, 255, 255));
    DibPainter painter(canvas);
    switch (shape) {
    case kHexagon: {
        // The slanted sides take a quarter of the width each. A rectangle of 100 x 80 at the
        // origin gives e = 98 / 4 = 24, so the top edge runs from x = 25 to x = 75 and the side
        // points lie at (1, 40) and (99, 40).
        const int e = (w - 2) / 4;
        painter.Polygon({{left, cy},
                         {left + e, top},
                         {right - e, top},
                         {right, cy},
                         {right - e, bottom},
                         {left + e, bottom}},
                        true);
        break;
    }
    case kDiamond:
        painter.Polygon({{left, cy}, {cx, top}, {right, cy}, {cx, bottom}}, true);
        break;
    case kOval:
        painter.Ellipse(left, top, right, bottom);
        break;
    default: {
        // The mandala, and a stencil that could not be loaded.
        const int r = std::min(w, h) / 2 - 1;
        // A circle in the middle, sized by the shorter side: 100 x 80 gives r = 39 around (50,
        // 40), reaching from y = 1 to y = 79.
        painter.Ellipse(cx - r, cy - r, cx + r, cy + r);
        break;
    }
    }
}

void TEffMask::BuildMask(TEffView& view, int width, int height, int rectW, int rectH, int rectX, int rectY) {
    TScene& s = *view.scene;
    TMaskRec& rec = *s.maskRec;
    // The request is cleared before anything can fail. If the mask image cannot be made, its
    // absence, not this flag, brings about the next attempt.
    rec.rebuildRequested = 0;
    rec.fromImage = 0;
    StampRecord(view);
    if (!RealizeMaskImage(s, width, height)) return;

    TDibImg canvas;
    if (!canvas.Create(width, height, 0, 0)) return;
    // Recorded so that ReadyMask can compare it with the rectangle of the next frame.
    rec.rectWidth = rectW;
    rec.rectHeight = rectH;
    rec.rectX = rectX;
    rec.rectY = rectY;
    // The area outside the shape starts at 0 in threshold mode, but at kBlendGround when the mask
    // blends.
    const std::uint8_t ground = rec.shapeMode != 0 ? kBlendGround : 0;
    DibBlit::Fill(canvas, 0, 0, width, height, RGB(ground, ground, ground));

    const TRect rect{rectX, rectY, rectX + rectW, rectY + rectH};
    // Shape numbers above 99 stand for a stencil. If it cannot be drawn, the same number falls
    // into the default case of DrawShape.
    const bool stencilDrawn = rec.shape > 99 && DrawStencil(view, canvas, rect);
    if (!stencilDrawn) DrawShape(canvas, rec.shape, rect);
    // Inversion is fixed into the mask values here, so changing it needs a redraw. The record's
    // contrast and threshold come in later, in SetBlend.
    s.maskImage->FromImage(canvas, rec.invert != 0, 100, 0);
}

// ---------------------------------------------------------------------------
// Mask actions

void TEffMask::TakeSnapshot(TEffView& view, int which, std::int16_t code) {
    // Replaces the earlier snapshot in this slot. When memory runs out the slot is left null,
    // though its code and tick are still updated.
    view.snapshots[which].reset(new (std::nothrow) TScene(*view.scene, true));
    snapshotCode[which] = code;
    snapshotTick[which] = SystemTime::TickCount();
}

void TEffMask::SetMaskFromImage(TEffView& view, TDibImg* image, std::int16_t code, bool adaptThreshold,
                                bool record) {
    if (!image || !image->bits) return;
    TScene& s = *view.scene;
    TMaskRec& rec = *s.maskRec;
    if (record) StampRecord(view);
    // The codes fall into three groups: below kSetImage only a mask is made, kSetImage itself only
    // stores the picture, and those above it do both.
    if (code >= kSetImage) {
        if (!lastSetImage) lastSetImage.reset(new (std::nothrow) TDibImg());
        // The picture is copied because the caller keeps its own. A failed copy is dropped rather
        // than kept half made, and BackgroundPicture then falls back to the source.
        if (lastSetImage && !lastSetImage->CopyFrom(*image)) lastSetImage.reset();
        if (record) {
            // Taken before the background and the mask change, so the snapshot still holds their
            // earlier state.
            TakeSnapshot(view, kSetImageSnapshot, code);
            rec.background = kLastSetImage;
            if (code > kSetImage) {
                // A combined action is covered by the one snapshot just taken, so the separate one
                // for the mask is cleared along with its code and tick.
                view.snapshots[kMaskActionSnapshot].reset();
                snapshotCode[kMaskActionSnapshot] = 0;
                snapshotTick[kMaskActionSnapshot] = 0;
            }
        }
    } else if (record) {
        TakeSnapshot(view, kMaskActionSnapshot, code);
        // A new mask replaces the mask half of an earlier combined action, so that entry is
        // reduced to its picture half.
        if (snapshotCode[kSetImageSnapshot] > kSetImage) snapshotCode[kSetImageSnapshot] = kSetImage;
    }
    if (code == kSetImage) return;

    // Cancels a pending shape request; otherwise ReadyMask would draw the shape over this image
    // mask on the next frame.
    rec.rebuildRequested = 0;
    if (!RealizeMaskImage(s, image->width, image->height)) return;
    const bool invert = code == kInvertedMaskFromImage || code == kSetImageAndInvertedMask;
    s.maskImage->FromImage(*image, invert, 100, 0);
    if (record) {
        // From here on ReadyMask rescales the mask for a new output size instead of drawing a
        // shape, and SetBlend reads the image settings instead of the shape ones.
        rec.fromImage = 1;
        if (adaptThreshold) rec.imageThreshold = std::uint8_t(std::clamp(s.maskImage->level, 0, 255));
    }
    rec.rectWidth = image->width;
    rec.rectHeight = image->height;
    rec.rectX = 0;
    rec.rectY = 0;
}

// ---------------------------------------------------------------------------
// Applying the mask

const TDibImg* TEffMask::BackgroundPicture(const TEffView& view, std::int16_t background) const {
    const auto usable = [](const TDibImg* p) { return p && p->bits ? p : nullptr; };
    const TDibImg* picture = nullptr;
    // The last set image is tried first, then the source, then the frame. For other background
    // values, or if none of these has pixels, the result is null and the mask colour is used.
    if (background == kLastSetImage) picture = usable(lastSetImage.get());
    if (background == kOriginalImage || background == kLastSetImage) {
        if (!picture) picture = usable(view.Source());
        if (!picture) picture = usable(view.frame.get());
    }
    return picture;
}

namespace {

// One blend of the mask over the output: the work region, the mask, the
// background and how the two mix.
struct MaskPass {
    TDibImg* output = nullptr;
    // Half-open ranges: x1 and y1 are the first column and row not touched.
    std::int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    // The mask values, of the output's size and row order.
    const std::uint8_t* values = nullptr;
    bool blend = false;
    int threshold = 1;
    std::uint8_t remap[256] = {};
    // The background picture, or null for the mask colour.
    const TDibImg* picture = nullptr;
    // In the byte order of the pixels, blue first, so it can stand in for a background pixel.
    std::uint8_t color[3] = {0, 0, 0};
};

// The whole output, or the part of it inside the effect rectangle.
void SetWorkRegion(MaskPass& p, const TScene& s, bool inEffectRect) {
    const int outW = p.output->width, outH = p.output->height;
    p.x0 = 0, p.x1 = outW, p.y0 = 0, p.y1 = outH;
    if (!inEffectRect) return;
    // Each axis is narrowed only if the area is smaller than the output there; otherwise the full
    // extent is used, whatever areaX or areaY says. With an output 640 wide, areaX 600 and
    // areaWidth 100, the columns are 600 to 639.
    if (s.areaWidth < outW) {
        p.x0 = std::clamp<std::int64_t>(s.areaX, 0, outW);
        p.x1 = std::clamp<std::int64_t>(std::int64_t(s.areaX) + s.areaWidth, p.x0, outW);
    }
    if (s.areaHeight < outH) {
        p.y0 = std::clamp<std::int64_t>(s.areaY, 0, outH);
        p.y1 = std::clamp<std::int64_t>(std::int64_t(s.areaY) + s.areaHeight, p.y0, outH);
    }
}

// The mode, threshold and contrast of the image or the shape mask, and the
// mask colour.
void SetBlend(MaskPass& p, const TMaskRec& rec) {
    const bool imageMask = rec.fromImage != 0;
    p.blend = imageMask ? rec.imageMode != 0 : rec.shapeMode != 0;
    const std::uint8_t contrast = imageMask ? rec.imageContrast : rec.shapeContrast;
    // At least 1, so that a remapped value of 0 always shows the background in threshold mode.
    // With a threshold of 0 no pixel would ever be replaced.
    p.threshold = std::max<int>(1, imageMask ? rec.imageThreshold : rec.shapeThreshold);
    TEffMask::ContrastMap(contrast, p.remap);
    p.color[0] = std::uint8_t(GetBValue(rec.maskColor));
    p.color[1] = std::uint8_t(GetGValue(rec.maskColor));
    p.color[2] = std::uint8_t(GetRValue(rec.maskColor));
}

// The reference loop over rows first .. end - 1 of the region. Rows are
// independent (a pixel reads only its own place in the output, the mask and
// the background), so bands of rows run side by side.
void BlendRows(const MaskPass& p, int first, int end) {
    const int outW = p.output->width, outH = p.output->height;
    for (std::int64_t y = first; y < end; ++y) {
        // Mask rows are stored in the opposite order to the y of PixelAt: y = 0 reads the last
        // row. The row length is the output's width, which is why the mask must have exactly the
        // output's size.
        const std::uint8_t* maskRow = p.values + std::size_t(outH - 1 - y) * std::size_t(outW);
        std::uint8_t* out = p.output->PixelAt(0, int(y));
        const std::uint8_t* back = p.picture ? p.picture->PixelAt(0, int(y)) : nullptr;
        for (std::int64_t x = p.x0; x < p.x1; ++x) {
            const int m = p.remap[maskRow[x]];
            std::uint8_t* px = out + 3 * x;
            const std::uint8_t* bg = back ? back + 3 * x : p.color;
            if (!p.blend) {
                // Threshold mode never mixes: a pixel is either replaced whole or left untouched.
                if (m < p.threshold) std::copy(bg, bg + 3, px);
                continue;
            }
            // A value of 255 keeps the output and 0 gives the pure background. With m = 128, an
            // output of 200 and a background of 100 give about 150.2, which is cut to 150.
            const float keep = float(m) / 255.0f;
            for (int ch = 0; ch < 3; ++ch)
                px[ch] = std::uint8_t(
                    std::clamp(int(float(px[ch]) * keep + float(bg[ch]) * (1.0f - keep)), 0, 255));
        }
    }
}

// The lane kernel's view of a pass, with the weights of every mask value.
MaskLanes::Context LaneContextOf(const MaskPass& p, const float* keep, const float* rest) {
    // Holds plain pointers into the pass and the two weight arrays, so these must outlive the run
    // over the bands.
    MaskLanes::Context c;
    c.values = p.values;
    c.width = p.output->width;
    c.height = p.output->height;
    c.output = p.output->bits;
    c.outputStride = p.output->stride;
    // Without a picture the background fields keep their defaults and the colour copied below
    // serves instead.
    if (p.picture) {
        c.background = p.picture->bits;
        c.backgroundStride = p.picture->stride;
        c.backgroundHeight = p.picture->height;
    }
    std::copy(p.color, p.color + 3, c.color);
    c.remap = p.remap;
    c.keep = keep;
    c.rest = rest;
    c.threshold = p.threshold;
    c.blend = p.blend;
    c.x0 = int(p.x0);
    c.x1 = int(p.x1);
    return c;
}

} // namespace

const TMskImg* TEffMask::ReadyMask(TEffView& view, int outW, int outH, bool inEffectRect) {
    TScene& s = *view.scene;
    TMaskRec& rec = *s.maskRec;
    // Where a shape mask is drawn.
    int geoW = outW, geoH = outH, geoX = 0, geoY = 0;
    // Only an active shape mask follows the effect rectangle; an image mask always belongs to the
    // whole output.
    if (inEffectRect && !rec.fromImage && rec.maskActive != 0) {
        geoW = s.areaWidth;
        geoH = s.areaHeight;
        geoX = s.areaX;
        geoY = s.areaY;
    }
    // Build, or rescale an image mask to a new output size.
    TMskImg* mask = s.maskImage.get();
    bool build = rec.rebuildRequested || !mask || !mask->HasValues();
    if (!build && (mask->width != outW || mask->height != outH))
        build = !rec.fromImage || !mask->Rescale(outW, outH, nullptr, 0, 0);
    else if (!build && !rec.fromImage && !SameRect(rec, geoW, geoH, geoX, geoY))
        build = true;
    // BuildMask clears fromImage, so an image mask that could not be rescaled is replaced by the
    // record's shape.
    if (build) BuildMask(view, outW, outH, geoW, geoH, geoX, geoY);
    mask = s.maskImage.get();
    // Catches builds that failed. Returning null leaves the frame unmasked, which is better than
    // letting the row loops index a mask of another size.
    if (!mask || !mask->HasValues() || mask->width != outW || mask->height != outH) return nullptr;
    return mask;
}

void TEffMask::ApplyMask(TEffView& view, TDibImg* output, bool inEffectRect) {
    // Nothing to blend into: this frame goes unmasked.
    if (!output || !output->bits) return;
    MaskPass pass;
    pass.output = output;
    SetWorkRegion(pass, *view.scene, inEffectRect);
    const TMskImg* mask = ReadyMask(view, output->width, output->height, inEffectRect);
    if (!mask) return;
    pass.values = mask->Values();
    const TMaskRec& rec = *view.scene->maskRec;
    // Has to follow ReadyMask: a build there may turn an image mask into a shape mask, and
    // fromImage decides which mode, contrast and threshold apply.
    SetBlend(pass, rec);
    pass.picture = BackgroundPicture(view, rec.background);
    // The background is not scaled. Where it is smaller than the output the region shrinks to it,
    // and the pixels beyond keep the output.
    if (pass.picture) {
        pass.x1 = std::min<std::int64_t>(pass.x1, pass.picture->width);
        pass.y1 = std::min<std::int64_t>(pass.y1, pass.picture->height);
    }
    if (pass.y1 <= pass.y0 || pass.x1 <= pass.x0) return;

    const std::int64_t pixels = (pass.y1 - pass.y0) * (pass.x1 - pass.x0);
    const int first = int(pass.y0), end = int(pass.y1);
    // The scalar loop works the weights out per pixel, so the tables below are filled only for the
    // lanes.
    if (isa == IsaChoice::Isa::Scalar || !IsaChoice::Supported(isa)) {
        TRowBands::Run(first, end, threads, pixels, [&](int from, int to) { BlendRows(pass, from, to); });
        return;
    }
    // The weights of every mask value, as the reference loop forms them.
    float keep[256], rest[256];
    for (int m = 0; m < 256; ++m) {
        keep[m] = float(m) / 255.0f;
        rest[m] = 1.0f - keep[m];
    }
    const MaskLanes::Context c = LaneContextOf(pass, keep, rest);
    // Chosen once for the whole pass, so all bands run the same kernel.
    const auto rows = IsaChoice::IncludesAvx2(isa) ? &MaskLanes::RowsAvx2 : &MaskLanes::RowsSse2;
    TRowBands::Run(first, end, threads, pixels, [&](int from, int to) { rows(c, from, to); });
}
