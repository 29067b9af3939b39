#include "shapes/TShapeObj.h"

#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TOptBlock.h"
#include "engine/TScene.h"

namespace {
// The source area's side as the shapes size themselves by: a side below 1
// stands for the whole picture, and without a picture the output's.
int SourceSide(int side, int pictureSide, int outputSide) {
    if (side >= 1) return side;
    if (pictureSide >= 1) return pictureSide;
    return outputSide;
}
} // namespace

int TShapeObj::OutputWidth() const {
    return engine && engine->optBlock ? engine->optBlock->outputWidth : 0;
}

int TShapeObj::OutputHeight() const {
    return engine && engine->optBlock ? engine->optBlock->outputHeight : 0;
}

int TShapeObj::PictureWidth() const {
    const TScene* scene = view ? view->scene.get() : nullptr;
    if (!scene) return OutputWidth();
    return SourceSide(scene->sourceWidth, scene->pictureWidth, OutputWidth());
}

int TShapeObj::PictureHeight() const {
    const TScene* scene = view ? view->scene.get() : nullptr;
    if (!scene) return OutputHeight();
    return SourceSide(scene->sourceHeight, scene->pictureHeight, OutputHeight());
}
