// The controller's source picture: the frame made at the output size, the
// loaded picture laid into it and its borders filled, the view's source made
// a copy of the frame; and the desktop capture that gives a picture to lay.
#include "engine/BandedBlit.h"
#include "engine/TEffStr.h"
#include "engine/TEffView.h"
#include "engine/TOptBlock.h"
#include "engine/TParamBlock.h"
#include "engine/TPicRec.h"
#include "engine/TScene.h"
#include "imagelib/DibBlit.h"
#include "platform/CheckedMath.h"
#include "platform/DesktopCapture.h"
#include "show/TEffCtl.h"

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <new>
#include <thread>

using BrvImgUt::DibBlit;
using BrvImgUt::TDibImg;

namespace {
// However far an actual-size picture is panned, this many of its columns
// (rows) stay in the frame, so it can always be dragged back.
constexpr int kMinVisible = 20;

bool HasPixels(const TDibImg* picture) {
    return picture && picture->bits;
}

// Where an actual-size picture lies along one axis of the frame. start,
// limit and size come in as the whole frame's; crop is the first picture
// column (row) shown, overhang the picture's edge when it starts before the
// frame.
struct AxisPlacement {
    int start = 0;
    int limit = 0;
    int size = 0;
    int crop = 0;
    int overhang = 0;
};

AxisPlacement PanAxis(int frameSize, int pictureSize, bool centre, std::int32_t& pan) {
    const std::int64_t base = centre ? (frameSize - pictureSize) / 2 : 0;
    std::int64_t at = base + pan;
    if (at < 0 && pictureSize + at < kMinVisible) {
        at = kMinVisible - pictureSize;
        pan = ClampToInt32(at - base);
    }
    if (at > frameSize - kMinVisible) {
        at = frameSize - kMinVisible;
        pan = ClampToInt32(at - base);
    }
    // The crop follows the final position: a picture narrower than the
    // visible minimum is then shown whole instead of from before its edge.
    AxisPlacement a;
    a.crop = at < 0 ? int(-at) : 0;
    a.overhang = at < 0 ? int(at) : 0;
    const int visible = std::max(0, pictureSize - a.crop);
    a.start = int(std::max<std::int64_t>(0, at));
    a.limit = std::min(a.start + visible, frameSize);
    a.size = std::max(0, a.limit - a.start);
    return a;
}

AxisPlacement CentreAxis(int frameSize, int pictureSize) {
    AxisPlacement a{0, frameSize, frameSize, 0, 0};
    const int base = (frameSize - pictureSize) / 2;
    if (base < 0) {
        a.crop = -base;
        a.overhang = base;
        return a;
    }
    a.start = base;
    if (pictureSize < a.size) {
        a.size = pictureSize;
        a.limit = base + pictureSize;
    }
    a.limit = std::min(a.limit, frameSize);
    return a;
}

AxisPlacement CornerAxis(int frameSize, int pictureSize) {
    AxisPlacement a{0, frameSize, frameSize, 0, 0};
    if (pictureSize < frameSize) a.size = a.limit = pictureSize;
    return a;
}

void ApplyAxes(TScene& s, const AxisPlacement& x, const AxisPlacement& y) {
    s.sourceX = x.start;
    s.sourceRight = x.limit;
    s.sourceWidth = x.size;
    s.sourceY = y.start;
    s.sourceBottom = y.limit;
    s.sourceHeight = y.size;
}

// Where a picture lies in the frame: left, top, right and bottom edges.
struct PictureArea {
    int x = 0, y = 0, right = 0, bottom = 0;
};

// Fits the picture's aspect into the frame: the whole width and a height to
// match, or the whole height and a width to match.
PictureArea FitAspect(int frameW, int frameH, int pictureW, int pictureH, bool centre) {
    PictureArea a{0, 0, frameW, frameH};
    const float aspect = float(pictureW) / float(pictureH);
    if (aspect >= float(frameW) / float(frameH)) {
        const int height = TruncToInt(float(frameW) / aspect + 0.5f);
        if (centre) a.y = (frameH - height) / 2;
        a.bottom = a.y + height;
    } else {
        const int width = TruncToInt(float(frameH) * aspect + 0.5f);
        if (centre) a.x = (frameW - width) / 2;
        a.right = a.x + width;
    }
    a.right = std::min(a.right, frameW);
    a.bottom = std::min(a.bottom, frameH);
    return a;
}

void ApplyArea(TScene& s, const PictureArea& a) {
    s.sourceX = a.x;
    s.sourceY = a.y;
    s.sourceRight = a.right;
    s.sourceBottom = a.bottom;
    s.sourceWidth = a.right - a.x;
    s.sourceHeight = a.bottom - a.y;
}

// Makes picture width x height unless it already is.
bool SizePicture(TDibImg& picture, int width, int height) {
    if (picture.bits && picture.width == width && picture.height == height) return true;
    return picture.Create(width, height, 0, 0);
}
} // namespace

