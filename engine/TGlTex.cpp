#include "engine/TGlTex.h"

#include "engine/BandedBlit.h"
#include "imagelib/DibBlit.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Compatibility>
#include <QOpenGLVersionFunctionsFactory>
#include <QSurface>
#include <QThread>

#include <functional>
#include <new>

namespace {

QOpenGLFunctions_3_3_Compatibility* CurrentGl() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Compatibility>(context)
                   : nullptr;
}

// Runs work with the texture's home context current on this thread, and
// makes what was current before current again; false (work not run) when
// the home context cannot be made current here: it is gone, or lent to
// another thread.
//
// A texture name means something only in the context it was made in: with
// no context current glDeleteTextures is not even reached, and in another
// context it deletes nothing of ours. Either way the driver keeps the
// texture's storage (with Mesa's software renderer its level 0 and mip
// chain, about 1.4 MB at 512 x 512) until the context itself goes, which for
// the rooms is the life of the saver. And scenes with room textures are let
// go where the rooms' context is not current: the held display the saver
// shows while the next effect is built holds a copy of the scene and lets
// it go after the build, which lent the context to its thread and took it
// back without making it current. Deleted in whatever context was current,
// every effect change in a room left two textures in the driver.
bool InHomeContext(QOpenGLContext* home, QSurface* surface, const std::function<void()>& work) {
    QOpenGLContext* const previous = QOpenGLContext::currentContext();
    QSurface* const previousSurface = previous ? previous->surface() : nullptr;
    if (!home) return false;
    if (previous == home) {
        work();
        return true;
    }
    if (!surface || home->thread() != QThread::currentThread() || !home->makeCurrent(surface)) return false;
    work();
    if (previous && previousSurface)
        previous->makeCurrent(previousSurface);
    else
        home->doneCurrent();
    return true;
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
    home_ = QOpenGLContext::currentContext();
    homeSurface_ = home_->surface();
    homeSurfaceObject_ = dynamic_cast<QObject*>(homeSurface_);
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
    // The copy lives where the source does, so the back end that binds the
    // source can bind it.
    bool made = false;
    InHomeContext(source.home_, source.HomeSurface(), [&] {
        if (!MakeName()) return;
        made = true;
        if (!source.bitmap) return;
        bitmap.reset(new (std::nothrow) BrvImgUt::TDibImg);
        if (!bitmap || !bitmap->CopyFrom(*source.bitmap)) {
            bitmap.reset();
            made = false;
            return;
        }
        UploadLevels(true);
        filled = true;
    });
    return made;
}

void TGlTex::DeleteTexture() {
    if (!textureName) return;
    // Where the home context cannot be made current the name is dropped: a
    // context that went took its textures with it, and one lent to another
    // thread keeps this one until it goes (so room textures are let go on
    // the thread that holds the rooms' context, see TRoomState).
    InHomeContext(home_, HomeSurface(), [this] {
        if (auto* gl = CurrentGl()) {
            gl->glBindTexture(GL_TEXTURE_2D, 0);
            GLuint name = textureName;
            gl->glDeleteTextures(1, &name);
        }
    });
    textureName = 0;
    home_.clear();
    homeSurface_ = nullptr;
    homeSurfaceObject_.clear();
}

QSurface* TGlTex::HomeSurface() const {
    return homeSurfaceObject_ ? homeSurface_ : nullptr;
}

void TGlTex::Release() {
    DeleteTexture();
    bitmap.reset();
}
