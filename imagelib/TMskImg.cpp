/*
 * Turns 24-bit pictures into planes of byte values and uses such a plane to decide which pixels a
 * blit copies. FromImage fills the plane and its mean level; Rescale goes through temporary grey
 * pictures and ends in FromImage again. MaskedBlit doesn't test the values directly: it reads a
 * keep/copy table that BuildBlitMask derives from the values, threshold and contrast. That table
 * is rebuilt lazily, so code that writes to the values must clear cacheValid_ first or the next
 * blit uses stale decisions.
 */
#include "imagelib/TMskImg.h"

#include "imagelib/DibBlit.h"
#include "platform/CheckedMath.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace BrvImgUt {

namespace {
// 1/255 as the single-precision constant the masks were made with.
constexpr float kInv255 = 0.003921569f;

// The byte of a pixel that a channel code reads: the pixel holds blue,
// green, red; channel 1 is red, 2 green, 3 blue.
int ChannelByte(int channel) {
    return channel == 1 ? 2 : (channel == 2 ? 1 : 0);
}

// The 256 contrast-remapped byte values for one percentage.
void ContrastTable(std::uint8_t percent, std::uint8_t table[256]) {
    for (int v = 0; v < 256; ++v)
        table[v] = std::uint8_t(TMskImg::ContrastValue(v, percent));
}
} // namespace

TMskImg::TMskImg() {
    Resize(1, 1);
}

// Scales the distance from mid-grey. With percent 50, 200 becomes 163 (163.75 truncated); with 200
// it would reach about 272 and is held at 255. 100 returns early, so float truncation can't lower
// a value by one.
int TMskImg::ContrastValue(int value, std::uint8_t percent) {
    if (percent == 100) return value;
    const float c = float(percent) / 100.0f;
    const float mapped = ((float(value) * kInv255 - 0.5f) * c + 0.5f) * 255.0f;
    return std::clamp(TruncToInt(mapped), 0, 255);
}

// The flag must fall together with the table, since a blit that trusted it would index an empty
// vector.
void TMskImg::FreeBitmap(bool alsoValues) {
    blitMask_.clear();
    blitMask_.shrink_to_fit();
    cacheValid_ = false;
    if (alsoValues) values_.reset();
}

// The cache is dropped when the pointer is handed out, not when it is written through. Call this
// again for changes made after a blit.
std::uint8_t* TMskImg::Values() {
    cacheValid_ = false;
    return values_.get();
}

bool TMskImg::Resize(int newWidth, int newHeight) {
    FreeBitmap(true);
    width = newWidth;
    height = newHeight;
    if (newWidth < 1 || newHeight < 1) return false;
    // The product is taken in 64 bits, as two large int sizes would overflow before the limit
    // could be checked.
    if (std::int64_t(newWidth) * newHeight > kMaxValues) return false;
    values_.reset(new (std::nothrow) std::uint8_t[std::size_t(std::int64_t(newWidth) * newHeight)]);
    return values_ != nullptr;
}

// The contrast given here is baked into the stored values; the contrast field is applied on top of
// it at blit time.
bool TMskImg::FromImage(const TDibImg& src, bool invert, std::uint8_t contrastPercent, int channel) {
    if (width != src.width || height != src.height || !values_) {
        if (!Resize(src.width, src.height)) return false;
    }
    if (!src.bits) return false;
    cacheValid_ = false;
    level = 0;

    std::uint8_t remap[256];
    ContrastTable(contrastPercent, remap);
    const int byteIndex = ChannelByte(channel);
    float meanSum = 0.0f;
    // Memory row r of the picture is value row r; the order of the rows does
    // not change the sums.
    for (int r = 0; r < height; ++r) {
        const std::uint8_t* in = src.MemRow(r);
        std::uint8_t* out = values_.get() + std::size_t(r) * width;
        std::int64_t rowTotal = 0;
        for (int x = 0; x < width; ++x, in += 3) {
            int value;
            if (channel == 0)
                value = (remap[in[0]] + remap[in[1]] + remap[in[2]]) / 3;
            else
                value = remap[in[byteIndex]];
            if (invert) value = 255 - value;
            out[x] = std::uint8_t(value);
            rowTotal += value;
        }
        // Rows have equal width, so the mean of the row means is the overall mean. Row means of 10
        // and 11 give 10.5, and the added 0.5 makes level 11.
        meanSum += float(rowTotal) / float(width);
    }
    level = TruncToInt(meanSum / float(height) + 0.5f);
    return true;
}

