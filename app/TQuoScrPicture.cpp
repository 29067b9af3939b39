// The saver window's picture: the next picture of the show's source read
// (off the window's thread while the show changes) or the desktop taken in
// its place, and the view restarted on it; the frame cleared or fitted
// anew to the window.
#include "app/TQuoScr.h"

#include "data/TCfgRec.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TOptBlock.h"
#include "engine/TScene.h"
#include "imagelib/TDibImg.h"
#include "imagelib/TImgIO.h"
#include "platform/Random.h"
#include "show/TEffCtl.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <chrono>

using BrvImgUt::TDibImg;

namespace {
constexpr char kDesktopImageName[] = "Desktop Image";
} // namespace

void TQuoScr::ChangePicture() {
    const char source = char(cfg->blockA[kAImageSource]);
    if (source != 'D') {
        std::string name;
        cfg->NextPicture(1, name);
        // A source without pictures (a fresh install's empty gallery) shows
        // the shared ones in turn.
        if (name.empty())
            LoadSharedPicture();
        else
            LoadPicture(name);
    }
    if (source == 'D' || !HasSourcePicture()) CaptureDesktopPicture();
}

void TQuoScr::StepPicture(int how) {
    const char source = char(cfg->blockA[kAImageSource]);
    std::string name;
    cfg->NextPicture(how, name);
    if (source != 'D' && name.empty() && LoadSharedPicture()) return;
    if (source != 'D' && !name.empty() && BrvImgUt::TImgIO::FileFound(name)) {
        LoadPicture(name);
        return;
    }
    CaptureDesktopPicture();
}

bool TQuoScr::LoadSharedPicture() {
    std::vector<std::string> files;
    std::int32_t count = 0;
    const std::string folder = engine->sharedFolder + "Images";
    // Listing a folder of thousands of pictures takes longer than a tick.
    if (!RunAside([&] { engine->CollectImageFiles(&files, count, folder, 'Y'); })) return false;
    if (files.empty()) return false;
    return LoadPicture(folder + "/" + files[Random(std::uint32_t(files.size()))]);
}

