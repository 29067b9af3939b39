// Still frames from video files, on clips made here with FFmpeg's encoders.
#include "VideoFixtures.h"

#include "imagelib/TImgIO.h"
#include "imagelib/VideoFrameGrabber.h"

#include <gtest/gtest.h>

#include <cstdlib>

using BrvImgUt::TDibImg;
using BrvImgUt::VideoFrameGrabber;
using namespace ImgTest;
using namespace VideoFixtures;

namespace {

class GrabTest : public ::testing::Test {
  protected:
    // Gives the clip's path, or an empty string when it couldn't be made, so a test can stop there
    // instead of blaming the grabber.
    std::string Clip(const std::string& name, const ClipRecipe& recipe) {
        const std::string path = scratch_.Path(name);
        if (!MakeClip(path, recipe)) return {};
        return path;
    }
    ScratchFolder scratch_;
};

bool Near(const Bgr& a, const Bgr& b, int tolerance) {
    return std::abs(a.b - b.b) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.r - b.r) <= tolerance;
}

TEST_F(GrabTest, FrameAtOneAndAHalfSecondsAtTheStreamSize) {
    const std::string path = Clip("clip.mkv", ClipRecipe{});
    ASSERT_FALSE(path.empty());
    TDibImg pic;
    ASSERT_TRUE(VideoFrameGrabber::Grab(path, pic));
    EXPECT_EQ(pic.width, 64);
    EXPECT_EQ(pic.height, 48);
    // 1.5 s at 10 frames a second is frame 15; the clip's colours are exact.
    EXPECT_EQ(PixelOf(pic, 0, 0), FrameColor(15));
    // The far corner shows that the picture is filled to its last column and row.
    EXPECT_EQ(PixelOf(pic, 63, 47), FrameColor(15));
}

TEST_F(GrabTest, LossyCodecInAvi) {
    ClipRecipe recipe;
    recipe.videoCodec = "mpeg4";
    recipe.container = "avi";
    recipe.fps = 25;
    recipe.frames = 50;
    const std::string path = Clip("clip.avi", recipe);
    ASSERT_FALSE(path.empty());
    TDibImg pic;
    ASSERT_TRUE(VideoFrameGrabber::Grab(path, pic));
    EXPECT_EQ(pic.width, 64);
    EXPECT_EQ(pic.height, 48);
    // At 25 frames a second 1.5 s falls at 37.5, within the time frame 37 is shown. The tolerance
    // of 12 allows for coding loss, yet frames 36 and 38 each differ from 37 by 13 in red.
    EXPECT_TRUE(Near(PixelOf(pic, 32, 24), FrameColor(37), 12)) << int(PixelOf(pic, 32, 24).g);
}

TEST_F(GrabTest, AudioBeforeVideoTakesTheVideoStream) {
    ClipRecipe recipe;
    recipe.audio = recipe.audioFirst = true;
    const std::string path = Clip("both.mkv", recipe);
    ASSERT_FALSE(path.empty());
    TDibImg pic;
    ASSERT_TRUE(VideoFrameGrabber::Grab(path, pic));
    EXPECT_EQ(PixelOf(pic, 10, 10), FrameColor(15));
}

// The sound file lasts two seconds, so it fails for want of a picture and not for its length. The
// short clip's last frame starts at 0.9 s, before the moment wanted.
TEST_F(GrabTest, NoVideoOrTooShortGivesFalseAndLeavesThePicture) {
    ClipRecipe audioOnly;
    audioOnly.video = false;
    audioOnly.audio = true;
    audioOnly.container = "wav";
    ClipRecipe shortClip;
    shortClip.frames = 10; // one second
    for (const auto& [name, recipe] :
         {std::pair{"sound.wav", audioOnly}, std::pair{"short.mkv", shortClip}}) {
        const std::string path = Clip(name, recipe);
        ASSERT_FALSE(path.empty()) << name;
        TDibImg pic;
        EXPECT_FALSE(VideoFrameGrabber::Grab(path, pic)) << name;
        // The picture still has the width it was created with, so the failed grab wrote nothing to
        // it.
        EXPECT_EQ(pic.width, 1) << name;
    }
}

