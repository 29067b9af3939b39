#include "engine/TScreenFrame.h"

#include "engine/TRowBands.h"

#include <cstring>

using BrvImgUt::TDibImg;

void TScreenFrame::ConvertRow(const TDibImg& frame, int y, std::uint32_t* out) {
    if (frame.width < 1) return;
    const std::uint8_t* src = frame.PixelAt(0, y);
    constexpr std::uint32_t kOpaque = 0xff000000u, kColour = 0x00ffffffu;
    int x = 0;
    // Four pixels are three words (blue, green, red from the low byte up),
    // read within the row's own bytes.
    for (; x + 4 <= frame.width; x += 4, src += 12) {
        std::uint32_t w[3];
        std::memcpy(w, src, 12);
        out[x] = kOpaque | (w[0] & kColour);
        out[x + 1] = kOpaque | (((w[0] >> 24) | (w[1] << 8)) & kColour);
        out[x + 2] = kOpaque | (((w[1] >> 16) | (w[2] << 16)) & kColour);
        out[x + 3] = kOpaque | (w[2] >> 8);
    }
    for (; x < frame.width; ++x, src += 3)
        out[x] = kOpaque | (std::uint32_t(src[2]) << 16) | (std::uint32_t(src[1]) << 8) | src[0];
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
