#include "engine/TEffectRect.h"

#include "platform/CheckedMath.h"
#include "platform/Random.h"

#include <algorithm>
#include <cmath>

namespace {
// The sine of 60 degrees as the triangle shapes take it.
float Sin60() {
    return float(std::sin(double(1.0471975803375244f)));
}

// Random(n) for a bound that may come out below 1.
std::int32_t RandomBelow(std::int64_t n) {
    return std::int32_t(Random(std::uint32_t(std::clamp<std::int64_t>(n, 1, INT32_MAX))));
}

std::int32_t Round(double value) {
    return TruncToInt(value + 0.5);
}
} // namespace

TEffectRect::Rect TEffectRect::Choose(const Area& area, bool varyAspect, bool triangle) {
    Rect rect;
    if (Random(44) >= 22) {
        LargeFromSource(area, rect);
    } else {
        SmallFromOutput(area, varyAspect, triangle, rect);
    }
    LimitAspect(rect);
    Place(area, rect);
    return rect;
}

// Both sides even, at least 252 and at most about two thirds of the
// picture's side.
void TEffectRect::LargeFromSource(const Area& area, Rect& rect) {
    const std::int64_t a = std::max<std::int64_t>(((2 * std::int64_t(area.sourceWidth)) / 3 - 252) / 2, 1);
    rect.width = 2 * RandomBelow(a) + 252;
    const std::int64_t b = std::max<std::int64_t>(((2 * std::int64_t(area.sourceHeight)) / 3 - 252) / 2, 1);
    rect.height = 2 * RandomBelow(b) + 252;
}

// A third of the output in seven cases of eight, a half in one.
void TEffectRect::SmallFromOutput(const Area& area, bool varyAspect, bool triangle, Rect& rect) {
    const int k = Random(8) == 0 ? 2 : 3;
    if (Random(2) != 0) {
        rect.height = area.outputHeight / k;
        if (triangle) {
            rect.width = TruncToInt(float(rect.height) / Sin60() + 0.5f);
        } else if (varyAspect) {
            if (Random(2) != 0) {
                rect.width = area.outputWidth / k;
            } else {
                rect.width = Round((Random(55) + 66) * 0.01 * rect.height);
            }
        } else {
            rect.width = rect.height;
        }
    } else {
        rect.width = area.outputWidth / k;
        if (triangle) {
            rect.height = TruncToInt(Sin60() * float(rect.width) + 0.5f);
        } else if (varyAspect) {
            if (Random(2) != 0) {
                rect.height = area.outputHeight / k;
            } else {
                rect.height = Round((Random(44) + 66) * 0.01 * rect.width);
            }
        } else {
            rect.height = rect.width;
        }
    }
}

// The ratio is a whole-number quotient, as the cells have always been
// chosen: only a side at least twice the other is cut to one and a half
// times it. A side of 0 (an output too small to divide) counts as the
// other being far longer.
void TEffectRect::LimitAspect(Rect& rect) {
    if (rect.width > rect.height) {
        if (rect.height <= 0 || rect.width / rect.height > 1.5) rect.width = Round(rect.height * 1.5);
    } else if (rect.width <= 0 ? rect.height > 0 : rect.height / rect.width > 1.5) {
        rect.height = Round(rect.width * 1.5);
    }
}

void TEffectRect::Place(const Area& area, Rect& rect) {
    if (area.edgeReflection) {
        rect.x = RandomBelow(std::int64_t(area.outputWidth) - rect.width / 3);
        rect.y = RandomBelow(std::int64_t(area.outputHeight) - rect.height / 3);
    } else {
        rect.x = area.sourceX + RandomBelow(std::int64_t(area.sourceWidth) - rect.width);
        rect.y = area.sourceY + RandomBelow(std::int64_t(area.sourceHeight) - rect.height);
    }
}
