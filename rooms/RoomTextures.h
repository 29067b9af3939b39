#pragma once
// What the two back ends share of the room textures: releasing a scene's
// textures (keeping their pictures across a device change when asked),
// remaking them from the kept pictures, and recording which picture and
// effects the textures were made from. The block transfers between pictures
// and Direct3D surface contexts come with the texture holder
// (engine/TDxTex.h).
#include "engine/TDxTex.h"
#include "engine/TRoomState.h"
#include "imagelib/TDibImg.h"
#include "platform/Dx9Layer.h"

#include <array>
#include <memory>

class TScene;

// Releases one scene's textures of both kinds. With keepPictures each
// texture's level 0 stays as the slot's kept picture (the records stay,
// without textures); without it the records go, with the bubbles.
void ReleaseRoomTextures(TScene* scene, bool keepPictures);
// Records the scene's picture and effect records as the ones the room's
// textures now show, shifting the previous ones to the prior slot or
// dropping the prior ones.
void SnapshotRoomEffects(TScene* scene, bool shiftToPrior, bool dropPrior);

// Cuts a picture into its four quadrants of half its width (top-left,
// top-right, bottom-left, bottom-right); false when it is too small or a
// quarter cannot be had.
bool QuarterPicture(const BrvImgUt::TDibImg& picture, BrvImgUt::TDibImg quarters[4]);

// Remakes the texture of every slot that has a kept picture, from that
// picture: the slot's record (made when missing) is readied by
// prepare(record), created with the size, quality and tiling, and filled
// with the picture's quadrants. A record that cannot be created is dropped;
// the result is false when any was.
template <class Tex, class Prepare>
bool RemakeKeptTextures(TRoomState& r, std::array<std::unique_ptr<Tex>, TRoomState::kSlots>& records,
                        int size, int quality, char tiling, Prepare prepare) {
    bool allMade = true;
    for (int slot = 0; slot < TRoomState::kSlots; ++slot) {
        const BrvImgUt::TDibImg* kept = r.keptPictures[std::size_t(slot)].get();
        if (!kept || !kept->HasPixels()) continue;
        auto& record = records[std::size_t(slot)];
        if (!record) record = std::make_unique<Tex>();
        prepare(*record);
        if (!record->Create(size, quality, tiling)) {
            record.reset();
            allMade = false;
            continue;
        }
        BrvImgUt::TDibImg quarters[4];
        BrvImgUt::TDibImg* const parts[4] = {&quarters[0], &quarters[1], &quarters[2], &quarters[3]};
        if (QuarterPicture(*kept, quarters)) record->Fill(parts);
    }
    r.texturesKept = 0;
    return allMade;
}
