// A load that fails hands nothing half-made to its caller: the picture the
// caller holds stays as it was, whichever reader failed and however late.
#include "ImgTestSupport.h"

#include "imagelib/TImgIO.h"

#include <gtest/gtest.h>

using BrvImgUt::TDibImg;
using BrvImgUt::TImgIO;
using namespace ImgTest;

namespace {

class ReaderFailure : public ::testing::TestWithParam<const char*> {
  protected:
    ScratchFolder scratch_;
};

// The good file is cut after its header and a little of its data, so each
// reader gets far enough to make its picture before it fails.
TEST_P(ReaderFailure, ACutFileLeavesTheCallersPictureAsItWas) {
    TImgIO io;
    const std::string ext = GetParam();
    const auto source = PatternPicture(64, 48);
    const std::string good = scratch_.Path("good" + ext);
    ASSERT_TRUE(io.SaveImageFile(source.get(), good, nullptr, 0, 0, 0, 0, false, 0)) << ext;
    const Bytes bytes = ReadFile(good);
    for (const std::size_t keep : {bytes.size() / 2, std::size_t(40), std::size_t(0)}) {
        const std::string cut = scratch_.Path("cut" + ext);
        ASSERT_TRUE(WriteFile(cut, Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(keep))));
        std::unique_ptr<TDibImg> pic = PatternPicture(5, 4);
        const TDibImg* before = pic.get();
        EXPECT_FALSE(io.LoadImageFile(pic, cut, 0, 0, false)) << ext << " cut to " << keep;
        ASSERT_EQ(pic.get(), before) << ext;
        EXPECT_EQ(pic->width, 5) << ext;
        EXPECT_EQ(pic->height, 4) << ext;
        EXPECT_EQ(PixelOf(*pic, 4, 3), PatternAt(4, 3)) << ext;
        EXPECT_EQ(io.current, nullptr);

        // A reader called on its own leaves `current` as it was too.
        TDibImg held;
        ASSERT_TRUE(held.Create(3, 2, 0, 0));
        held.PixelAt(2, 1)[0] = 77;
        io.current = &held;
        const int code = io.FormatOfPath(cut);
        bool ok = true;
        switch (code) {
        case BrvImgUt::kFmtBmp:
            ok = io.ReadBmp(cut, 0, 0);
            break;
        case BrvImgUt::kFmtJpeg:
            ok = io.ReadJpeg(cut, 0, 0);
            break;
        case BrvImgUt::kFmtTiff:
            ok = io.ReadTiff(cut, 0, 0);
            break;
        case BrvImgUt::kFmtPng:
            ok = io.ReadPng(cut, 0, 0);
            break;
        case BrvImgUt::kFmtTga:
            ok = io.ReadTga(cut, 0, 0);
            break;
        case BrvImgUt::kFmtPsd:
            ok = io.ReadPsd(cut, 0, 0);
            break;
        default:
            ok = io.ReadJasPer(code, cut, 0, 0);
            break;
        }
        io.current = nullptr;
        EXPECT_FALSE(ok) << ext;
        EXPECT_EQ(held.width, 3) << ext;
        EXPECT_EQ(held.PixelAt(2, 1)[0], 77) << ext;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryReader, ReaderFailure,
                         ::testing::Values(".bmp", ".jpg", ".tif", ".png", ".ppm", ".tga", ".jp2", ".j2k",
                                           ".jpc", ".ras", ".psd"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param + 1);
                         });

// The video grabber fails on bytes it cannot read and hands out nothing.
TEST(ReaderFailureVideo, AFileNoReaderKnowsLeavesThePicture) {
    ScratchFolder scratch;
    TImgIO io;
    const std::string clip = scratch.Path("broken.avi");
    ASSERT_TRUE(WriteFile(clip, Bytes(300, 0x41)));
    std::unique_ptr<TDibImg> pic = PatternPicture(5, 4);
    const TDibImg* before = pic.get();
    EXPECT_FALSE(io.LoadImageFile(pic, clip, 0, 0, false));
    EXPECT_EQ(pic.get(), before);
    EXPECT_EQ(pic->width, 5);
}

} // namespace
