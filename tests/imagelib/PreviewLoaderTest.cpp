// A preview's picture is read off the window's thread: the thread that asks
// goes on at once, only the latest read answers, a dropped read is asked to
// stop and is never waited for, and no more than a few reads run at once.
#include "DialogDriver.h"
#include "FifoPicture.h"
#include "HeldReads.h"
#include "ImgTestSupport.h"

#include "imagelib/TImgIO.h"
#include "imagelib/TPreviewLoader.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using BrvImgUt::TDibImg;
using BrvImgUt::TPreviewLoader;
using DialogDriver::WaitFor;

namespace {

// What the answers brought, in order: the width of each picture, 0 for none.
struct Answers {
    std::vector<int> widths;
    TPreviewLoader::Answer Note() {
        return [this](std::unique_ptr<TDibImg> picture) { widths.push_back(picture ? picture->width : 0); };
    }
};

class PreviewLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        loader.reader = held.Reader();
        held.Give("a", 10, 8, RGB(200, 0, 0));
        held.Give("b", 20, 8, RGB(0, 200, 0));
        held.Give("c", 30, 8, RGB(0, 0, 200));
        held.Give("d", 40, 8, RGB(200, 200, 0));
    }

    HeldReads held;
    TPreviewLoader loader{nullptr};
    Answers answers;
};

TEST_F(PreviewLoaderTest, TheAskerGoesOnWhileTheReadIsHeldAndGetsThePictureOnceItIsRead) {
    loader.Load("a", 183, 140, answers.Note());
    ASSERT_TRUE(WaitFor([&] { return held.Started("a") == 1; }));
    EXPECT_TRUE(loader.Pending());
    EXPECT_TRUE(answers.widths.empty());
    held.Release("a");
    ASSERT_TRUE(WaitFor([&] { return !loader.Pending(); }));
    EXPECT_EQ(answers.widths, std::vector<int>{10});
    EXPECT_EQ(loader.ReadsUnderWay(), 0);
    ASSERT_EQ(held.Asks().size(), 1u);
    EXPECT_EQ(held.Asks()[0].maxWidth, 183);
    EXPECT_EQ(held.Asks()[0].maxHeight, 140);
}

// The read asked for last answers, whatever order the reads end in; the
// older one is asked to stop and its picture never shows.
TEST_F(PreviewLoaderTest, ANewerReadWinsOverAnOlderOneThatEndsLater) {
    loader.Load("a", 100, 100, answers.Note());
    loader.Load("b", 100, 100, answers.Note());
    ASSERT_TRUE(WaitFor([&] { return held.Started("a") == 1 && held.Started("b") == 1; }));
    held.Release("b");
    ASSERT_TRUE(WaitFor([&] { return !loader.Pending(); }));
    held.Release("a");
    ASSERT_TRUE(WaitFor([&] { return loader.ReadsUnderWay() == 0; }));
    EXPECT_EQ(answers.widths, std::vector<int>{20});
    EXPECT_EQ(held.Stopped(), std::set<std::string>{"a"});
}

TEST_F(PreviewLoaderTest, ADroppedReadNeverAnswers) {
    loader.Load("a", 100, 100, answers.Note());
    loader.Drop();
    EXPECT_FALSE(loader.Pending());
    held.Release("a");
    ASSERT_TRUE(WaitFor([&] { return loader.ReadsUnderWay() == 0; }));
    EXPECT_TRUE(answers.widths.empty());
    EXPECT_EQ(held.Stopped(), std::set<std::string>{"a"});
}

TEST_F(PreviewLoaderTest, AFileThatCannotBeReadAnswersWithNoPicture) {
    loader.Load("unknown", 100, 100, answers.Note());
    held.Release("unknown");
    ASSERT_TRUE(WaitFor([&] { return !loader.Pending(); }));
    EXPECT_EQ(answers.widths, std::vector<int>{0});
}

