#pragma once
// An 8-bit grey plane, one value per pixel, made from one channel of a picture
// (or the average of its three), optionally inverted and contrast-adjusted.
// The effect engine keeps its masks and stencils in it, rescales them to the
// output and compares their values with a threshold.
//
// Value row r belongs to memory row r of a TDibImg of the same size, so the
// plane is bottom-up like the pictures: row 0 is the bottom row.
//
// The masked blit keeps a one-bit-per-pixel mask built from the values, the
// threshold and the contrast. That cache follows the mask: any change of the
// values (through every operation here or through the writable Values()),
// of the threshold or of the contrast rebuilds it on the next blit.
#include "imagelib/TDibImg.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace BrvImgUt {

class TMskImg {
  public:
    // The largest plane we agree to hold, in values.
    static constexpr std::int64_t kMaxValues = TDibImg::kMaxBytes;

    // 1 x 1, threshold 128, contrast 100, nothing cached.
    TMskImg();
    ~TMskImg() = default;
    TMskImg(const TMskImg&) = delete;
    TMskImg& operator=(const TMskImg&) = delete;

    // Drops the cached blit mask; with alsoValues the values too.
    void FreeBitmap(bool alsoValues);
    // Stores the new size and makes width x height values (contents not
    // cleared). False, with no values, when a size is below 1, too large or
    // cannot be allocated; the new size is kept all the same.
    bool Resize(int newWidth, int newHeight);
    // Fills the values from src: channel 0 the average of blue, green and
    // red, 1 red, 2 green, 3 blue; each byte first remapped by contrast
    // percent when it is not 100; inverted when asked. Sets level.
    bool FromImage(const TDibImg& src, bool invert, std::uint8_t contrastPercent, int channel);
    // Replaces the values by a halftone-resampled copy of srcValues
    // (srcWidth x srcHeight) at the new size; with no srcValues or a source
    // size below 1 the mask's own values are the source.
    bool Rescale(int newWidth, int newHeight, const std::uint8_t* srcValues, int srcWidth, int srcHeight);
    // Copies size, level and values (not threshold, contrast or the cache).
    bool CopyFrom(const TMskImg& other);
    // Copies src to (x, y) of dst wherever the mask is on (its value, after
    // the contrast, reaches the threshold); elsewhere dst stays. Parts that
    // fall outside dst, on any side, are left out.
    void MaskedBlit(const TDibImg& src, TDibImg& dst, int x, int y);

    // The values, width x height bytes, or null when there are none.
    const std::uint8_t* Values() const { return values_.get(); }
    // Writable values: the caller may change them, so the blit cache goes.
    std::uint8_t* Values();
    bool HasValues() const { return values_ != nullptr; }
    bool HasCachedBitmap() const { return cacheValid_; }

    // A value after the contrast remapping: ((v / 255 - 0.5) x c + 0.5) x 255
    // with c = percent / 100, truncated and limited to 0..255.
    static int ContrastValue(int value, std::uint8_t percent);

    int width = 0;
    int height = 0;
    // Rounded mean of the values, 0..255.
    int level = 0;
    // Values below it are "off" in the masked blit.
    std::int16_t threshold = 128;
    // Percentage applied to the values in the masked blit.
    std::uint8_t contrast = 100;

  private:
    void BuildBlitMask();

    std::unique_ptr<std::uint8_t[]> values_;
    // One byte a value: 1 where the blit keeps the destination.
    std::vector<std::uint8_t> blitMask_;
    bool cacheValid_ = false;
    std::int16_t cacheThreshold_ = 0;
    std::uint8_t cacheContrast_ = 0;
};

} // namespace BrvImgUt