void TQuoScr::CaptureDesktopPicture() {
    // A change being stopped (the window closes, or another change follows)
    // does not take the desktop in place of the picture it did not read.
    if (holdDepth > 0 && holdStopped) return;
    // The settle wait runs off the window's thread, which goes on with its
    // events meanwhile, even where no change holds the display already (a
    // script's picture step): a close or another picture asked for during
    // the wait drops the grab.
    const HoldScope hold(*this);
    // No tick may run while the window is away.
    const std::uint8_t wasActive = engine->HoldTicks(false);
    const bool wasVisible = isVisible();
    const auto hidden = std::chrono::steady_clock::now();
    if (wasVisible) {
        // Keys pressed while the window is away wait for it.
        if (mode == SaverMode::kSaver) keyboardHold.Hold();
        hide();
        // The unmapping has to reach the display before the desktop is taken.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    effCtl->CaptureDesktop();
    if (HasSourcePicture()) RestartView();
    // A window closing meanwhile stays away.
    if (wasVisible && !closeAsked) {
        if (mode == SaverMode::kSaver) {
            showFullScreen();
            activateWindow();
            setFocus();
            keyboardHold.HandTo(*this);
        } else {
            show();
        }
        NoteCapture(hidden);
    } else {
        keyboardHold.Let();
    }
    engine->ResumeTicks(wasActive, false);
}

bool TQuoScr::LoadPicture(const std::string& name) {
    const std::uint8_t wasActive = engine->HoldTicks(false);
    TEffView* view = View();
    if (name == kDesktopImageName) {
        CaptureDesktopPicture();
    } else {
        // The picture is read, and reduced to the size it will be laid at,
        // off the window's thread while the show changes.
        std::unique_ptr<TDibImg> decoded;
        std::unique_ptr<TEffCtl::ReducedPicture> reduced;
        bool read = false;
        const int frameWidth = std::max(1, width()), frameHeight = std::max(1, height());
        const bool readToTheEnd = RunAside([&] {
            read = DecodePicture(decoded, name) && decoded && decoded->bits;
            if (!read) return;
            TEffCtl::RestoreStoredSize(decoded, frameWidth, frameHeight);
            const TEffCtl::PictureSize stored = TEffCtl::StoredSize(*decoded);
            const bool fit = stored.width > frameWidth || stored.height > frameHeight;
            reduced = effCtl->ReducePicture(*decoded, frameWidth, frameHeight, fit);
        });
        if (!readToTheEnd) {
            // The show closes or moves on: the picture it has stays.
            engine->ResumeTicks(wasActive, false);
            return HasSourcePicture();
        }
        // A picture that could not be read leaves the view without one.
        if (read) {
            view->loadedPicture = std::move(decoded);
            effCtl->reducedPicture = std::move(reduced);
        } else {
            view->loadedPicture.reset();
            effCtl->reducedPicture.reset();
        }
    }
    TScene& s = *view->scene;
    if (HasSourcePicture()) {
        effCtl->needsFit = 1;
        effCtl->reApplied = 0;
        ++s.changeCounter;
        ++s.picRec->pictureCounter;
        if (s.picRec->name != name) {
            s.picRec->name = name;
            s.picRec->display.SetByte(TPicRec::kSourceLetter, 'i');
        }
        const TEffCtl::PictureSize stored = TEffCtl::StoredSize(*view->loadedPicture);
        s.fitFlag = (stored.width > width() || stored.height > height()) ? 1 : 0;
        s.picRec->display.SetByte(TPicRec::kFitFlag, s.fitFlag);
        s.picRec->secondName = QFileInfo(QString::fromStdString(name)).fileName().toStdString();
        RestartView();
    } else {
        s.picRec->secondName.clear();
    }
    engine->ResumeTicks(wasActive, false);
    return HasSourcePicture();
}

bool TQuoScr::DecodePicture(std::unique_ptr<TDibImg>& picture, const std::string& path) {
    if (decodePicture) return decodePicture(picture, path);
    return engine->imgIO && engine->imgIO->LoadImageFile(picture, path, 0, 0, false);
}

void TQuoScr::RestartView() {
    TEffView* view = View();
    view->SetEffect(-1, nullptr);
    effCtl->needsFit = 1;
    TScene& s = *view->scene;
    s.panX = s.panY = 0;
    s.panFlag = 0;
    renderCount = 0;
    clock.pictureElapsed = 0;
    ++s.changeCounter;
    // The picture is placed at once: the effect that follows is built on
    // the frame.
    RefitFrame();
    if (!effCtl->revertNow) RepaintNow();
}

void TQuoScr::ClearFrame(bool restart) {
    if (!HasSourcePicture()) return;
    if (restart) {
        RestartView();
        return;
    }
    TEffView* view = View();
    view->SetEffect(-1, nullptr);
    const TDibImg* kept = view->backgroundCopy.get();
    if (view->keepBackground && kept && kept->bits && view->frame &&
        kept->width == engine->optBlock->outputWidth && kept->height == engine->optBlock->outputHeight) {
        view->frame->CopyFrom(*kept);
    } else {
        effCtl->needsFit = 1;
        RefitFrame();
    }
    view->UpdateClipRects();
    ++view->scene->changeCounter;
    if (!effCtl->revertNow) RepaintNow();
    renderCount = 0;
}

void TQuoScr::RefitFrame() {
    TEffView* view = View();
    if (!view) return;
    const bool sizeDiffers = !view->frame || view->frame->width != width() || view->frame->height != height();
    if (!effCtl->needsFit && !sizeDiffers) return;
    if (engine->optBlock->outputWidth != width() || engine->optBlock->outputHeight != height()) Resize();
    effCtl->FitSourceImage();
}

void TQuoScr::Resize() {
    const std::uint8_t wasActive = engine->HoldTicks(true);
    const int outputWidth = std::max(1, width()), outputHeight = std::max(1, height());
    engine->SetOutputSize(outputWidth, outputHeight);
    if (TEffView* view = View()) view->ComputeOutputRect(outputWidth, outputHeight);
    ResizeRooms();
    if (HasSourcePicture()) effCtl->needsFit = 1;
    engine->ResumeTicks(wasActive, true);
}