// The loader goes (its dialog closed) while its read is held: nothing waits
// for the read, and the read, let go afterwards, ends without touching it.
TEST_F(PreviewLoaderTest, ALoaderThatGoesDoesNotWaitForItsRead) {
    auto gone = std::make_unique<TPreviewLoader>(nullptr);
    gone->reader = held.Reader();
    gone->Load("a", 100, 100, answers.Note());
    ASSERT_TRUE(WaitFor([&] { return held.Started("a") == 1; }));
    gone.reset();
    EXPECT_EQ(held.Ended(), 0);
    held.Release("a");
    ASSERT_TRUE(WaitFor([&] { return held.Ended() == 1; }));
    EXPECT_EQ(held.Stopped(), std::set<std::string>{"a"});
    // A read of another loader goes its whole way meanwhile; the gone
    // loader's answer is not among the answers.
    loader.Load("b", 100, 100, answers.Note());
    held.Release("b");
    ASSERT_TRUE(WaitFor([&] { return !loader.Pending(); }));
    EXPECT_EQ(answers.widths, std::vector<int>{20});
}

// Reads that will not end (pipes that never deliver) take only a few
// threads: the newest read asked for waits for one of them to end.
TEST_F(PreviewLoaderTest, OnlyAFewReadsRunAtOnceAndOnlyTheNewestWaits) {
    ASSERT_EQ(TPreviewLoader::kMaxReads, 3);
    for (const char* path : {"a", "b", "c"})
        loader.Load(path, 100, 100, answers.Note());
    ASSERT_TRUE(WaitFor([&] { return held.Asks().size() == 3u; }));
    loader.Load("unknown", 100, 100, answers.Note());
    loader.Load("d", 100, 100, answers.Note());
    EXPECT_EQ(loader.ReadsUnderWay(), 3);
    EXPECT_TRUE(loader.Pending());
    held.Release("b");
    ASSERT_TRUE(WaitFor([&] { return held.Started("d") == 1; }));
    held.Release("d");
    ASSERT_TRUE(WaitFor([&] { return !loader.Pending(); }));
    EXPECT_EQ(answers.widths, std::vector<int>{40});
    EXPECT_EQ(held.Started("unknown"), 0) << "a read replaced while it waited never starts";
    held.ReleaseAll();
    ASSERT_TRUE(WaitFor([&] { return loader.ReadsUnderWay() == 0; }));
    EXPECT_EQ(answers.widths, std::vector<int>{40});
}

// Without a stand-in the library reads the file itself, reduced to the
// size asked for.
class PreviewLoaderFileTest : public ::testing::Test {
  protected:
    std::vector<std::uint8_t> JpegBytes(int width, int height) {
        const std::string path = scratch.Path("made.jpg");
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(qRgb(220, 10, 10));
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return ImgTest::ReadFile(path);
    }

    ImgTest::ScratchFolder scratch;
    BrvImgUt::TImgIO library;
    Answers answers;
};

TEST_F(PreviewLoaderFileTest, AFileIsReadReducedToTheSizeAskedFor) {
    TPreviewLoader loader(&library);
    const std::string path = scratch.Path("big.jpg");
    ASSERT_TRUE(ImgTest::WriteFile(path, JpegBytes(1600, 1200)));
    std::unique_ptr<TDibImg> shown;
    loader.Load(path, 183, 140, [&](std::unique_ptr<TDibImg> picture) { shown = std::move(picture); });
    ASSERT_TRUE(WaitFor([&] { return !loader.Pending(); }));
    ASSERT_TRUE(shown);
    EXPECT_LE(shown->width, 400);
    EXPECT_EQ(shown->origWidth, 1600);
    EXPECT_EQ(shown->origHeight, 1200);
}

// A pipe named like a picture is no picture: its read ends at once without
// one, and the pipe is never waited for.
TEST_F(PreviewLoaderFileTest, APipeIsNoPictureAndHoldsNoOne) {
    TPreviewLoader loader(&library);
    const std::string path = scratch.Path("late.jpg");
    FifoPicture pipe(path, JpegBytes(64, 48));
    ASSERT_TRUE(pipe.Made());
    loader.Load(path, 183, 140, answers.Note());
    ASSERT_TRUE(WaitFor([&] { return !loader.Pending(); }));
    EXPECT_FALSE(pipe.Delivered()) << "the read waited for the pipe";
    EXPECT_EQ(answers.widths, std::vector<int>{0});
}

} // namespace
