// Sun raster files whose run-length data cannot fill the picture their
// header claims: refused before the picture is made, while a file whose
// runs do fill it reads, however small it is.
#include "AllocationWatch.h"
#include "CodecFixtures.h"

#include "imagelib/RasCodec.h"

#include <gtest/gtest.h>

using BrvImgUt::RasCodec;
using BrvImgUt::TDibImg;
using namespace ImgTest;
using namespace CodecFixtures;

namespace {

// A 1-bit byte-encoded raster without colour map: the header, then `data`.
Bytes RunLengthBitmap(std::uint32_t width, std::uint32_t height, const Bytes& data) {
    ByteWriter w;
    w.Be32(RasCodec::kMagicValue);
    w.Be32(width);
    w.Be32(height);
    w.Be32(1);
    w.Be32(std::uint32_t(data.size()));
    w.Be32(RasCodec::kByteEncoded);
    w.Be32(RasCodec::kNoMap);
    w.Be32(0);
    w.Raw(data);
    return w.bytes;
}

// `count` runs of `length` bytes each (2 to 256), run i of the byte value(i).
Bytes RasRuns(std::size_t count, int length, std::uint8_t (*value)(std::size_t)) {
    Bytes data;
    data.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        data.push_back(RasCodec::kRunEscape);
        data.push_back(std::uint8_t(length - 1));
        data.push_back(value(i));
    }
    return data;
}
std::uint8_t ZeroRun(std::size_t) {
    return 0;
}
std::uint8_t VariedRun(std::size_t i) {
    return std::uint8_t(i * 37 + 1);
}

// A row of a 16384-pixel-wide bitmap takes 2048 bytes: eight runs of 256.
constexpr std::uint32_t kWide = 16384;
constexpr std::size_t kRunsPerRow = 8;

struct ShortCase {
    const char* name;
    std::uint32_t height;
    Bytes data;
};
class RasShortData : public ::testing::TestWithParam<ShortCase> {
  protected:
    ScratchFolder scratch_;
};

// Each file is under 64 KB and claims a picture of 130 to 360 MB; none may
// ask for more than 100 MB before it is refused.
TEST_P(RasShortData, RefusedBeforeThePictureIsMade) {
    const ShortCase& c = GetParam();
    const Bytes file = RunLengthBitmap(kWide, c.height, c.data);
    ASSERT_LT(file.size(), 65536u);
    const std::string path = scratch_.Path("short.ras");
    ASSERT_TRUE(WriteFile(path, file));
    TDibImg pic;
    bool read = true;
    const AllocationWatch::Usage used =
        AllocationWatch::During([&] { read = RasCodec::Read(path, 0, 0, pic); });
    EXPECT_FALSE(read);
    EXPECT_EQ(pic.width, 1);
    EXPECT_EQ(pic.height, 1);
    EXPECT_LT(used.largest, std::size_t(16) << 20);
    EXPECT_LT(used.peak, std::size_t(100) << 20);
}

Bytes Joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(Files, RasShortData,
                         ::testing::Values(
                             // 60 KB of the longest runs, three times too few for 7400 rows.
                             ShortCase{"longestRuns", 7400, RasRuns(20000, 256, ZeroRun)},
                             // As many bytes as runs of 256 would need for 2700 rows, in runs of 255.
                             ShortCase{"runsOneShort", 2700, RasRuns(2700 * kRunsPerRow, 255, ZeroRun)},
                             // The runs all but fill the rows; the last run is cut after its count.
                             ShortCase{"lastRunCut", 2700,
                                       Joined(RasRuns(2700 * kRunsPerRow - 1, 256, ZeroRun),
                                              Bytes{0x11, RasCodec::kRunEscape, 0xFF})}),
                         [](const auto& info) { return std::string(info.param.name); });

class RasLargeClaim : public ::testing::Test {
  protected:
    ScratchFolder scratch_;
};

// A third of a megabyte of runs holds a 69 MB picture: exactly the most its
// bytes can stand for, and every byte of it read.
TEST_F(RasLargeClaim, RunsThatFillThePictureRead) {
    constexpr std::uint32_t kHigh = 1400;
    const Bytes file = RunLengthBitmap(kWide, kHigh, RasRuns(kHigh * kRunsPerRow, 256, VariedRun));
    const std::string path = scratch_.Path("full.ras");
    ASSERT_TRUE(WriteFile(path, file));
    TDibImg pic;
    ASSERT_TRUE(RasCodec::Read(path, 0, 0, pic));
    ASSERT_EQ(pic.width, int(kWide));
    ASSERT_EQ(pic.height, int(kHigh));
    for (const int y : {0, 1, 777, int(kHigh) - 1})
        for (int x = 0; x < pic.width; ++x) {
            // Byte k of the data belongs to run k / 256; a set bit is black.
            const std::size_t k = std::size_t(y) * kWide / 8 + std::size_t(x) / 8;
            const bool set = (VariedRun(k / 256) >> (7 - x % 8)) & 1;
            const std::uint8_t v = set ? 0 : 255;
            ASSERT_EQ(PixelOf(pic, x, y), (Bgr{v, v, v})) << x << "," << y;
        }
}

} // namespace
