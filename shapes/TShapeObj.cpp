#include "shapes/TShapeObj.h"

#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TOptBlock.h"
#include "engine/TScene.h"
#include "shapes/kaleido/TShapeSteps.h"

int TShapeObj::OutputWidth() const {
    return engine && engine->optBlock ? engine->optBlock->outputWidth : 0;
}

int TShapeObj::OutputHeight() const {
    return engine && engine->optBlock ? engine->optBlock->outputHeight : 0;
}

int TShapeObj::PictureWidth() const {
    const TScene* scene = view ? view->scene.get() : nullptr;
    if (!scene) return OutputWidth();
    return TShapeSteps::SourceSide(scene->sourceWidth, scene->pictureWidth, OutputWidth());
}

int TShapeObj::PictureHeight() const {
    const TScene* scene = view ? view->scene.get() : nullptr;
    if (!scene) return OutputHeight();
    return TShapeSteps::SourceSide(scene->sourceHeight, scene->pictureHeight, OutputHeight());
}
