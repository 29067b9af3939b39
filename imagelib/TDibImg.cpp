/*
 * Holds one picture in memory: makes, copies and hands over its pixels, exchanges them with QImage
 * and the clipboard, and filters them in place. pixels_ owns the buffer and bits is the plain
 * pointer into it that the other methods use and test, so the two have to change together. Create
 * also resets the original size, so a caller with its own origWidth and origHeight sets them
 * afterwards. Release leaves width, height and stride standing, so bits alone tells whether there
 * is a picture.
 */
#include "imagelib/TDibImg.h"

#include "platform/ClipboardBridge.h"
#include "platform/LargeMemory.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace BrvImgUt {

namespace {
// Rounds three bytes a pixel up to a multiple of four: width 5 needs 15 bytes and gets 16. Create
// checks the width first, which keeps the product inside an int.
int StrideFor(int width) {
    return (width * 3 + 3) & ~3;
}

std::uint8_t ClampByte(double v) {
    // v is finite here: truncate toward zero, then clamp.
    if (v <= 0.0) return 0;
    if (v >= 255.0) return 255;
    return std::uint8_t(int(v));
}
} // namespace

TDibImg::TDibImg() {
    Create(1, 1, 0, 0);
}

TDibImg::~TDibImg() = default;

void TDibImg::AdoptPicture(TDibImg& decoded) {
    if (&decoded == this) return;
    pixels_ = std::move(decoded.pixels_);
    // Moving the unique_ptr leaves the buffer at its address, so the copied pointer stays good;
    // the Release below then clears the other object's pointer to memory it no longer owns.
    bits = decoded.bits;
    width = decoded.width;
    height = decoded.height;
    stride = decoded.stride;
    origWidth = decoded.origWidth;
    origHeight = decoded.origHeight;
    dpiX = decoded.dpiX;
    dpiY = decoded.dpiY;
    alpha = std::move(decoded.alpha);
    icc = std::move(decoded.icc);
    iptc = std::move(decoded.iptc);
    xmp = std::move(decoded.xmp);
    exif = std::move(decoded.exif);
    comment = std::move(decoded.comment);
    decoded.Release();
}

void TDibImg::FreeExtras() {
    hasBrush = hasPen = hasFont = false;
    alpha.clear();
    icc.clear();
    iptc.clear();
    xmp.clear();
    exif.clear();
    comment.clear();
    holderFlag1 = holderFlag2 = 0;
    holderValue = 0;
}

void TDibImg::Release() {
    FreeExtras();
    pixels_.reset();
    bits = nullptr;
}

bool TDibImg::Create(int newWidth, int newHeight, int newDpiX, int newDpiY) {
    // The old buffer goes before the new one is requested, so the two are not held together, and a
    // failure below leaves the picture without pixels.
    pixels_.reset();
    bits = nullptr;
    if (newWidth < 1 || newHeight < 1 || newWidth > kMaxDimension || newHeight > kMaxDimension) return false;
    const std::int64_t rowBytes = StrideFor(newWidth);
    // The side limits alone would allow far more: at width 65536 a row takes 196608 bytes, so at
    // most 5461 rows pass. The product is 64-bit and cannot overflow here.
    if (rowBytes * newHeight > kMaxBytes) return false;

    width = newWidth;
    height = newHeight;
    stride = int(rowBytes);
    if (newDpiX == 0) {
        dpiX = dpiY = 72;
    } else {
        dpiX = newDpiX;
        dpiY = newDpiY;
    }
    const std::size_t bytes = std::size_t(rowBytes * newHeight);
    pixels_.reset(new (std::nothrow) std::uint8_t[bytes]);
    if (!pixels_) return false;
    // A bitmap of screen size is written in full at once (here, cleared):
    // large pages spare most of its first-touch faults, which a change of
    // the show that makes one on the window's thread would feel, and the
    // clearing spreads what faults remain over the workers.
    LargeMemory::AdviseLargePages(pixels_.get(), bytes);
    LargeMemory::Clear(pixels_.get(), bytes);
    bits = pixels_.get();
    origWidth = width;
    origHeight = height;
    return true;
}

bool TDibImg::CopyFrom(const TDibImg& src) {
    if (&src == this) return true;
    FreeExtras();
    if (!src.bits) return false;
    if (!bits || width != src.width || height != src.height) {
        if (!Create(src.width, src.height, src.dpiX, src.dpiY)) return false;
        // Create sets both resolutions to 72 when dpiX is 0, so the source's own dpiY is put back.
        dpiY = src.dpiY;
    }
    // Equal width means equal stride, so one copy covers the rows together with their padding.
    std::memcpy(bits, src.bits, std::size_t(src.ImageSize()));
    origWidth = src.origWidth;
    origHeight = src.origHeight;

    hasBrush = src.hasBrush;
    brushColor = src.brushColor;
    hasPen = src.hasPen;
    penColor = src.penColor;
    penWidth = src.penWidth;
    hasFont = src.hasFont;
    font = src.font;
    textColor = src.textColor;
    backColor = src.backColor;
    transparentBack = src.transparentBack;

    alpha = src.alpha;
    icc = src.icc;
    iptc = src.iptc;
    xmp = src.xmp;
    exif = src.exif;
    comment = src.comment;
    holderFlag1 = src.holderFlag1;
    holderFlag2 = src.holderFlag2;
    holderValue = src.holderValue;
    return true;
}

void TDibImg::SetBrush(COLORREF color) {
    brushColor = color;
    hasBrush = true;
}

