#include "rooms/RoomTextures.h"

#include "engine/TRoomState.h"
#include "engine/TScene.h"
#include "imagelib/DibBlit.h"
#include "imagelib/TDibImg.h"

#include <algorithm>
#include <new>

namespace {

bool Clip(int& dx, int& dy, int& sx, int& sy, int& w, int& h, int dw, int dh, int sw, int sh) {
    if (dx < 0) w += dx, sx -= dx, dx = 0;
    if (dy < 0) h += dy, sy -= dy, dy = 0;
    if (sx < 0) w += sx, dx -= sx, sx = 0;
    if (sy < 0) h += sy, dy -= sy, sy = 0;
    w = std::min({w, dw - dx, sw - sx});
    h = std::min({h, dh - dy, sh - sy});
    return w > 0 && h > 0;
}

void ReleaseGlSlot(TRoomState& r, int slot, bool keep) {
    auto& record = r.glTextures[std::size_t(slot)];
    if (!keep) {
        record.reset();
        return;
    }
    record->DeleteTexture();
    if (record->bitmap) {
        auto kept = std::unique_ptr<BrvImgUt::TDibImg>(new (std::nothrow) BrvImgUt::TDibImg);
        if (kept && !kept->CopyFrom(*record->bitmap)) kept.reset();
        r.keptPictures[std::size_t(slot)] = std::move(kept);
        record->bitmap.reset();
    }
    r.texturesKept = 1;
}

void ReleaseDxSlot(TRoomState& r, int slot, bool keep) {
    auto& record = r.dxTextures[std::size_t(slot)];
    if (!keep) {
        record.reset();
        return;
    }
    if (record->texture) {
        auto kept = std::unique_ptr<BrvImgUt::TDibImg>(new (std::nothrow) BrvImgUt::TDibImg);
        Dx9::TDx9Surface* level = nullptr;
        Dx9::SurfaceDc dc;
        bool made = false;
        if (kept && kept->Create(record->edgeSize, record->edgeSize, 0, 0) &&
            record->texture->GetSurfaceLevel(0, &level) == Dx9::kOk) {
            if (level->GetDC(&dc) == Dx9::kOk) {
                BlitFromDc(*kept, 0, 0, dc, 0, 0, record->edgeSize, record->edgeSize);
                level->ReleaseDC();
                made = true;
            }
            level->Release();
        }
        r.keptPictures[std::size_t(slot)] = made ? std::move(kept) : nullptr;
        record->Release();
    }
    r.texturesKept = 1;
}

// Makes target equal to source position by position (see SnapshotRoomEffects).
void MakeListEqual(TRoomEffectList& target, int targetIndex, const std::vector<const TEffStr*>& source,
                   int sourceIndex) {
    auto& t = target.records;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const TEffStr* src = source[i];
        if (i < t.size()) {
            if (t[i] && src && t[i]->family == src->family)
                t[i]->Assign(*src);
            else
                t[i] = src ? src->Clone(true) : nullptr;
        } else {
            t.push_back(src ? src->Clone(true) : nullptr);
        }
    }
    if (t.size() > source.size()) t.resize(source.size());
    target.currentIndex = sourceIndex;
    (void)targetIndex;
}

} // namespace

void BlitToDc(const Dx9::SurfaceDc& dc, int dx, int dy, const BrvImgUt::TDibImg& src, int sx, int sy, int w,
              int h) {
    if (!dc.bits || !src.HasPixels() ||
        !Clip(dx, dy, sx, sy, w, h, dc.width, dc.height, src.width, src.height))
        return;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* from = src.PixelAt(sx, sy + y);
        std::uint8_t* to = dc.bits + std::ptrdiff_t(dy + y) * dc.pitch + 4 * dx;
        for (int x = 0; x < w; ++x, from += 3, to += 4) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            to[3] = 0xFF;
        }
    }
}

void BlitFromDc(BrvImgUt::TDibImg& dst, int dx, int dy, const Dx9::SurfaceDc& dc, int sx, int sy, int w,
                int h) {
    if (!dc.bits || !dst.HasPixels() ||
        !Clip(dx, dy, sx, sy, w, h, dst.width, dst.height, dc.width, dc.height))
        return;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* from = dc.bits + std::ptrdiff_t(sy + y) * dc.pitch + 4 * sx;
        std::uint8_t* to = dst.PixelAt(dx, dy + y);
        for (int x = 0; x < w; ++x, from += 4, to += 3) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    }
}

void ReleaseRoomTextures(TScene* scene, bool keepPictures) {
    if (!scene || !scene->roomState) return;
    TRoomState& r = *scene->roomState;
    for (int slot = 0; slot < TRoomState::kSlots; ++slot) {
        if (r.glTextures[std::size_t(slot)]) ReleaseGlSlot(r, slot, keepPictures);
        if (r.dxTextures[std::size_t(slot)]) ReleaseDxSlot(r, slot, keepPictures);
    }
    if (!keepPictures) {
        r.SetItems(nullptr, 0);
        r.wallTextureIndex = 0;
        r.bubbleTextureIndex = 0;
    }
}

void SnapshotRoomEffects(TScene* scene, bool shiftToPrior, bool dropPrior) {
    if (!scene || !scene->roomState) return;
    TRoomState& r = *scene->roomState;
    r.frameStamp = scene->renderCounter;
    ++r.roomChangeCounters[1];
    if (dropPrior) {
        r.priorValid = 0;
        r.priorPicture.reset();
        r.priorEffects.records.clear();
        r.priorEffects.currentIndex = -1;
    } else if (shiftToPrior) {
        r.priorValid = 1;
        if (r.currentPicture)
            r.priorPicture = std::make_unique<TPicRec>(*r.currentPicture);
        else
            r.priorPicture.reset();
        std::vector<const TEffStr*> current;
        for (const auto& record : r.currentEffects.records)
            current.push_back(record.get());
        MakeListEqual(r.priorEffects, r.priorEffects.currentIndex, current, r.currentEffects.currentIndex);
    }
    if (scene->picRec) r.currentPicture = std::make_unique<TPicRec>(*scene->picRec);
    std::vector<const TEffStr*> history;
    for (int i = 0; i < scene->EffectCount(); ++i)
        history.push_back(scene->EffectAt(i));
    MakeListEqual(r.currentEffects, r.currentEffects.currentIndex, history, scene->currentIndex);
}

bool QuarterPicture(const BrvImgUt::TDibImg& picture, BrvImgUt::TDibImg quarters[4]) {
    const int k = picture.width / 2;
    if (k <= 0) return false;
    for (int q = 0; q < 4; ++q) {
        if (!quarters[q].Create(k, k, 0, 0)) return false;
        BrvImgUt::DibBlit::Copy(quarters[q], 0, 0, k, k, picture, (q % 2) * k, (q / 2) * k);
    }
    return true;
}
