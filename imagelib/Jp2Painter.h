#pragma once
// The samples OpenJPEG decodes, brought into the JPEG-2000 reader's
// picture: a tile at a time as the reader decodes them, or a whole image.
//
// The picture is that of component 0 as decoded, with the levels OpenJPEG
// dropped (cp_reduce) left out, reduced by the shared rule from the stored
// size (Jp2Geometry::PictureAt); it remembers the stored size. With three
// or more components the first three are red, green and blue; with one or
// two, component 0 is grey in all three channels. A sample is scaled by its
// precision to 8 bits (a signed one shifted to unsigned first); a component
// sampled more coarsely than component 0 gives the sample whose cell on the
// reference grid holds the pixel. Where no tile is decoded the picture holds
// what OpenJPEG's image holds there, samples of 0.
#include "imagelib/Jp2Geometry.h"
#include "imagelib/ReduceRule.h"

#include <openjpeg.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace BrvImgUt {

class TDibImg;

class Jp2Painter {
  public:
    // A region of the reference grid: a tile, or the whole image.
    struct Region {
        std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };

    // For the picture of `image` (its area, and its components' sampling
    // and precision) decoded with `level` levels dropped, made within the
    // maxima (0: at full size).
    Jp2Painter(const opj_image_t& image, int level, int maxWidth, int maxHeight);

    const ReduceRule& Rule() const { return rule_; }

    // Makes the picture, as it is where no tile is decoded.
    bool CreatePicture(TDibImg& pic) const;
    // A tile's copy as OpenJPEG hands it over (opj_decode_tile_data): each
    // component's samples after the previous one's, a row at a time, in 1,
    // 2 or 4 bytes by its precision. False when the copy is shorter than the
    // tile's components.
    bool PaintTile(const Region& tile, const std::uint8_t* copy, std::size_t bytes, TDibImg& pic) const;
    // A whole image OpenJPEG decoded with the painter's levels dropped: each
    // component's samples in 32 bits. False when its components are not
    // those the painter was made for.
    bool PaintImage(const opj_image_t& image, TDibImg& pic) const;

  private:
    using Span = Jp2Geometry::Span;
    // The picture's rows or columns a component gives, with the sample each
    // takes, in the order of the samples.
    using Picks = std::vector<std::pair<int, std::int64_t>>;
    struct Component {
        std::uint32_t dx = 1, dy = 1;
        int precision = 8;
        bool sgnd = false;
        int copyBytes = 1; // a sample in a tile's copy
        std::int64_t maxValue = 255, offset = 0;
        std::vector<std::uint8_t> bytes; // the 8-bit value of every sample value, up to 16 bits
        Span x, y;                       // the component's samples at the level
        Picks rows, columns;
        std::uint8_t ToByte(std::int64_t value) const;
    };
    // Where a channel of the picture comes from: a component, and the
    // channel's byte in a pixel.
    struct Channel {
        std::size_t component = 0;
        int byte = 0;
    };
    // A component's samples in a region: their first, its rows and columns,
    // the bytes of each sample and of a row.
    struct Block {
        const std::uint8_t* data = nullptr;
        Span x, y;
        int sampleBytes = 4;
        bool sgnd = false;
    };

    Component Describe(std::size_t index, const opj_image_comp_t& from) const;
    void PlanPicture(int maxWidth, int maxHeight);
    Picks Pick(const std::vector<int>& sources, std::int64_t firstStart, std::uint32_t firstStep,
               const Span& span, std::uint32_t step) const;
    void PaintBlock(const Component& component, const Block& block, int channelByte, TDibImg& pic) const;

    int level_ = 0;
    Jp2Geometry geometry_;
    std::vector<Component> components_;
    std::vector<Channel> channels_;
    ReduceRule rule_;
};

} // namespace BrvImgUt
