#pragma once
// What the two back ends share of the room textures: releasing a scene's
// textures (keeping their pictures across a device change when asked),
// recording which picture and effects the textures were made from, and the
// block transfers between pictures and Direct3D surface contexts.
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

// Copies w x h pixels between a picture and a surface context, both with
// (x, y) counted from the top left; clipped to both.
void BlitToDc(const Dx9::SurfaceDc& dc, int dx, int dy, const BrvImgUt::TDibImg& src, int sx, int sy, int w,
              int h);
void BlitFromDc(BrvImgUt::TDibImg& dst, int dx, int dy, const Dx9::SurfaceDc& dc, int sx, int sy, int w,
                int h);
