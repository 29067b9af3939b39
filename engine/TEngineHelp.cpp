// The engine's help topics and random effect rectangles.
#include "engine/TEffView.h"
#include "engine/TEffectRect.h"
#include "engine/TEngine.h"
#include "engine/THelpPages.h"
#include "engine/TScene.h"

void TEngine::ShowHelpTopic(const std::string& topic) {
    // Without a display the topic is dropped, not kept for later.
    if (!helpView) return;
    // Worked out on each call, so a changed help path or shared folder counts from the next topic.
    const std::string folder = THelpPages::PageFolder(helpFilePath, sharedFolder);
    helpView->ShowTopic(topic, THelpPages::Locate(folder, topic));
}

void TEngine::SetHelpView(std::unique_ptr<THelpView> view) {
    // The display held before is destroyed here; passing null leaves the engine without one.
    helpView = std::move(view);
}

void TEngine::RandomEffectRect(std::int32_t& x, std::int32_t& y, std::int32_t& width, std::int32_t& height,
                               bool varyAspect, bool triangle) {
    TEffectRect::Area area;
    // Missing parts leave zeros in the area, which Choose accepts because it raises its random
    // bounds to at least 1.
    area.outputWidth = optBlock ? optBlock->outputWidth : 0;
    area.outputHeight = optBlock ? optBlock->outputHeight : 0;
    const TScene* scene = currentView ? currentView->scene.get() : nullptr;
    if (scene) {
        area.sourceX = scene->sourceX;
        area.sourceY = scene->sourceY;
        // A source side below 1 stands for the whole picture.
        area.sourceWidth = scene->sourceWidth >= 1 ? scene->sourceWidth : scene->pictureWidth;
        area.sourceHeight = scene->sourceHeight >= 1 ? scene->sourceHeight : scene->pictureHeight;
        area.edgeReflection = scene->reflect != 0;
    }
    // For example, a 900 by 600 output can give a 200 by 200 square; with edge reflection the
    // bound for x is then 900 - 66 = 834.
    const TEffectRect::Rect rect = TEffectRect::Choose(area, varyAspect, triangle);
    x = rect.x;
    y = rect.y;
    width = rect.width;
    height = rect.height;
}
