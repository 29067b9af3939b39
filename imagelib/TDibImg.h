#pragma once
// The one picture type of the program: 24-bit blue-green-red pixels, rows
// bottom-up, each row padded to four bytes, with its drawing state, its
// resolution, the size it had in its source, an optional alpha plane and the
// metadata blocks that the readers extract and the writers embed.
//
// Pixel (x, y), y counted from the top, lies at
//   bits + (height - 1 - y) * stride + 3 * x   as blue, green, red.
// Row r of `alpha` belongs to memory row r of `bits` (bottom-up as well).
#include "platform/WinTypes.h"

#include <QFont>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QImage;

namespace BrvImgUt {

class TDibImg {
  public:
    // The largest picture we agree to hold: sizes from files and registry
    // values are checked against these before any allocation.
    static constexpr int kMaxDimension = 1 << 16;
    static constexpr std::int64_t kMaxBytes = std::int64_t(1) << 30;

    TDibImg();
    ~TDibImg();
    TDibImg(const TDibImg&) = delete;
    TDibImg& operator=(const TDibImg&) = delete;

    // Makes zero-filled (black) pixel memory of the given size. dpiX 0 means
    // 72 x 72 dpi; otherwise both values are taken as they are. Side buffers,
    // drawing state and holder fields stay. False, without pixels, when the
    // size is below 1 x 1, beyond the limits above, or cannot be allocated.
    bool Create(int width, int height, int dpiX, int dpiY);
    // A full copy of src: pixels, drawing state, alpha, metadata, holder
    // fields. A picture of the same size reuses its memory and keeps its
    // resolution.
    bool CopyFrom(const TDibImg& src);
    // Takes over the pixels, size, resolution, alpha and metadata of a
    // picture just decoded; decoded is left without pixels. Drawing state
    // and holder fields stay.
    void AdoptPicture(TDibImg& decoded);
    // Frees drawing objects, alpha and metadata; clears the holder fields.
    void FreeExtras();
    // Drops the pixels too (the picture then has no pixel memory).
    void Release();

    void SetBrush(COLORREF color);
    void SetPen(COLORREF color, int width);
    void SetFont(const QString& face, int points, int weight, bool italic, int charset, COLORREF newTextColor,
                 COLORREF newBackColor, bool transparent);

    // Copies as much of image as fits to (0, 0), converting its format;
    // pixels outside it stay.
    void PasteImage(const QImage& image);
    bool PasteClipboard();
    bool CopyToClipboard(int x, int y, int w, int h) const;

    void AdjustContrast(std::uint8_t percent);
    bool Sharpen();

    // Address of pixel (x, y), y from the top. No bounds check.
    std::uint8_t* PixelAt(int x, int y) { return bits + std::ptrdiff_t(height - 1 - y) * stride + 3 * x; }
    const std::uint8_t* PixelAt(int x, int y) const {
        return bits + std::ptrdiff_t(height - 1 - y) * stride + 3 * x;
    }
    // Start of memory row r (r = 0 is the bottom row).
    std::uint8_t* MemRow(int r) { return bits + std::ptrdiff_t(r) * stride; }
    const std::uint8_t* MemRow(int r) const { return bits + std::ptrdiff_t(r) * stride; }
    std::int64_t ImageSize() const { return std::int64_t(height) * stride; }
    bool HasPixels() const { return bits != nullptr; }

    int width = 0;
    int height = 0;
    int stride = 0;
    int origWidth = 0;
    int origHeight = 0;
    std::uint8_t* bits = nullptr;

    // Drawing state, as a device context would keep it.
    COLORREF brushColor = 0;
    COLORREF penColor = 0;
    int penWidth = 0;
    bool hasBrush = false;
    bool hasPen = false;
    bool hasFont = false;
    QFont font;
    COLORREF textColor = 0;
    COLORREF backColor = RGB(255, 255, 255);
    bool transparentBack = false;

    int dpiX = 72;
    int dpiY = 72;

    // Side buffers: absent when empty.
    std::vector<std::uint8_t> alpha; // width x height bytes, 255 = opaque
    std::vector<std::uint8_t> icc;
    std::vector<std::uint8_t> iptc;
    std::vector<std::uint8_t> xmp;
    std::vector<std::uint8_t> exif;
    std::vector<std::uint8_t> comment;

    std::uint8_t holderFlag1 = 0;
    std::uint8_t holderFlag2 = 0;
    int holderValue = 0;

  private:
    std::unique_ptr<std::uint8_t[]> pixels_;
};

} // namespace BrvImgUt
