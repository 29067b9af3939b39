// Where a JPEG-2000 component lies at a resolution level: the deepest level
// that leaves every component a sample, worked out per component, against
// the positions each level gives.
#include "imagelib/Jp2Geometry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using BrvImgUt::Jp2Geometry;

namespace Jp2GeometryTests {

// The deepest level at which every component has a position both ways,
// level by level.
int DeepestLevelWithSamples(const Jp2Geometry& geometry) {
    int level = 0;
    while (level < Jp2Geometry::kMaxLevels) {
        for (std::size_t c = 0; c < geometry.ComponentCount(); ++c) {
            const Jp2Geometry::Area area = geometry.ComponentAt(c, level + 1);
            if (area.x.Empty() || area.y.Empty()) return level;
        }
        ++level;
    }
    return level;
}

TEST(Jp2Geometry, ANarrowPictureOfComponentsSampledUnlikeKeepsThreeLevels) {
    // 17 x 4097 from (26, 279): the 4 x 3 component is 4 samples across,
    // at positions 7 to 10, of which only 8 is left three levels down.
    const Jp2Geometry geometry({{26, 43}, {279, 4376}}, {{1, 1}, {2, 2}, {2, 3}, {4, 3}});
    EXPECT_EQ(geometry.LevelsWithSamples(), 3);
    EXPECT_EQ(geometry.ComponentAt(3, 3).x.Size(), 1);
    EXPECT_TRUE(geometry.ComponentAt(3, 4).x.Empty());
}

TEST(Jp2Geometry, LevelsWithSamplesAreThoseEveryLevelLeaves) {
    std::uint32_t state = 68;
    const auto next = [&](std::uint32_t below) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % below;
    };
    for (int round = 0; round < 3000; ++round) {
        const std::int64_t x0 = next(round % 3 == 0 ? 4 : 100000), y0 = next(70000);
        const std::int64_t width = 1 + next(round % 2 ? 9 : 5000), height = 1 + next(300);
        std::vector<Jp2Geometry::Sampling> components(1 + next(4));
        for (Jp2Geometry::Sampling& s : components)
            s = {1 + next(round % 5 == 0 ? 255 : 5), 1 + next(4)};
        const Jp2Geometry geometry({{x0, x0 + width}, {y0, y0 + height}}, components);
        ASSERT_EQ(geometry.LevelsWithSamples(), DeepestLevelWithSamples(geometry))
            << "(" << x0 << ", " << y0 << ") " << width << " x " << height;
    }
    // A picture from the grid's origin keeps a sample at every level.
    EXPECT_EQ(Jp2Geometry({{0, 3}, {0, 2}}, {{1, 1}, {7, 9}}).LevelsWithSamples(), Jp2Geometry::kMaxLevels);
}

} // namespace Jp2GeometryTests
