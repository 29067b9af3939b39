#pragma once
// The Direct3D texture of one room texture slot: a square texture with its
// mip levels, filled from the effect view's four quadrant pictures. The room
// state owns one per filled slot and copies it with a scene snapshot.
#include "platform/Dx9Layer.h"

#include <cstdint>

namespace BrvImgUt {
class TDibImg;
}

class TDxTex {
  public:
    TDxTex() = default;
    TDxTex(const TDxTex&) = delete;
    TDxTex& operator=(const TDxTex&) = delete;
    ~TDxTex();

    // Levels of a chain by quality: one up to quality 3, then halvings down
    // to 16, 8 or 1 pixels for quality 4, 5 and 6 and above.
    static int LevelCount(int size, int quality);

    // (Re)creates the texture; false when the device cannot make it.
    bool Create(int size, int quality, char tiling);
    // Draws the four quadrants (top-left, top-right, bottom-left,
    // bottom-right) into level 0 by the tiling letter and makes the mip
    // levels from it. Nothing without a texture or with a quadrant missing.
    void Fill(BrvImgUt::TDibImg* const quadrants[4]);
    // Releases this texture and makes a copy of the source's, level by
    // level. False when the source has no texture or a device step fails.
    bool CopyFrom(const TDxTex& source);
    // Releases the device texture; the record stays.
    void Release();
    bool HasTexture() const { return texture != nullptr; }

    // Not owned: the device the texture lives on.
    Dx9::TDx9Device* device = nullptr;
    std::int32_t format = Dx9::kFmtX8R8G8B8;
    bool autoMipmap = false;
    std::int32_t edgeSize = 0;
    std::int32_t levelCount = 1;
    std::int32_t quality = 0;
    char tiling = 's';
    bool filled = false;
    Dx9::TDx9Texture* texture = nullptr;

  private:
    // Writes a picture of the edge size into level i, stretched to its size.
    bool WriteLevel(int level, const BrvImgUt::TDibImg& picture);
};

// Copies w x h pixels between a picture and a surface context, both with
// (x, y) counted from the top left; clipped to both.
void BlitToDc(const Dx9::SurfaceDc& dc, int dx, int dy, const BrvImgUt::TDibImg& src, int sx, int sy, int w,
              int h);
void BlitFromDc(BrvImgUt::TDibImg& dst, int dx, int dy, const Dx9::SurfaceDc& dc, int sx, int sy, int w,
                int h);
