/*
 * Picks the sampling settings for a stage, from the options block or from constants here.
 */
#include "engine/TPixelSamples.h"

#include "engine/TOptBlock.h"

namespace {

// The option block's own defaults, for stages run without one.
constexpr float kThird = 1.0f / 3.0f;
// Keep the order of TOptBlock's tables: Build decides after the first five whether to take the
// rest.
constexpr float kOffX[kSubSampleCount] = {0, -kThird, kThird, -kThird, kThird, 0, -kThird, kThird, 0};
constexpr float kOffY[kSubSampleCount] = {0, -kThird, -kThird, kThird, kThird, -kThird, 0, 0, kThird};

} // namespace

TPixelSamples::Settings TPixelSamples::SettingsOf(const TOptBlock* block) {
    if (!block) return Settings{kOffX, kOffY, nullptr, 30};
    // These pointers refer into the block, which must outlive the settings.
    return Settings{block->subPixelX.data(), block->subPixelY.data(), block->reciprocals.data(),
                    block->colorDiffThreshold};
}
