#pragma once
// Where a JPEG-2000 picture's samples lie: the image area on the reference
// grid, each component's sampling, and from them a component's positions at
// every resolution level and the picture the reader makes of a level.
//
// A region [x0, x1) of the grid, sampled every dx and with `level`
// resolution levels dropped, holds the positions [ceil(ceil(x0 / dx) /
// 2^level), ceil(ceil(x1 / dx) / 2^level)): OpenJPEG sizes a tile-component's
// resolution so, and the image at cp_reduce once its decode area is set (as
// its own decompress tool sets it). The tiles' positions at a level then
// tile the image's without gap or overlap, whatever the origin. A component
// with no position left at a level OpenJPEG does not decode (it refuses the
// whole image), so no level beyond LevelsWithSamples is read. Nor does it
// transform back a tile-component coded with the irreversible (9/7)
// wavelet whose resolutions above the lowest it keeps are all empty both
// across and down, as a tile much smaller than its levels can be: the
// transform's buffer, as long as their longest side, would have no length,
// and OpenJPEG fails the tile (the reversible one asks for columns more, and
// a tile-component decoded at its lowest resolution is not transformed at
// all). Whether a level is transformed is Transforms'.
//
// The estimate of a decode (Jp2Layout), the painter of its samples
// (Jp2Painter) and the reader (Jp2Codec) all work from this one geometry.
#include "imagelib/ReduceRule.h"

#include <openjpeg.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace BrvImgUt {

class Jp2Geometry {
  public:
    // No level is deeper than a code stream can code.
    static constexpr int kMaxLevels = 32;

    // Positions [start, end) on one axis of the reference grid or of a
    // component, resolution or band.
    struct Span {
        std::int64_t start = 0, end = 0;
        bool Empty() const { return end <= start; }
        std::int64_t Size() const { return Empty() ? 0 : end - start; }
        // At a step of 2^levels (rounded up); a high-pass band is shifted by
        // half a step.
        Span Down(int levels, bool highPass = false) const;
        // The cells of 2^exponent positions (aligned on its multiples) it touches.
        std::int64_t Cells(int exponent) const;
        // The most levels Down leaves it a position at, at most kMaxLevels
        // (0 when it has none).
        int LevelsKept() const;
    };
    struct Area {
        Span x, y;
    };
    struct Sampling {
        std::uint32_t dx = 1, dy = 1;
    };

    Jp2Geometry() = default;
    // The image [x0, x1) x [y0, y1) of the grid and its components' sampling.
    Jp2Geometry(const Area& image, std::vector<Sampling> components);
    // That of an image OpenJPEG describes.
    static Jp2Geometry Of(const opj_image_t& image);

    // A region of the grid as positions of a component sampled every step,
    // with `level` levels dropped.
    static Span AtLevel(const Span& grid, std::uint32_t step, int level);
    static Area AtLevel(const Area& grid, Sampling sampling, int level);

    const Area& Image() const { return image_; }
    std::size_t ComponentCount() const { return components_.size(); }
    Sampling SamplingOf(std::size_t component) const { return components_[component]; }
    // The image's component at a level.
    Area ComponentAt(std::size_t component, int level) const;
    // The most levels dropped at which every component keeps a sample, at
    // most kMaxLevels.
    int LevelsWithSamples() const;
    // Whether OpenJPEG transforms back a tile-component (its positions at
    // full size) coded with `levels` decomposition levels, with `level` of
    // them dropped.
    static bool Transforms(const Area& tileComponent, int levels, bool irreversible, int level);

    // The reader's picture of component 0 decoded at the level, within the
    // maxima (0: at full size), by the shared rule; it remembers the size as
    // stored.
    ReduceRule PictureAt(int level, int maxWidth, int maxHeight) const;
    // The most levels, up to `mostLevels`, whose component 0 still covers the
    // picture the maxima make; 0 where they do not reduce it.
    int PreviewLevel(int maxWidth, int maxHeight, int mostLevels) const;

  private:
    Area image_;
    std::vector<Sampling> components_;
};

} // namespace BrvImgUt
