#pragma once
// What the two back ends share of the room textures: releasing a scene's
// textures (keeping their pictures across a device change when asked),
// recording which picture and effects the textures were made from. The
// block transfers between pictures and Direct3D surface contexts come with
// the texture holder (engine/TDxTex.h).
#include "engine/TDxTex.h"
#include "platform/Dx9Layer.h"

class TScene;
namespace BrvImgUt {
class TDibImg;
}

// Releases one scene's textures of both kinds. With keepPictures each
// texture's level 0 stays as the slot's kept picture (the records stay,
// without textures); without it the records go, with the bubbles.
void ReleaseRoomTextures(TScene* scene, bool keepPictures);
// Records the scene's picture and effect records as the ones the room's
// textures now show, shifting the previous ones to the prior slot or
// dropping the prior ones.
void SnapshotRoomEffects(TScene* scene, bool shiftToPrior, bool dropPrior);