void TDibImg::SetPen(COLORREF color, int widthPixels) {
    penColor = color;
    penWidth = widthPixels;
    hasPen = true;
}

void TDibImg::SetFont(const QString& face, int points, int weight, bool italic, int /*charset*/,
                      COLORREF newTextColor, COLORREF newBackColor, bool transparent) {
    // Height in pixels: points at 96 pixels per inch of the screen.
    const int pixelHeight = points * 96 / 72;
    font = QFont(face);
    // The integer division drops the fraction, 10 points giving 13 pixels, and the floor of 1
    // covers sizes that come out as zero or less.
    font.setPixelSize(std::max(1, pixelHeight));
    font.setWeight(QFont::Weight(std::clamp(weight, 1, 1000)));
    font.setItalic(italic);
    font.setStyleStrategy(QFont::NoAntialias);
    hasFont = true;
    textColor = newTextColor;
    backColor = newBackColor;
    transparentBack = transparent;
}

void TDibImg::PasteImage(const QImage& image) {
    if (!bits || image.isNull()) return;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const int rows = std::min(height, rgb.height()), columns = std::min(width, rgb.width());
    for (int y = 0; y < rows; ++y) {
        const uchar* in = rgb.constScanLine(y);
        std::uint8_t* out = PixelAt(0, y);
        for (int x = 0; x < columns; ++x) {
            // QImage's RGB888 stores red first and this class blue first, so the outer bytes swap.
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
    }
}

bool TDibImg::PasteClipboard() {
    QImage image;
    if (!ClipboardBridge::GetImage(image)) return false;
    // Create drops the old pixels, so it waits until the clipboard has delivered an image; an
    // empty clipboard leaves the picture alone.
    if (!Create(image.width(), image.height(), 0, 0)) return false;
    PasteImage(image);
    return true;
}

bool TDibImg::CopyToClipboard(int x, int y, int w, int h) const {
    if (!bits) return false;
    int left = 0, top = 0, regionWidth = width, regionHeight = height;
    if (w > 0 && w < width) {
        regionWidth = w;
        // An offset that would push the region past the edge is ignored and the region keeps its
        // size: width 100, w 40 and x 70 copy columns 0 to 39.
        if (x > 0 && x + w <= width) left = x;
    }
    if (h > 0 && h < height) {
        regionHeight = h;
        if (y > 0 && y + h <= height) top = y;
    }
    QImage image(regionWidth, regionHeight, QImage::Format_RGB888);
    if (image.isNull()) return false;
    for (int row = 0; row < regionHeight; ++row) {
        const std::uint8_t* in = PixelAt(left, top + row);
        uchar* out = image.scanLine(row);
        for (int col = 0; col < regionWidth; ++col) {
            out[3 * col] = in[3 * col + 2];
            out[3 * col + 1] = in[3 * col + 1];
            out[3 * col + 2] = in[3 * col];
        }
    }
    return ClipboardBridge::SetImage(image);
}

void TDibImg::AdjustContrast(std::uint8_t percent) {
    if (!bits) return;
    const float c = float(percent) / 100.0f;
    std::uint8_t table[256];
    // One table serves all three channels. Levels move around the middle: at 50 percent 0 becomes
    // 63 and 255 becomes 191, at 200 percent both ends clamp.
    for (int v = 0; v < 256; ++v) {
        const float value = ((float(v) / 255.0f - 0.5f) * c + 0.5f) * 255.0f;
        table[v] = ClampByte(value);
    }
    for (int r = 0; r < height; ++r) {
        std::uint8_t* row = MemRow(r);
        for (int i = 0; i < width * 3; ++i)
            row[i] = table[row[i]];
    }
}

bool TDibImg::Sharpen() {
    if (!bits || width < 3 || height < 3) return true;
    const double edge = double(0.09f);
    const double diagonal = edge / std::sqrt(2.0);
    // The weights add up to 1, so flat areas keep their level apart from ClampByte's truncation,
    // while differences from the eight neighbours are amplified.
    const double centre = 1.0 + 4.0 * (edge + diagonal);

    // Three unfiltered rows around the one being written.
    const std::size_t rowBytes = std::size_t(width) * 3;
    // The filter writes into the picture itself, so without these copies row y + 1 would see row y
    // already sharpened.
    std::unique_ptr<std::uint8_t[]> rows(new (std::nothrow) std::uint8_t[rowBytes * 3]);
    if (!rows) return false;
    std::uint8_t* above = rows.get();
    std::uint8_t* here = above + rowBytes;
    std::uint8_t* below = here + rowBytes;
    std::memcpy(above, PixelAt(0, 0), rowBytes);
    std::memcpy(here, PixelAt(0, 1), rowBytes);

    for (int y = 1; y < height - 1; ++y) {
        std::memcpy(below, PixelAt(0, y + 1), rowBytes);
        std::uint8_t* out = PixelAt(0, y);
        // i - 3 and i + 3 are the same colour in the neighbouring pixels; the loop's bounds leave
        // the first and last column unfiltered, like the outer rows.
        for (std::size_t i = 3; i < rowBytes - 3; ++i) {
            const double sum = centre * here[i] - edge * (above[i] + below[i] + here[i - 3] + here[i + 3]) -
                               diagonal * (above[i - 3] + above[i + 3] + below[i - 3] + below[i + 3]);
            out[i] = ClampByte(sum);
        }
        // The buffers rotate by pointer; the one with the oldest row is refilled as below in the
        // next round.
        std::uint8_t* spare = above;
        above = here;
        here = below;
        below = spare;
    }
    return true;
}

} // namespace BrvImgUt
