/*
 * Releases a room's textures, records which picture and effects they show, and cuts pictures into
 * quadrants. A release that keeps pictures copies each texture into its slot's kept picture and
 * sets texturesKept; RemakeKeptTextures later rebuilds from those copies and clears the flag. The
 * snapshot moves the current picture and effects to the prior place before overwriting them from
 * the scene. All of it works on the scene's roomState, and releasing or recording does nothing
 * when that is null.
 */
#include "rooms/RoomTextures.h"

#include "engine/TRoomState.h"
#include "engine/TScene.h"
#include "imagelib/DibBlit.h"
#include "imagelib/TDibImg.h"

#include <algorithm>
#include <new>

namespace {

void ReleaseGlSlot(TRoomState& r, int slot, bool keep) {
    auto& record = r.glTextures[std::size_t(slot)];
    if (!keep) {
        record.reset();
        return;
    }
    // The record itself survives so that a remake can ready it again; only its texture and bitmap
    // go.
    record->DeleteTexture();
    if (record->bitmap) {
        auto kept = std::unique_ptr<BrvImgUt::TDibImg>(new (std::nothrow) BrvImgUt::TDibImg);
        // A failed copy leaves the slot without a kept picture, so the remake skips it.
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
    // The pixels are read back through a device context of level 0, which has to happen before the
    // record's Release below. The context is given back before the surface, and a failure at any
    // stage stores null as the kept picture.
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
            // A record of the same family is overwritten in place; a different family or an empty
            // position needs a fresh clone, and a null source empties the position.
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
    // Dropping wins when both flags are set.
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
        // Borrowed pointers suffice, since the current list stays unchanged until the prior one
        // has been filled.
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
    // Only the width sets the quarter size, and an odd last column is left out: width 513 gives k
    // = 256, with quarter 2 taken from (0, 256).
    const int k = picture.width / 2;
    if (k <= 0) return false;
    for (int q = 0; q < 4; ++q) {
        if (!quarters[q].Create(k, k, 0, 0)) return false;
        BrvImgUt::DibBlit::Copy(quarters[q], 0, 0, k, k, picture, (q % 2) * k, (q / 2) * k);
    }
    return true;
}
