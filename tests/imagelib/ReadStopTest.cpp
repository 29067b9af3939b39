// A picture read on a worker that is told to stop (the saver closes, or a
// newer picture is asked for) fails between rows instead of reading on, and
// hands nothing half-made to its caller; unstopped, the row-by-row reads
// give every pixel.
#include "ImgTestSupport.h"

#include "imagelib/TImgIO.h"
#include "platform/TWorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>

using BrvImgUt::TDibImg;
using BrvImgUt::TImgIO;
using namespace ImgTest;

namespace {

class ReadStop : public ::testing::TestWithParam<const char*> {
  protected:
    // A picture of several strips and bands, saved in the reader's format.
    std::string Saved() {
        const std::string path = scratch_.Path(std::string("picture") + GetParam());
        const auto source = PatternPicture(150, 300);
        EXPECT_TRUE(io_.SaveImageFile(source.get(), path, nullptr, 0, 0, 0, 0, false, 0)) << GetParam();
        return path;
    }

    ScratchFolder scratch_;
    TImgIO io_;
};

TEST_P(ReadStop, AStoppedReadFailsAndLeavesThePictureAsItWas) {
    const std::string path = Saved();
    std::atomic<bool> stop{true};
    const TWorkerPool::ThreadScope scope(TWorkerPool::Shared(), &stop);
    std::unique_ptr<TDibImg> pic = PatternPicture(5, 4);
    const TDibImg* before = pic.get();
    EXPECT_FALSE(io_.LoadImageFile(pic, path, 0, 0, false));
    EXPECT_EQ(pic.get(), before);
    EXPECT_EQ(pic->width, 5);
}

TEST_P(ReadStop, AReadNotStoppedGivesTheWholePicture) {
    const std::string path = Saved();
    std::atomic<bool> stop{false};
    const TWorkerPool::ThreadScope scope(TWorkerPool::Shared(), &stop);
    std::unique_ptr<TDibImg> pic;
    ASSERT_TRUE(io_.LoadImageFile(pic, path, 0, 0, false));
    ASSERT_EQ(pic->width, 150);
    ASSERT_EQ(pic->height, 300);
    // JPEG is lossy; the others keep every pixel.
    if (std::string(GetParam()) == ".jpg") return;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 150; ++x)
            ASSERT_EQ(PixelOf(*pic, x, y), PatternAt(x, y)) << GetParam() << " at " << x << ", " << y;
}

INSTANTIATE_TEST_SUITE_P(RowReaders, ReadStop, ::testing::Values(".jpg", ".png", ".tif", ".jp2"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param + 1);
                         });

} // namespace
