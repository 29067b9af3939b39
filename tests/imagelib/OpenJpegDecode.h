#pragma once
// OpenJPEG's own decode of a file, in its strict mode as the reader asks for
// it, and whether a picture the reader made holds that decode: the yardstick
// of the JPEG-2000 reader's tests.
#include "ImgTestSupport.h"

#include "imagelib/Jp2Codec.h"
#include "imagelib/ReduceRule.h"
#include "imagelib/TDibImg.h"

#include <gtest/gtest.h>
#include <openjpeg.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace OpenJpegDecode {

struct ImageDeleter {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

// The decoded image, dropping `reduce` resolution levels, or null where
// OpenJPEG refuses the file: as OpenJPEG's own decompress tool decodes it
// (opj_decompress -r), the whole image set as the area to decode.
inline ImagePtr Decode(const std::string& path, bool jp2, int reduce = 0) {
    opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE);
    opj_codec_t* codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    parameters.cp_reduce = OPJ_UINT32(reduce);
    opj_image_t* image = nullptr;
    const bool decoded = stream && codec && opj_setup_decoder(codec, &parameters) &&
                         opj_decoder_set_strict_mode(codec, OPJ_TRUE) &&
                         opj_read_header(stream, codec, &image) &&
                         opj_set_decode_area(codec, image, 0, 0, 0, 0) && opj_decode(codec, stream, image) &&
                         opj_end_decompress(codec, stream);
    ImagePtr kept(image);
    if (codec) opj_destroy_codec(codec);
    if (stream) opj_stream_destroy(stream);
    return decoded ? std::move(kept) : nullptr;
}

// A decoded sample as the reader shows it: scaled by its precision to 8 bits,
// taken for a pixel of component 0 from the cell of the reference grid that
// holds the pixel. A component's origin (x0, y0) is that of its full size;
// with levels dropped its samples start at that origin rounded up at the
// level's step.
inline std::uint8_t EightBitSample(const opj_image_t& image, int component, int x, int y) {
    const opj_image_comp_t& first = image.comps[0];
    const opj_image_comp_t& comp = image.comps[component];
    const auto atLevel = [](OPJ_UINT32 start, OPJ_UINT32 factor) {
        return (std::int64_t(start) + (std::int64_t(1) << factor) - 1) >> factor;
    };
    const auto index = [&](OPJ_UINT32 firstStart, OPJ_UINT32 firstStep, int at, OPJ_UINT32 start,
                           OPJ_UINT32 step, OPJ_UINT32 count) {
        const std::int64_t cell =
            (atLevel(firstStart, first.factor) + at) * firstStep / step - atLevel(start, comp.factor);
        return std::clamp<std::int64_t>(cell, 0, std::int64_t(count) - 1);
    };
    const std::int64_t cx = index(first.x0, first.dx, x, comp.x0, comp.dx, comp.w);
    const std::int64_t cy = index(first.y0, first.dy, y, comp.y0, comp.dy, comp.h);
    const std::int64_t most = (std::int64_t(1) << comp.prec) - 1;
    const std::int64_t shift = comp.sgnd ? std::int64_t(1) << (comp.prec - 1) : 0;
    const std::int64_t value = std::clamp<std::int64_t>(comp.data[cy * comp.w + cx] + shift, 0, most);
    return std::uint8_t((value * 255 + most / 2) / most);
}

// The reader's picture holds OpenJPEG's decode: its first three components
// as red, green and blue, or component 0 as grey; for a picture read within
// maxima, at the pixels the reduction rule takes from the decode (at the
// level it was decoded at).
inline ::testing::AssertionResult HoldsTheDecode(const BrvImgUt::TDibImg& pic, const opj_image_t& image,
                                                 int maxWidth = 0, int maxHeight = 0) {
    const opj_image_comp_t& first = image.comps[0];
    const auto stored = [](OPJ_UINT32 start, OPJ_UINT32 end, OPJ_UINT32 step) {
        return int((std::int64_t(end) + step - 1) / step - (std::int64_t(start) + step - 1) / step);
    };
    const BrvImgUt::ReduceRule rule = BrvImgUt::ReduceRule::PlanFromCopy(
        stored(image.x0, image.x1, first.dx), stored(image.y0, image.y1, first.dy), int(first.w),
        int(first.h), maxWidth, maxHeight);
    if (pic.width != rule.width || pic.height != rule.height)
        return ::testing::AssertionFailure() << "size " << pic.width << " x " << pic.height;
    if (pic.origWidth != rule.storedWidth || pic.origHeight != rule.storedHeight)
        return ::testing::AssertionFailure() << "stored size " << pic.origWidth << " x " << pic.origHeight;
    const std::vector<int> columns = rule.ColumnSources(), rows = rule.RowSources();
    const bool color = image.numcomps >= 3;
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) {
            const int sx = columns[std::size_t(x)], sy = rows[std::size_t(y)];
            const ImgTest::Bgr expected{EightBitSample(image, color ? 2 : 0, sx, sy),
                                        EightBitSample(image, color ? 1 : 0, sx, sy),
                                        EightBitSample(image, 0, sx, sy)};
            if (ImgTest::PixelOf(pic, x, y) != expected)
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs";
        }
    return ::testing::AssertionSuccess();
}

// The reader reads the file exactly where OpenJPEG does (as the container
// its content shows), with its pixels.
inline ::testing::AssertionResult ReadAsOpenJpegReadsIt(const std::string& path) {
    const ImgTest::Bytes head = ImgTest::ReadFile(path);
    const bool jp2 =
        BrvImgUt::Jp2Codec::Sniff(head.data(), head.size()) == BrvImgUt::Jp2Codec::Container::kJp2;
    const ImagePtr decoded = Decode(path, jp2);
    BrvImgUt::TDibImg pic;
    const bool ours = BrvImgUt::Jp2Codec::Read(path, 0, 0, pic);
    if (ours != (decoded != nullptr))
        return ::testing::AssertionFailure()
               << (ours ? "read where OpenJPEG refuses" : "refused where OpenJPEG reads");
    if (!ours) return ::testing::AssertionSuccess();
    return HoldsTheDecode(pic, *decoded);
}

} // namespace OpenJpegDecode
