#include "engine/TScreenFrame.h"

#include "engine/TRowBands.h"

#include <cstring>

using BrvImgUt::TDibImg;

void TScreenFrame::ConvertRow(const TDibImg& frame, int y, std::uint32_t* out) {
    if (frame.width < 1) return;
    const std::uint8_t* src = frame.PixelAt(0, y);
    const int last = frame.width - 1;
    // Every pixel but the row's last is read as one word with the next
    // pixel's first byte above it (blue, green, red from the low byte up);
    // the last may end the bitmap, so it is read byte by byte.
    for (int x = 0; x < last; ++x, src += 3) {
        std::uint32_t word;
        std::memcpy(&word, src, 4);
        out[x] = 0xff000000u | (word & 0x00ffffffu);
    }
    out[last] = 0xff000000u | (std::uint32_t(src[2]) << 16) | (std::uint32_t(src[1]) << 8) | src[0];
}

bool TScreenFrame::Update(const TDibImg& frame, int threads) {
    if (!frame.bits || frame.width < 1 || frame.height < 1) {
        image_ = QImage();
        return false;
    }
    if (image_.width() != frame.width || image_.height() != frame.height ||
        image_.format() != QImage::Format_RGB32) {
        image_ = QImage(frame.width, frame.height, QImage::Format_RGB32);
        if (image_.isNull()) return false;
    }
    // Detach once here, on this thread: the bands then write into memory no
    // one else shares.
    uchar* const bits = image_.bits();
    const qsizetype stride = image_.bytesPerLine();
    TRowBands::Run(
        0, frame.height, threads, std::int64_t(frame.width) * frame.height, [&](int first, int end) {
            for (int y = first; y < end; ++y)
                ConvertRow(frame, y, reinterpret_cast<std::uint32_t*>(bits + std::ptrdiff_t(y) * stride));
        });
    return true;
}