bool TEffCtl::MakeFrame(TEffView& view, int width, int height) {
    // The options block keeps the background colour as QuoOpts stores it:
    // blue, green, red.
    const std::uint8_t* stored = optBlock->backgroundColor;
    const COLORREF background = RGB(stored[2], stored[1], stored[0]);
    const bool pictureLoaded = HasPixels(view.loadedPicture.get());
    // A frame whose pixels were lost counts as one of another size.
    if (view.frame && (view.frame->width != width || view.frame->height != height || !view.frame->bits)) {
        if (!view.frame->Create(width, height, 0, 0)) {
            view.frame.reset();
            frameLink = nullptr;
            return false;
        }
        view.frame->SetBrush(background);
        if (pictureLoaded) needsFit = 1;
    } else if (!view.frame) {
        view.frame.reset(new (std::nothrow) TDibImg);
        if (!view.frame || !view.frame->Create(width, height, 0, 0)) {
            view.frame.reset();
            frameLink = nullptr;
            return false;
        }
        view.frame->SetBrush(background);
        DibBlit::Fill(*view.frame, 0, 0, width, height, background);
        needsFit = 1;
    }
    frameLink = view.frame.get();
    return true;
}

void TEffCtl::PlaceActualSize(TEffView& view, int& cropX, int& cropY, int& overhangX, int& overhangY) {
    TScene& s = *view.scene;
    const PictureSize picture = StoredSize(*view.loadedPicture);
    const int frameW = view.frame->width, frameH = view.frame->height;
    AxisPlacement x, y;
    if (s.panFlag) {
        x = PanAxis(frameW, picture.width, centreOption != 0, s.panX);
        y = PanAxis(frameH, picture.height, centreOption != 0, s.panY);
    } else if (centreOption) {
        x = CentreAxis(frameW, picture.width);
        y = CentreAxis(frameH, picture.height);
    } else {
        x = CornerAxis(frameW, picture.width);
        y = CornerAxis(frameH, picture.height);
        s.panX = s.panY = 0;
    }
    ApplyAxes(s, x, y);
    cropX = x.crop;
    cropY = y.crop;
    overhangX = x.overhang;
    overhangY = y.overhang;
}

void TEffCtl::CopyFrameToSource(TEffView& view) {
    TScene& s = *view.scene;
    TDibImg* source = view.OwnSource();
    if (!source || !source->CopyFrom(*view.frame)) {
        // Rendering samples nothing rather than a stale or half-made copy.
        view.BorrowSource(nullptr);
        return;
    }
    view.freshPicture = 1;
    s.sourceBitmapWidth = source->width;
    s.sourceBitmapHeight = source->height;
}

void TEffCtl::RecordPlacement(TEffView& view, int overhangX, int overhangY) {
    TScene& s = *view.scene;
    TParamBlock<TPicRec::kDisplaySize>& d = s.picRec->display;
    const PictureSize stored = StoredSize(*view.loadedPicture);
    d.SetInt16(TPicRec::kPictureWidth, ClampToInt16(stored.width));
    d.SetInt16(TPicRec::kPictureHeight, ClampToInt16(stored.height));
    d.SetInt16(TPicRec::kOutputWidth, ClampToInt16(view.frame->width));
    d.SetInt16(TPicRec::kOutputHeight, ClampToInt16(view.frame->height));
    d.SetInt16(TPicRec::kSourceWidth, ClampToInt16(s.sourceWidth));
    d.SetInt16(TPicRec::kSourceHeight, ClampToInt16(s.sourceHeight));
    d.SetInt16(TPicRec::kSourceX, ClampToInt16(s.sourceX));
    d.SetInt16(TPicRec::kSourceY, ClampToInt16(s.sourceY));
    d.SetByte(TPicRec::kFitFlag, s.fitFlag);
    d.SetFloat(TPicRec::kXScale, s.xScale);
    d.SetByte(TPicRec::kCentreFlag, centreOption);
    d.SetByte(TPicRec::kStretchFlag, stretchOption);
    s.picRec->SetColorPhase(1);
    d.SetInt16(TPicRec::kOverhangX, ClampToInt16(overhangX));
    d.SetInt16(TPicRec::kOverhangY, ClampToInt16(overhangY));
}

