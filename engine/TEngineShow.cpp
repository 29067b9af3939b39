// What the screensaver window keeps in the engine for its show: the output
// size, the tick guard and the feature flags, each changed as one action so
// the scene follows where it mirrors a flag.
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TScene.h"

#include <algorithm>

void TEngine::SetOutputSize(int width, int height) {
    optBlock->outputWidth = width;
    optBlock->outputHeight = height;
    defaultEffectMeasure = std::min(width / 2, int(0.7 * height));
}

std::uint8_t TEngine::HoldTicks(bool blockTicks) {
    const std::uint8_t wasActive = timerActive;
    timerActive = 0;
    if (blockTicks) ticksAllowed = 0;
    return wasActive;
}

void TEngine::ResumeTicks(std::uint8_t wasActive, bool allowTicks) {
    if (allowTicks) ticksAllowed = 1;
    timerActive = wasActive;
}

bool TEngine::ToggleWanderingFlag() {
    wanderingOn = wanderingOn ? 0 : 1;
    return wanderingOn != 0;
}

bool TEngine::ToggleColorAnimFlag() {
    colorAnimOn = colorAnimOn ? 0 : 1;
    return colorAnimOn != 0;
}

bool TEngine::ToggleShiftingFlag() {
    shiftingOn = shiftingOn ? 0 : 1;
    if (currentView) currentView->scene->shiftFlag = roomsOn ? 0 : shiftingOn;
    return shiftingOn != 0;
}

bool TEngine::ToggleRoamingFlag() {
    roamingOn = roamingOn || !roomsOn ? 0 : 1;
    return roamingOn != 0;
}

bool TEngine::SelectSurface(std::int16_t index) {
    currentSurfaceIndex = index;
    if (!currentView || currentView->scene->surfaceIndex == index) return false;
    currentView->scene->surfaceIndex = index;
    if (index != 0) lastNonFlatSurface = index;
    return true;
}
