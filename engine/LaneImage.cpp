/*
 * Unpacks 3-byte pixels into 32-bit words, with one extra column and row after the last. FromTile
 * fills that margin from the opposite edge and FromPicture from the nearest one, so reading the
 * right or lower neighbour of a last pixel stays inside the buffer. Both check their input, call
 * Reserve for the space and then fill the rows in bands.
 */
#include "engine/LaneImage.h"

#include "engine/TRowBands.h"

#include <new>

using BrvImgUt::TDibImg;

namespace {

// Byte 0 ends up lowest and the top byte is zero: bytes 1, 2, 3 give 0x030201.
std::uint32_t WordOf(const std::uint8_t* pixel) {
    return std::uint32_t(pixel[0]) | (std::uint32_t(pixel[1]) << 8) | (std::uint32_t(pixel[2]) << 16);
}

} // namespace

bool LaneImage::Reserve(std::int64_t width, std::int64_t height) {
    // The stride stays 0 on every failure below, even when an older buffer is still held.
    stride_ = 0;
    if (width < 1 || height < 1) return false;
    const std::int64_t words = (width + 1) * (height + 1);
    if (width + 1 > kMaxWords || height + 1 > kMaxWords || words > kMaxWords) return false;
    // A buffer that is large enough is reused; a failed allocation has already released the old
    // one, so the capacity must drop to 0 with it.
    if (words > capacity_) {
        words_.reset(new (std::nothrow) std::uint32_t[std::size_t(words)]);
        capacity_ = words_ ? words : 0;
        if (!words_) return false;
    }
    stride_ = std::int32_t(width + 1);
    return true;
}

bool LaneImage::FromTile(const TTileSampler& tile, int threads) {
    if (!tile.Valid()) return false;
    const int width = tile.TileWidth(), height = tile.TileHeight();
    if (!Reserve(width, height)) return false;
    std::uint32_t* words = words_.get();
    const std::int32_t stride = stride_;
    TRowBands::Run(0, height + 1, threads, std::int64_t(stride) * (height + 1), [&](int first, int end) {
        // Each tile row is a row of the left plane and one of the right.
        const int half = width / 2;
        for (int y = first; y < end; ++y) {
            // For a height of 64, row 64 is a copy of tile row 0.
            const int tileRow = y < height ? y : 0;
            std::uint32_t* row = words + std::int64_t(y) * stride;
            const std::uint8_t* left = tile.PixelOf(0, tileRow);
            const std::uint8_t* right = tile.PixelOf(half, tileRow);
            for (int x = 0; x < half; ++x) {
                row[x] = WordOf(left + 3 * x);
                row[half + x] = WordOf(right + 3 * x);
            }
            row[width] = row[0];
        }
    });
    return true;
}

// The sums are made in 64 bits so that a large x plus width cannot wrap past the check. A refused
// rectangle returns before Reserve and leaves the earlier contents as they were.
bool LaneImage::FromPicture(const TDibImg& picture, int x, int y, int width, int height, int threads) {
    if (!picture.bits || x < 0 || y < 0 || width < 1 || height < 1 ||
        std::int64_t(x) + width > picture.width || std::int64_t(y) + height > picture.height)
        return false;
    if (!Reserve(width, height)) return false;
    std::uint32_t* words = words_.get();
    const std::int32_t stride = stride_;
    TRowBands::Run(0, height + 1, threads, std::int64_t(stride) * (height + 1), [&](int first, int end) {
        for (int ly = first; ly < end; ++ly) {
            const std::uint8_t* source = picture.PixelAt(x, y + (ly < height ? ly : height - 1));
            std::uint32_t* row = words + std::int64_t(ly) * stride;
            for (int lx = 0; lx < width; ++lx)
                row[lx] = WordOf(source + 3 * lx);
            // Must follow the loop, since it copies the last word just written.
            row[width] = row[width - 1];
        }
    });
    return true;
}
