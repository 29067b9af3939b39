#pragma once
// The OpenGL texture of one room texture slot, with the square picture it
// was made from (its level 0). The room state owns one per filled slot and
// copies it with a scene snapshot. Creating and filling work in the current
// OpenGL context; without one the record only holds its picture. Copying
// and deleting work in the context the texture was made in, whatever is
// current then (see DeleteTexture).
#include "imagelib/TDibImg.h"

#include <QPointer>

#include <cstdint>
#include <memory>

class QOpenGLContext;
class QSurface;

class TGlTex {
  public:
    TGlTex() = default;
    TGlTex(const TGlTex&) = delete;
    TGlTex& operator=(const TGlTex&) = delete;
    ~TGlTex();

    // Levels by quality: one up to quality 3, else the chain down to 1 x 1.
    static int LevelCount(int size, int quality);
    // Draws the four quadrants (top-left, top-right, bottom-left,
    // bottom-right) into target: 's' stretches each into its quarter, 'r'
    // repeats their 2 x 2 block at its own size from the top left.
    static void ComposeQuadrants(BrvImgUt::TDibImg& target, BrvImgUt::TDibImg* const quadrants[4],
                                 char tiling);

    // A new texture name (left bound) with a grey picture of size x size and
    // its levels; false when the picture cannot be had.
    bool Create(int size, int quality, char tiling);
    // Composes the quadrants into the picture and uploads every level into
    // the bound texture. Nothing without a picture or with a quadrant
    // missing.
    void Fill(BrvImgUt::TDibImg* const quadrants[4]);
    // Replaces this texture by a copy of the source's, made in the source's
    // context: its bitmap uploaded with every mip level. False when the
    // source has no texture name, its context cannot be made current on this
    // thread, or the bitmap cannot be copied.
    bool CopyFrom(const TGlTex& source);
    // Deletes the texture name in the context it was made in, made current
    // for it on this thread when it is not; the picture stays. A context
    // that is gone took its textures with it.
    void DeleteTexture();
    // Deletes the texture name and the kept bitmap.
    void Release();
    bool HasTexture() const { return textureName != 0; }

    std::int32_t quality = 0;
    std::int32_t levelCount = 1;
    std::int32_t edgeSize = 0;
    char tiling = 's';
    bool filled = false;
    // 0 when none was made.
    std::uint32_t textureName = 0;
    std::unique_ptr<BrvImgUt::TDibImg> bitmap;

  private:
    // Makes a name in the current context and notes that context as the
    // texture's home.
    bool MakeName();
    void UploadLevels(bool first);
    // The surface of the home context, null when it is gone.
    QSurface* HomeSurface() const;

    // Where the name lives: the context current when it was made and the
    // surface that context was current on. Held weakly, so a record that
    // outlives them (a scene kept after the rooms' context went) touches
    // neither.
    QPointer<QOpenGLContext> home_;
    QSurface* homeSurface_ = nullptr;
    QPointer<QObject> homeSurfaceObject_;
};
