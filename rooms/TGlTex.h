#pragma once
// The OpenGL texture of one room texture slot, with the bitmap it was made
// from. The room state owns one per filled slot and copies it with a scene
// snapshot.
#include "imagelib/TDibImg.h"

#include <cstdint>
#include <memory>

class TGlTex {
  public:
    TGlTex() = default;
    TGlTex(const TGlTex&) = delete;
    TGlTex& operator=(const TGlTex&) = delete;
    ~TGlTex();

    // Replaces this texture by a copy of the source's: its bitmap uploaded
    // with every mip level. True when a bitmap was uploaded; false when the
    // source has no texture name or no bitmap.
    bool CopyFrom(const TGlTex& source);
    // Deletes the texture name and the kept bitmap.
    void Release();
    bool HasTexture() const { return textureName != 0; }

    std::int32_t quality = 0;
    std::int32_t levelCount = 1;
    std::int32_t edgeSize = 0;
    char tiling = 's';
    // 0 when none was made.
    std::uint32_t textureName = 0;
    std::unique_ptr<BrvImgUt::TDibImg> bitmap;
};
