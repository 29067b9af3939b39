#include "imagelib/Jp2Geometry.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace BrvImgUt {

// Named, apart from the helpers of other readers compiled in the same batch.
namespace J2kGeometry {

std::int64_t CeilDiv(std::int64_t value, std::int64_t by) {
    const std::int64_t quotient = value / by;
    return quotient * by < value ? quotient + 1 : quotient;
}

int ClampToInt(std::int64_t value) {
    return int(std::clamp<std::int64_t>(value, 0, std::numeric_limits<int>::max()));
}

} // namespace J2kGeometry

// Steps of powers of two are shifts (arithmetic on negative positions, so
// that they round down): the layout takes many of them for every tile.
Jp2Geometry::Span Jp2Geometry::Span::Down(int levels, bool highPass) const {
    const std::int64_t shift = highPass ? (std::int64_t(1) << levels) / 2 : 0;
    return {-((shift - start) >> levels), -((shift - end) >> levels)};
}

std::int64_t Jp2Geometry::Span::Cells(int exponent) const {
    if (Empty()) return 0;
    return -((-end) >> exponent) - (start >> exponent);
}

// A span keeps a position at a step of 2^levels where one of its positions
// is a multiple of 2^levels: as many levels as a position in it has
// trailing zero bits, at most. Between first and last the most are first's
// or those of the position that has last's bits down to the highest bit
// where they differ and none below; a span from 0 keeps one at every level.
int Jp2Geometry::Span::LevelsKept() const {
    if (Empty() || start < 0) return 0;
    const std::uint64_t first = std::uint64_t(start), last = std::uint64_t(end - 1);
    if (first == 0) return kMaxLevels;
    const int parting = first == last ? 0 : 63 - __builtin_clzll(first ^ last);
    return std::min(kMaxLevels, std::max(__builtin_ctzll(first), parting));
}

Jp2Geometry::Jp2Geometry(const Area& image, std::vector<Sampling> components)
    : image_(image), components_(std::move(components)) {
    for (Sampling& s : components_) {
        s.dx = std::max<std::uint32_t>(s.dx, 1);
        s.dy = std::max<std::uint32_t>(s.dy, 1);
    }
}

Jp2Geometry Jp2Geometry::Of(const opj_image_t& image) {
    std::vector<Sampling> components(image.numcomps);
    for (OPJ_UINT32 c = 0; c < image.numcomps; ++c)
        components[c] = {image.comps[c].dx, image.comps[c].dy};
    return Jp2Geometry({{image.x0, image.x1}, {image.y0, image.y1}}, std::move(components));
}

Jp2Geometry::Span Jp2Geometry::AtLevel(const Span& grid, std::uint32_t step, int level) {
    const std::int64_t by = std::max<std::uint32_t>(step, 1);
    return Span{J2kGeometry::CeilDiv(grid.start, by), J2kGeometry::CeilDiv(grid.end, by)}.Down(level);
}

Jp2Geometry::Area Jp2Geometry::AtLevel(const Area& grid, Sampling sampling, int level) {
    return {AtLevel(grid.x, sampling.dx, level), AtLevel(grid.y, sampling.dy, level)};
}

Jp2Geometry::Area Jp2Geometry::ComponentAt(std::size_t component, int level) const {
    return AtLevel(image_, components_[component], level);
}

// Worked out component by component, as a file may have thousands of
// them.
int Jp2Geometry::LevelsWithSamples() const {
    int levels = kMaxLevels;
    for (const Sampling s : components_) {
        const Area area = AtLevel(image_, s, 0);
        levels = std::min({levels, area.x.LevelsKept(), area.y.LevelsKept()});
    }
    return levels;
}

// The finest resolution kept is the longest of those above the lowest.
bool Jp2Geometry::Transforms(const Area& tileComponent, int levels, bool irreversible, int level) {
    if (!irreversible || level >= levels) return true;
    return !tileComponent.x.Down(level).Empty() || !tileComponent.y.Down(level).Empty();
}

ReduceRule Jp2Geometry::PictureAt(int level, int maxWidth, int maxHeight) const {
    if (components_.empty()) return ReduceRule{};
    const Area full = ComponentAt(0, 0), copy = ComponentAt(0, level);
    return ReduceRule::PlanFromCopy(
        J2kGeometry::ClampToInt(full.x.Size()), J2kGeometry::ClampToInt(full.y.Size()),
        J2kGeometry::ClampToInt(copy.x.Size()), J2kGeometry::ClampToInt(copy.y.Size()), maxWidth, maxHeight);
}

int Jp2Geometry::PreviewLevel(int maxWidth, int maxHeight, int mostLevels) const {
    if (components_.empty()) return 0;
    const Area full = ComponentAt(0, 0);
    const ReduceRule rule = ReduceRule::Plan(J2kGeometry::ClampToInt(full.x.Size()),
                                             J2kGeometry::ClampToInt(full.y.Size()), maxWidth, maxHeight);
    if (!rule.reduced) return 0;
    int level = 0;
    while (level < mostLevels) {
        const Area next = ComponentAt(0, level + 1);
        if (next.x.Size() < rule.width || next.y.Size() < rule.height) break;
        ++level;
    }
    return level;
}

} // namespace BrvImgUt