bool TMskImg::Rescale(int newWidth, int newHeight, const std::uint8_t* srcValues, int srcWidth,
                      int srcHeight) {
    if (!srcValues || srcWidth < 1 || srcHeight < 1) {
        srcValues = values_.get();
        srcWidth = width;
        srcHeight = height;
    }
    if (!srcValues || srcWidth < 1 || srcHeight < 1) return false;

    TDibImg grey;
    if (!grey.Create(srcWidth, srcHeight, 0, 0)) return false;
    for (int r = 0; r < srcHeight; ++r) {
        const std::uint8_t* in = srcValues + std::size_t(r) * srcWidth;
        std::uint8_t* out = grey.MemRow(r);
        for (int x = 0; x < srcWidth; ++x, out += 3)
            out[0] = out[1] = out[2] = in[x];
    }
    TDibImg scaled;
    if (!scaled.Create(newWidth, newHeight, 0, 0)) return false;
    DibBlit::StretchHalftone(scaled, 0, 0, newWidth, newHeight, grey, 0, 0, srcWidth, srcHeight);
    // Resize frees the old values, which may be the source, so this has to wait until they have
    // been copied into grey and scaled.
    if ((width != newWidth || height != newHeight) && !Resize(newWidth, newHeight)) return false;
    return FromImage(scaled, false, 100, 0);
}

bool TMskImg::CopyFrom(const TMskImg& other) {
    if (&other == this) return true;
    level = other.level;
    // A failed Resize leaves no values, which the next check catches; size and level have changed
    // by then.
    if (width != other.width || height != other.height) Resize(other.width, other.height);
    if (!values_ || !other.values_) return false;
    cacheValid_ = false;
    std::memcpy(values_.get(), other.values_.get(), std::size_t(std::int64_t(width) * height));
    return true;
}

void TMskImg::BuildBlitMask() {
    std::uint8_t remap[256];
    ContrastTable(contrast, remap);
    const std::size_t count = std::size_t(std::int64_t(width) * height);
    blitMask_.assign(count, 0);
    const std::uint8_t* in = values_.get();
    // With contrast 50 and threshold 128, a value of 200 maps to 163 and is copied. A threshold of
    // 0 or less copies every pixel, one above 255 none.
    for (std::size_t i = 0; i < count; ++i)
        blitMask_[i] = remap[in[i]] < threshold ? 1 : 0;
    cacheValid_ = true;
    cacheThreshold_ = threshold;
    cacheContrast_ = contrast;
}

void TMskImg::MaskedBlit(const TDibImg& src, TDibImg& dst, int x, int y) {
    if (!values_ || !src.bits || !dst.bits) return;
    // The 64-bit type keeps the subtraction from overflowing when x is far negative.
    const std::int64_t w = std::min<std::int64_t>({width, src.width, std::int64_t(dst.width) - x});
    const std::int64_t h = std::min<std::int64_t>({height, src.height, std::int64_t(dst.height) - y});
    if (w < 1 || h < 1) return;
    // Threshold and contrast are public fields that change without notice, so they are compared
    // with those the table was built from.
    if (!cacheValid_ || cacheThreshold_ != threshold || cacheContrast_ != contrast) BuildBlitMask();

    // A negative position leaves out the part left of or above dst.
    const int firstCol = int(std::max<std::int64_t>(0, -std::int64_t(x)));
    // With y = -3 the loop starts at row 3, which lands on row 0 of dst.
    const int firstRow = int(std::max<std::int64_t>(0, -std::int64_t(y)));
    for (int j = firstRow; j < h; ++j) {
        // Row j from the top of the mask is value row height - 1 - j.
        const std::uint8_t* keep = blitMask_.data() + std::size_t(height - 1 - j) * width;
        const std::uint8_t* in = src.PixelAt(0, j);
        std::uint8_t* out = dst.PixelAt(0, y + j);
        for (int i = firstCol; i < w; ++i) {
            if (keep[i]) continue;
            std::memcpy(out + 3 * (std::int64_t(x) + i), in + 3 * i, 3);
        }
    }
}

} // namespace BrvImgUt
