#pragma once
// The work a JPEG data stream asks of a decoder, told from its markers alone
// before a decoder is given it: a step for every block of every scan, and
// for every block of the output pass, as JpegCodec counts them while libjpeg
// decodes. A scan of a few bytes (end-of-band runs) may pass over every
// block of the picture, so a stream's work is not bounded by its bytes; a
// reader that hands streams to a library it cannot watch (libtiff's JPEG
// strips and tiles) judges them by this count first.
//
// The walk reads only the segment lengths and the frame and scan headers,
// and skips the coded data to the next marker; it never reads outside the
// bytes it is given. What follows damage it cannot walk past is not counted
// (the decoder fails there too).
#include <cstddef>
#include <cstdint>

namespace BrvImgUt {

class JpegScanWork {
  public:
    static constexpr int kMaxComponents = 4; // in a frame

    static constexpr int kBlockSide = 8;

    // The steps of the stream in data; 0 when it has no frame header.
    static std::int64_t Steps(const std::uint8_t* data, std::size_t size);
};

} // namespace BrvImgUt
