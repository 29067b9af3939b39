#pragma once
// A picture as the lane kernels read it: one 32-bit word a pixel (blue,
// green, red, 0), rows top-down, with one extra column at the right and one
// extra row at the bottom, so a pixel's right and lower neighbours are
// always the next word and the next row. Made once a frame from the 2 x 2
// tile of an effect's planes (the extra column and row wrap round to the
// tile's first ones) or from a rectangle of a picture (they repeat its last
// ones). The memory is kept for the next frame.
#include "engine/TTileSampler.h"
#include "imagelib/TDibImg.h"

#include <cstdint>
#include <memory>

class LaneImage {
  public:
    // The kernels index words with 32-bit numbers: larger pictures are
    // refused (their stages run the scalar loop).
    static constexpr std::int64_t kMaxWords = std::int64_t(1) << 28;

    // False, holding nothing usable, when the tile or rectangle is empty,
    // too large, or memory runs out. threads as TRowBands::Run.
    bool FromTile(const TTileSampler& tile, int threads);
    bool FromPicture(const BrvImgUt::TDibImg& picture, int x, int y, int width, int height, int threads);

    const std::uint32_t* Words() const { return words_.get(); }
    // Words from one row to the next (the width plus one).
    std::int32_t Stride() const { return stride_; }

  private:
    bool Reserve(std::int64_t width, std::int64_t height);

    std::unique_ptr<std::uint32_t[]> words_;
    std::int64_t capacity_ = 0;
    std::int32_t stride_ = 0;
};
