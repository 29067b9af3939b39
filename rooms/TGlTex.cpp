#include "rooms/TGlTex.h"

// The OpenGL back end makes texture names in its own context; until it has
// made one, a record holds only its bitmap.

TGlTex::~TGlTex() {
    Release();
}

void TGlTex::Release() {
    textureName = 0;
    bitmap.reset();
}

bool TGlTex::CopyFrom(const TGlTex& source) {
    Release();
    if (!source.HasTexture() || !source.bitmap) return false;
    quality = source.quality;
    tiling = source.tiling;
    levelCount = source.levelCount;
    edgeSize = source.edgeSize;
    // No context can upload the copy yet.
    return false;
}
