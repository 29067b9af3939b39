#pragma once
// The mask record of a scene: how its mask is made (shape, stencil or an
// image), how it is blended, and when it last changed.
#include "platform/WinTypes.h"

#include <cstdint>
#include <string>

class TMaskRec {
  public:
    TMaskRec();
    TMaskRec(const TMaskRec&) = default;
    TMaskRec& operator=(const TMaskRec&) = default;
    ~TMaskRec() = default;

    // Milliseconds between mask changes.
    std::int32_t changeTime = 5000;
    std::int16_t changeTimeShort = 5000;
    std::uint32_t tick = 0;
    // Set when new parameters arrive; cleared by a build or an image mask.
    std::uint8_t rebuildRequested = 0;
    std::uint8_t invert = 0;
    // The mask was made from an image by a mask action.
    std::uint8_t fromImage = 0;
    // 0 mask colour, 1 original image, 2 last set image.
    std::int16_t background = 0;
    // 0 circle, 1 oval, 2 diamond, 3 hexagon, above 99 the stencil picture.
    std::int16_t shape = 0;
    // 0 on/off, non-zero blend (shape and stencil masks).
    std::int16_t shapeMode = 0;
    // Non-zero: the mask belongs to the effect, which is then always centred.
    std::int16_t maskActive = 0;
    // 0 .. 5.
    std::int16_t stencilPlacement = 0;
    // 0 on/off, non-zero blend (image masks).
    std::int16_t imageMode = 0;
    std::string stencilPath;
    COLORREF maskColor = 0;
    std::int32_t rectWidth = 0;
    std::int32_t rectHeight = 0;
    std::int32_t rectX = 0;
    std::int32_t rectY = 0;
    std::uint8_t shapeContrast = 100;
    std::uint8_t shapeThreshold = 128;
    std::uint8_t imageContrast = 0;
    std::uint8_t imageThreshold = 0;
    // The scene's mask counter after the last change.
    std::int32_t maskSerial = 0;
};