void TEffCtl::FitSourceImage() {
    TEffView* view = View();
    if (!view || !optBlock) return;
    const int frameW = optBlock->outputWidth, frameH = optBlock->outputHeight;
    if (!MakeFrame(*view, frameW, frameH)) return;

    const TDibImg* picture = view->loadedPicture.get();
    if (!needsFit || !HasPixels(picture)) return;
    needsFit = 0;
    TScene& s = *view->scene;
    s.sourceX = 0;
    s.sourceRight = frameW;
    s.sourceY = 0;
    s.sourceBottom = frameH;
    s.sourceWidth = frameW;
    s.sourceHeight = frameH;
    const PictureSize stored = StoredSize(*picture);
    const int pictureW = stored.width, pictureH = stored.height;
    if (picture->width < 2 || picture->height < 2) return;

    TDibImg& frame = *view->frame;
    s.pictureWidth = pictureW;
    s.pictureHeight = pictureH;
    int overhangX = 0, overhangY = 0;
    if (picture->width == frameW && picture->height == frameH && pictureW == frameW && pictureH == frameH) {
        s.panX = s.panY = 0;
        s.panFlag = 0;
        DibBlit::Copy(frame, 0, 0, frameW, frameH, *picture, 0, 0);
    } else if (stretchOption) {
        s.panX = s.panY = 0;
        s.panFlag = 0;
        StretchPicture(frame, 0, 0, frameW, frameH, *picture);
    } else if (s.fitFlag) {
        ApplyArea(s, FitAspect(frameW, frameH, pictureW, pictureH, centreOption != 0));
        s.panX = s.panY = 0;
        StretchPicture(frame, s.sourceX, s.sourceY, s.sourceWidth, s.sourceHeight, *picture);
        view->FillBorders(mirrorBorders != 0, false, 0, 0);
    } else {
        int cropX = 0, cropY = 0;
        PlaceActualSize(*view, cropX, cropY, overhangX, overhangY);
        CopyActualSize(frame, s, *picture, cropX, cropY);
        const bool cropped = cropX > 0 || cropY > 0 || s.sourceWidth < pictureW || s.sourceHeight < pictureH;
        // The borders reflect the picture beyond the crop in its own
        // pixels; one read at a reduced level has other pixels than those,
        // so its borders reflect what the frame shows.
        const bool readAsStored = picture->width == pictureW && picture->height == pictureH;
        view->FillBorders(mirrorBorders != 0, cropped && readAsStored, cropX, cropY);
    }

    if (s.fitFlag || stretchOption) {
        s.xScale = float(s.sourceWidth) / float(pictureW);
        s.yScale = float(s.sourceHeight) / float(pictureH);
    } else {
        s.xScale = s.yScale = 1.0f;
    }
    for (std::int32_t& offset : s.channelOffsets)
        offset = 0;

    CopyFrameToSource(*view);
    RecordPlacement(*view, overhangX, overhangY);
    if (s.frameShown) view->ComposeFrame(&frame);
}

void TEffCtl::CopyActualSize(TDibImg& frame, const TScene& s, const TDibImg& picture, int cropX, int cropY) {
    const PictureSize stored = StoredSize(picture);
    if (picture.width == stored.width && picture.height == stored.height) {
        DibBlit::Copy(frame, s.sourceX, s.sourceY, s.sourceWidth, s.sourceHeight, picture, cropX, cropY);
        return;
    }
    if (s.sourceWidth < 1 || s.sourceHeight < 1) return;
    // The same part of the picture as read: its stored-size pixels scaled
    // down to the read's.
    const double scaleX = double(picture.width) / stored.width,
                 scaleY = double(picture.height) / stored.height;
    const int sx = std::min(picture.width - 1, int(cropX * scaleX));
    const int sy = std::min(picture.height - 1, int(cropY * scaleY));
    const int sw = std::clamp(int(s.sourceWidth * scaleX + 0.5), 1, picture.width - sx);
    const int sh = std::clamp(int(s.sourceHeight * scaleY + 0.5), 1, picture.height - sy);
    DibBlit::StretchHalftone(frame, s.sourceX, s.sourceY, s.sourceWidth, s.sourceHeight, picture, sx, sy, sw,
                             sh);
}

TEffCtl::PictureSize TEffCtl::StoredSize(const TDibImg& picture) {
    // A reader that reduced the picture keeps its file's size beside it;
    // any other picture has the size it has.
    const bool reduced = picture.origWidth >= picture.width && picture.origHeight >= picture.height &&
                         (picture.origWidth > picture.width || picture.origHeight > picture.height);
    if (reduced) return {picture.origWidth, picture.origHeight};
    return {picture.width, picture.height};
}

