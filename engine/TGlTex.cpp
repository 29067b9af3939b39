#include "engine/TGlTex.h"

#include "engine/BandedBlit.h"
#include "imagelib/DibBlit.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Compatibility>
#include <QOpenGLVersionFunctionsFactory>

#include <new>

namespace {

QOpenGLFunctions_3_3_Compatibility* CurrentGl() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Compatibility>(context)
                   : nullptr;
}

GLint MinFilter(int quality) {
    if (quality <= 1) return GL_NEAREST;
    if (quality <= 3) return GL_LINEAR;
    if (quality == 4) return GL_NEAREST_MIPMAP_LINEAR;
    if (quality == 5) return GL_LINEAR_MIPMAP_NEAREST;
    return GL_LINEAR_MIPMAP_LINEAR;
}

} // namespace

TGlTex::~TGlTex() {
    Release();
}

int TGlTex::LevelCount(int size, int quality) {
    if (quality < 4) return 1;
    int count = 1;
    for (int e = size; e > 1; e /= 2)
        ++count;
    return count;
}

void TGlTex::ComposeQuadrants(BrvImgUt::TDibImg& target, BrvImgUt::TDibImg* const quadrants[4], char tiling) {
    const int w = quadrants[0]->width, h = quadrants[0]->height;
    if (tiling == 'r') {
        for (int y = 0; y < target.height; y += 2 * h)
            for (int x = 0; x < target.width; x += 2 * w)
                for (int q = 0; q < 4; ++q)
                    BrvImgUt::DibBlit::Copy(target, x + (q % 2) * w, y + (q / 2) * h, w, h, *quadrants[q], 0,
                                            0);
        return;
    }
    // The refresh runs on the window's thread once per effect frame: the
    // stretches go over row bands on the workers (the same bytes as one
    // loop).
    const int m = target.width / 2;
    for (int q = 0; q < 4; ++q)
        BandedBlit::StretchHalftone(target, (q % 2) * m, (q / 2) * m, m, m, *quadrants[q], 0, 0,
                                    quadrants[q]->width, quadrants[q]->height);
}

bool TGlTex::MakeName() {
    auto* gl = CurrentGl();
    if (!gl) return false;
    GLuint name = 0;
    gl->glGenTextures(1, &name);
    textureName = name;
    gl->glBindTexture(GL_TEXTURE_2D, name);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, MinFilter(quality));
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, LevelCount(edgeSize, quality) - 1);
    gl->glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    return true;
}

// Uploads level 0 from the picture and every further level as a halftone
// stretch of the whole picture, into the bound texture.
void TGlTex::UploadLevels(bool first) {
    auto* gl = CurrentGl();
    if (!gl || !bitmap || !bitmap->HasPixels()) return;
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    auto upload = [&](int level, const BrvImgUt::TDibImg& picture) {
        if (first)
            gl->glTexImage2D(GL_TEXTURE_2D, level, GL_RGB8, picture.width, picture.height, 0, GL_BGR,
                             GL_UNSIGNED_BYTE, picture.bits);
        else
            gl->glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, picture.width, picture.height, GL_BGR,
                                GL_UNSIGNED_BYTE, picture.bits);
    };
    upload(0, *bitmap);
    const int levels = LevelCount(edgeSize, quality);
    int edge = edgeSize;
    for (int level = 1; level < levels; ++level) {
        edge = edge > 1 ? edge / 2 : 1;
        BrvImgUt::TDibImg scaled;
        if (!scaled.Create(edge, edge, 0, 0)) return;
        BandedBlit::StretchHalftone(scaled, 0, 0, edge, edge, *bitmap, 0, 0, bitmap->width, bitmap->height);
        upload(level, scaled);
    }
    levelCount = levels;
}

bool TGlTex::Create(int size, int q, char t) {
    quality = q;
    tiling = t;
    DeleteTexture();
    edgeSize = size;
    filled = false;
    levelCount = 1;
    bitmap.reset(new (std::nothrow) BrvImgUt::TDibImg);
    if (!bitmap || size < 1 || !bitmap->Create(size, size, 0, 0)) {
        bitmap.reset();
        return false;
    }
    BrvImgUt::DibBlit::Fill(*bitmap, 0, 0, size, size, RGB(51, 51, 51));
    if (!MakeName()) return false;
    UploadLevels(true);
    return true;
}

void TGlTex::Fill(BrvImgUt::TDibImg* const quadrants[4]) {
    if (!bitmap || !bitmap->HasPixels()) return;
    for (int i = 0; i < 4; ++i)
        if (!quadrants[i] || !quadrants[i]->HasPixels()) return;
    filled = true;
    ComposeQuadrants(*bitmap, quadrants, tiling);
    UploadLevels(false);
}

bool TGlTex::CopyFrom(const TGlTex& source) {
    if (!source.textureName) return false;
    quality = source.quality;
    tiling = source.tiling;
    Release();
    edgeSize = source.edgeSize;
    levelCount = source.levelCount;
    if (!MakeName()) return false;
    if (source.bitmap) {
        bitmap.reset(new (std::nothrow) BrvImgUt::TDibImg);
        if (!bitmap || !bitmap->CopyFrom(*source.bitmap)) {
            bitmap.reset();
            return false;
        }
        UploadLevels(true);
        filled = true;
    }
    return true;
}

void TGlTex::DeleteTexture() {
    if (!textureName) return;
    if (auto* gl = CurrentGl()) {
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        GLuint name = textureName;
        gl->glDeleteTextures(1, &name);
    }
    textureName = 0;
}

void TGlTex::Release() {
    DeleteTexture();
    bitmap.reset();
}
