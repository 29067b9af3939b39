#include "rooms/TDxTex.h"

// The Direct3D back end attaches real textures; until a device made one,
// a record holds nothing to release or copy.

TDxTex::~TDxTex() {
    Release();
}

void TDxTex::Release() {
    texture = nullptr;
    filled = false;
}

bool TDxTex::CopyFrom(const TDxTex& source) {
    Release();
    if (!source.HasTexture()) return false;
    quality = source.quality;
    tiling = source.tiling;
    edgeSize = source.edgeSize;
    levelCount = source.levelCount;
    // No device layer can make the copy yet.
    return false;
}