void TEffCtl::RestoreStoredSize(std::unique_ptr<TDibImg>& picture, int frameWidth, int frameHeight) {
    if (!picture || !HasPixels(picture.get())) return;
    const PictureSize stored = StoredSize(*picture);
    if (stored.width == picture->width && stored.height == picture->height) return;
    if (stored.width > frameWidth || stored.height > frameHeight) return;
    auto scaled = std::unique_ptr<TDibImg>(new (std::nothrow) TDibImg);
    if (!scaled || !scaled->Create(stored.width, stored.height, picture->dpiX, picture->dpiY)) return;
    BandedBlit::StretchHalftone(*scaled, 0, 0, stored.width, stored.height, *picture, 0, 0, picture->width,
                                picture->height);
    picture = std::move(scaled);
}

void TEffCtl::StretchPicture(TDibImg& frame, int x, int y, int width, int height, const TDibImg& picture) {
    const ReducedPicture* r = reducedPicture.get();
    if (r && r->Of(picture) && r->reduced.width == width && r->reduced.height == height) {
        DibBlit::Copy(frame, x, y, width, height, r->reduced, 0, 0);
        return;
    }
    DibBlit::StretchHalftone(frame, x, y, width, height, picture, 0, 0, picture.width, picture.height);
}

bool TEffCtl::ReducedPicture::Of(const TDibImg& other) const {
    return picture == &other && bits == other.bits && width == other.width && height == other.height;
}

std::unique_ptr<TEffCtl::ReducedPicture> TEffCtl::ReducePicture(const TDibImg& picture, int frameWidth,
                                                                 int frameHeight, bool fit) const {
    if (!HasPixels(&picture) || picture.width < 2 || picture.height < 2 || frameWidth < 1 || frameHeight < 1)
        return nullptr;
    // The size FitSourceImage lays the picture at; a picture of the frame's
    // size is copied as it is.
    const PictureSize stored = StoredSize(picture);
    if (stored.width == frameWidth && stored.height == frameHeight) return nullptr;
    int width = frameWidth, height = frameHeight;
    if (!stretchOption) {
        if (!fit) return nullptr;
        const PictureArea a =
            FitAspect(frameWidth, frameHeight, stored.width, stored.height, centreOption != 0);
        width = a.right - a.x;
        height = a.bottom - a.y;
    }
    auto result = std::unique_ptr<ReducedPicture>(new (std::nothrow) ReducedPicture);
    if (!result || width < 1 || height < 1 || !result->reduced.Create(width, height, 0, 0)) return nullptr;
    BandedBlit::StretchHalftone(result->reduced, 0, 0, width, height, picture, 0, 0, picture.width,
                                picture.height);
    result->picture = &picture;
    result->bits = picture.bits;
    result->width = picture.width;
    result->height = picture.height;
    return result;
}

void TEffCtl::CaptureDesktop() {
    if (waitToSettle) {
        if (!waitToSettle(kDesktopSettleTime)) return;
    } else {
        // Slept, not polled: the wait must not keep a processor busy.
        const auto until = std::chrono::steady_clock::now() + kDesktopSettleTime;
        while (std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_until(until);
    }

    TEffView* view = View();
    if (!view) return;
    QImage desktop;
    const bool grabbed = grabDesktop ? grabDesktop(desktop) : DesktopCapture::GrabPrimaryScreen(desktop);
    if (!grabbed || desktop.isNull()) return;

    if (!view->loadedPicture) view->loadedPicture.reset(new (std::nothrow) TDibImg);
    if (!view->loadedPicture) return;
    TDibImg& picture = *view->loadedPicture;
    reducedPicture.reset();
    // The previous file's alpha plane and metadata belong to another picture.
    picture.FreeExtras();
    if (!SizePicture(picture, desktop.width(), desktop.height()) && optBlock)
        SizePicture(picture, optBlock->outputWidth, optBlock->outputHeight);
    picture.PasteImage(desktop);
    // A picture of the same size kept its memory, and with it the size
    // stored in the previous picture's file.
    picture.origWidth = picture.width;
    picture.origHeight = picture.height;

    TPicRec& record = *view->scene->picRec;
    ++record.pictureCounter;
    record.name = TPicRec::kDesktopName;
    record.secondName = TPicRec::kDesktopName;
    record.display.SetByte(TPicRec::kSourceLetter, TPicRec::kDesktopSourceLetter);
}
