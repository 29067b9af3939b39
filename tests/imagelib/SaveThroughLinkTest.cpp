// Every picture writer replaces the file behind a symbolic link: the link
// stays, the file it leads to holds the new picture with its old mode, and
// nothing else is left in either folder.
#include "ImgTestSupport.h"

#include "imagelib/TImgIO.h"
#include "platform/TFileLock.h"
#include "support/LinkedFile.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using BrvImgUt::TDibImg;
using BrvImgUt::TImgIO;
using namespace ImgTest;

namespace {

class SaveThroughLink : public ::testing::TestWithParam<const char*> {
  protected:
    ScratchFolder scratch_;
};

TEST_P(SaveThroughLink, ReplacesTheFileBehindTheLinkKeepingItsMode) {
    const std::string name = std::string("picture") + GetParam();
    testsupport::LinkedFile linked;
    linked.Make(scratch_.Path("pictures/" + name), scratch_.Path("synced/" + name), Bytes(64, 0xEE));

    TImgIO io;
    auto pic = PatternPicture(24, 16);
    ASSERT_TRUE(io.SaveImageFile(pic.get(), linked.link, nullptr, 0, 0, 24, 16, false, 0));

    EXPECT_TRUE(linked.IsLink());
    EXPECT_NE(linked.TargetBytes(), Bytes(64, 0xEE)) << "the new picture is in the file behind the link";
    EXPECT_EQ(linked.TargetMode(), 0600u);
    EXPECT_EQ(linked.LinkFolderNames(), (std::set<std::string>{name}));
    EXPECT_EQ(linked.TargetFolderNames(), (std::set<std::string>{"." + name + TFileLock::kMark, name}))
        << "the file and the lock its rename took";
    std::unique_ptr<TDibImg> back;
    ASSERT_TRUE(io.LoadImageFile(back, linked.link, 0, 0, false));
    EXPECT_EQ(back->width, 24);
    EXPECT_EQ(back->height, 16);
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, SaveThroughLink,
                         ::testing::Values(".bmp", ".jpg", ".tif", ".dng", ".png", ".ppm", ".tga", ".j2k",
                                           ".jp2", ".ras", ".psd"),
                         [](const auto& info) { return std::string(info.param + 1); });

} // namespace
