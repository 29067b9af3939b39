// Every reader reads only a regular file, reached as the writers reach
// theirs (the link rule): a pipe named like a picture, directly or through a
// link, is refused at once and never waited for; another user's link in a
// shared sticky folder, at the last name or in the middle of the path, leads
// no read to this user's private picture, while this user's own link there
// does lead to it.
#include "FifoPicture.h"
#include "ImgTestSupport.h"
#include "VideoFixtures.h"

#include "imagelib/TImgIO.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using BrvImgUt::TDibImg;
using BrvImgUt::TImgIO;
using namespace ImgTest;
namespace fs = std::filesystem;

namespace {

// Every picture extension of the table, and one the video grabber reads.
const char* const kExtensions[] = {".jpg", ".jpeg", ".tif", ".tiff", ".bmp", ".png", ".ppm", ".tga",
                                   ".j2k", ".jp2",  ".jpc", ".ras",  ".psd", ".dng", ".avi"};

std::string NameOf(const char* extension) {
    return std::string(extension + 1);
}

// A good file of the extension's format at path.
bool MakeGood(TImgIO& io, const std::string& path) {
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".avi") == 0) {
        VideoFixtures::ClipRecipe clip;
        clip.width = 16;
        clip.height = 12;
        clip.container = "avi";
        clip.videoCodec = "mpeg4";
        return VideoFixtures::MakeClip(path, clip);
    }
    const auto source = PatternPicture(24, 16);
    return io.SaveImageFile(source.get(), path, nullptr, 0, 0, 0, 0, false, 0);
}

class RegularFileRead : public ::testing::TestWithParam<const char*> {
  protected:
    std::string Path(const std::string& name) const { return scratch_.Path(name); }

    ScratchFolder scratch_;
    TImgIO io_;
};

// Each pipe would hand over a good picture if the reader waited for it (it
// gives up waiting for the go after a while, so a reader that does wait is
// let go and the test tells).
TEST_P(RegularFileRead, APipeIsRefusedAtOnceDirectlyOrThroughALink) {
    const std::string good = Path(std::string("good") + GetParam());
    ASSERT_TRUE(MakeGood(io_, good));
    const std::string direct = Path(std::string("late") + GetParam());
    const std::string linked = Path(std::string("linked") + GetParam());
    const std::string link = Path(std::string("link") + GetParam());
    FifoPicture directPipe(direct, ReadFile(good), 3000);
    FifoPicture linkedPipe(linked, ReadFile(good), 3000);
    ASSERT_TRUE(directPipe.Made() && linkedPipe.Made());
    fs::create_symlink(linked, link);
    for (const auto& [path, pipe] : {std::pair{direct, &directPipe}, std::pair{link, &linkedPipe}}) {
        std::unique_ptr<TDibImg> pic;
        EXPECT_FALSE(io_.LoadImageFile(pic, path, 0, 0, false)) << path;
        EXPECT_FALSE(pipe->Delivered()) << "the reader waited for " << path;
    }
    std::unique_ptr<TDibImg> pic;
    EXPECT_TRUE(io_.LoadImageFile(pic, good, 0, 0, false)) << "the good file reads";
}

INSTANTIATE_TEST_SUITE_P(EveryReader, RegularFileRead, ::testing::ValuesIn(kExtensions),
                         [](const auto& info) { return NameOf(info.param); });

// The user's private picture, and in a shared folder (sticky, writable by
// all) a link to it and a link to its folder, owned by another user or by
// this one.
constexpr uid_t kOther = 65534;

class LinkInASharedFolder : public ::testing::TestWithParam<std::tuple<const char*, bool>> {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "making a link of another user needs the superuser";
        const std::string extension = std::get<0>(GetParam());
        fs::create_directories(Path("private"));
        ASSERT_TRUE(MakeGood(io_, Path("private/mine" + extension)));
        ASSERT_EQ(::chmod(Path("private/mine" + extension).c_str(), 0600), 0);
        fs::create_directories(Path("shared"));
        fs::create_symlink(Path("private/mine" + extension), Path("shared/pic" + extension));
        fs::create_symlink(Path("private"), Path("shared/folder"));
        const uid_t owner = std::get<1>(GetParam()) ? kOther : ::geteuid();
        for (const char* link : {"shared/folder", "shared/pic"}) {
            const std::string name = Path(link + (std::string(link) == "shared/pic" ? extension : ""));
            ASSERT_EQ(::lchown(name.c_str(), owner, owner), 0);
        }
        ASSERT_EQ(::chmod(Path("shared").c_str(), 01777), 0);
    }
    std::string Path(const std::string& name) const { return scratch_.Path(name); }

    ScratchFolder scratch_;
    TImgIO io_;
};

TEST_P(LinkInASharedFolder, LeadsAReadOnlyWhenItIsThisUsers) {
    const std::string extension = std::get<0>(GetParam());
    const bool others = std::get<1>(GetParam());
    for (const std::string& path : {Path("shared/pic" + extension), Path("shared/folder/mine" + extension)}) {
        std::unique_ptr<TDibImg> pic;
        EXPECT_EQ(io_.LoadImageFile(pic, path, 0, 0, false), !others) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryReader, LinkInASharedFolder,
                         ::testing::Combine(::testing::ValuesIn(kExtensions), ::testing::Bool()),
                         [](const auto& info) {
                             return NameOf(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_anotherUsers" : "_thisUsers");
                         });

} // namespace