// The lists name a clip that can be grabbed by itself, so a grabber that followed them would
// succeed and fail the test. Giving the same text a video extension shows that the name doesn't
// get it through.
TEST_F(GrabTest, PlaylistsAndOtherFilesAreRefused) {
    const std::string clip = Clip("clip.mkv", ClipRecipe{});
    ASSERT_FALSE(clip.empty());
    const std::string playlist =
        "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" + clip + "\n#EXT-X-ENDLIST\n";
    const std::string concat = "ffconcat version 1.0\nfile '" + clip + "'\n";
    for (const auto& [name, text] : {std::pair{"list.m3u8", playlist}, std::pair{"list.mov", playlist},
                                     std::pair{"joined.txt", concat}, std::pair{"joined.avi", concat}}) {
        ASSERT_TRUE(WriteFile(scratch_.Path(name), Bytes(text.begin(), text.end())));
        TDibImg pic;
        EXPECT_FALSE(VideoFrameGrabber::Grab(scratch_.Path(name), pic)) << name;
    }
    // A file whose name looks like an image sequence is read as the one file it is.
    const std::string pattern = scratch_.Path("frame%d.mkv");
    // FFmpeg can take %d in a name as a numbered series, in which case this file would not be
    // found under its own name.
    ASSERT_TRUE(WriteFile(pattern, ReadFile(clip)));
    TDibImg pic;
    EXPECT_TRUE(VideoFrameGrabber::Grab(pattern, pic));
}

TEST_F(GrabTest, DamagedClipsFailWithoutHarm) {
    const std::string clip = Clip("clip.mkv", ClipRecipe{});
    ASSERT_FALSE(clip.empty());
    const Bytes good = ReadFile(clip);
    // From an empty file up to a third of the clip, which ends well before frame 15 of 20.
    for (std::size_t cut : {std::size_t(0), std::size_t(16), std::size_t(200), good.size() / 3}) {
        ASSERT_TRUE(
            WriteFile(scratch_.Path("cut.mkv"), Bytes(good.begin(), good.begin() + std::ptrdiff_t(cut))));
        TDibImg pic;
        EXPECT_FALSE(VideoFrameGrabber::Grab(scratch_.Path("cut.mkv"), pic)) << cut;
    }
    // The fixed seed repeats the same sequence of numbers in each run.
    std::uint32_t state = 7;
    for (int round = 0; round < 20; ++round) {
        Bytes bad = good;
        for (int k = 0; k < 8; ++k) {
            state = state * 1664525u + 1013904223u;
            // The remainder picks the byte and the top eight bits pick which of its bits flip; the
            // first state, 1025555898, gives the mask 61.
            bad[state % bad.size()] ^= std::uint8_t(state >> 24);
        }
        ASSERT_TRUE(WriteFile(scratch_.Path("flip.mkv"), bad));
        TDibImg pic;
        // Either answer is allowed, since a flip may land where it does no damage, but a grab that
        // reports success has to deliver the full size.
        if (VideoFrameGrabber::Grab(scratch_.Path("flip.mkv"), pic)) {
            EXPECT_EQ(pic.width, 64);
            EXPECT_EQ(pic.height, 48);
        }
    }
    TDibImg pic;
    EXPECT_FALSE(VideoFrameGrabber::Grab(scratch_.Path("missing.avi"), pic));
}

TEST_F(GrabTest, LoadImageFileSendsVideosToTheGrabber) {
    // Keeps the default ffv1 codec, so the colours survive exactly in AVI too and the comparison
    // below needs no tolerance.
    const std::string clip = Clip("clip.avi", [] {
        ClipRecipe recipe;
        recipe.container = "avi";
        return recipe;
    }());
    ASSERT_FALSE(clip.empty());
    BrvImgUt::TImgIO io;
    std::unique_ptr<TDibImg> pic;
    ASSERT_TRUE(io.LoadImageFile(pic, clip, 0, 0, false));
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->width, 64);
    EXPECT_EQ(PixelOf(*pic, 5, 5), FrameColor(15));
}

} // namespace
