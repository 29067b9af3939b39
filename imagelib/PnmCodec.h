#pragma once
// Portable anymap files (".ppm" and whatever the content says is one).
//
// Read: P1 to P6, plain (ASCII) or raw, with comments in the header; maximum
// values 1 to 65535 (two bytes, high byte first, above 255). Samples are
// scaled by the maximum value to 8 bits; a grey or bitmap picture fills all
// three channels; a bitmap's 1 is black. Only the first picture of a file is
// read. A picture that exceeds both maxima is reduced by the shared rule
// while it is read.
//
// Write: a raw P6 file, header "P6\n<width> <height>\n255\n", rows top-down.
//
// Failure returns false and never writes outside the picture; a cut file
// fails where the cut is reached. A failed write leaves no file behind and an
// existing file untouched.
#include "imagelib/TDibImg.h"

#include <string>

namespace BrvImgUt {

class PnmCodec {
  public:
    static constexpr int kMaxValueLimit = 65535;

    // True when the bytes start like an anymap ('P' and a digit 1 to 6).
    static bool Sniff(const std::uint8_t* head, std::size_t size);
    static bool Read(const std::string& path, int maxWidth, int maxHeight, TDibImg& pic);
    static bool Write(const TDibImg& pic, const std::string& path, int x, int y, int w, int h);
};

} // namespace BrvImgUt
