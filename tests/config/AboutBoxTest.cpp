// The about box: its picture decodes from the program's resource without a
// file, the colour cycling follows its phase arithmetic, clicks start and
// stop it, and Enter or Done close the box.
#include "config/TAboutQuo.h"

#include "imagelib/TDibImg.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Checks the about box and its animated picture, mostly by calling ToggleAnimation and AnimateTick
// directly instead of waiting for the timer. Each tick computes the shown picture afresh from an
// unchanged base and the phase; the phase survives a stop, and a full run of 384 ticks ends the
// animation by itself. Pixel buffers are copied out by value here, so a frame taken before a tick
// can be compared with one taken after it.
std::vector<std::uint8_t> Pixels(const BrvImgUt::TDibImg& picture) {
    return std::vector<std::uint8_t>(picture.bits, picture.bits + picture.ImageSize());
}

TEST(AboutBoxTest, ChannelOffsetsAndValuesFollowTheCycle) {
    // 1016 = 3 x 255 + 251. The remainder is not a plain modulo, though: 255 stays 255 below
    // instead of turning into 0.
    EXPECT_EQ(AQImgBox::ChannelOffset(8, 127), 251); // 1016 mod 255
    EXPECT_EQ(AQImgBox::ChannelOffset(2, 127), 254);
    EXPECT_EQ(AQImgBox::ChannelOffset(8, 0), 0);
    EXPECT_EQ(AQImgBox::ChannelOffset(1, 255), 255) << "255 itself stays";
    // The sum of base and offset is wrapped past 255 and then folded: low sums give sum + 17, high
    // ones 272 - sum. Both forms meet at 144, for 127 and 128, and 255 comes back down to 17,
    // which gives the range checked below.
    EXPECT_EQ(AQImgBox::CycleValue(200, 100), 62); // 300 - 255 + 17
    EXPECT_EQ(AQImgBox::CycleValue(120, 10), 142); // 272 - 130
    for (int base = 0; base < 256; ++base)
        for (int offset : {0, 17, 128, 251, 255}) {
            const int value = AQImgBox::CycleValue(base, offset);
            EXPECT_TRUE(value >= 17 && value <= 144) << base << " " << offset;
        }
}

// Each test gets a new box, so phase and ticks start afresh.
class AboutBoxFixture : public ::testing::Test {
  protected:
    TAboutQuo box{nullptr};
};

TEST_F(AboutBoxFixture, ThePictureDecodesFromTheResourceWithoutAFile) {
    // A file of the old fixed name in the temporary folder is none of ours.
    const QString stray = QDir(QDir::tempPath()).filePath("QAbtTmp.jpg");
    // Remembered rather than expected to be false, since the temporary folder is shared and may
    // already hold such a file.
    const bool strayExisted = QFile::exists(stray);
    TAboutQuo fresh(nullptr);
    ASSERT_TRUE(fresh.pictureBox.picture);
    EXPECT_EQ(fresh.pictureBox.picture->width, 200);
    EXPECT_EQ(fresh.pictureBox.picture->height, 200);
    EXPECT_EQ(QFile::exists(stray), strayExisted);
    // A failed load also drops the picture that was there before, which the next check shows.
    EXPECT_FALSE(fresh.LoadPicture(":/QSSABT/missing.jpg"));
    EXPECT_FALSE(fresh.pictureBox.picture) << "a missing picture leaves the box empty";
    // A click on an empty box does nothing.
    fresh.pictureBox.ToggleAnimation();
    EXPECT_FALSE(fresh.pictureBox.animating);
}

TEST_F(AboutBoxFixture, LayoutAtTheDesignSize) {
    EXPECT_EQ(box.size(), QSize(292, 176));
    EXPECT_EQ(box.windowTitle(), "About Quorella Screensaver");
    EXPECT_EQ(box.pictureBox.geometry(), QRect(8, 12, 100, 100));
    EXPECT_EQ(box.titleText.text(), "Quorella Screensaver");
    EXPECT_EQ(box.versionText.text(), "Version 5.7");
    EXPECT_EQ(box.doneButton.text(), "Done");
    // Centred under the whole box: 121 + 50 / 2 = 146, half of 292.
    EXPECT_EQ(box.buttonPanel.geometry(), QRect(121, 148, 50, 22));
}

TEST_F(AboutBoxFixture, OneTickRecolorsEveryPixelFromTheBase) {
    ASSERT_TRUE(box.pictureBox.picture);
    const std::vector<std::uint8_t> before = Pixels(*box.pictureBox.picture);
    box.pictureBox.ToggleAnimation();
    box.pictureBox.AnimateTick(); // phase 2: k 0, step 1 -> offsets 8, 2, 4
    const BrvImgUt::TDibImg& shown = *box.pictureBox.picture;
    // Reading the base after the tick is sound only because ticks leave it alone, which the last
    // check of this test confirms.
    const std::uint8_t* base = box.pictureBox.base->PixelAt(37, 81);
    const std::uint8_t* pixel = shown.PixelAt(37, 81);
    EXPECT_EQ(pixel[0], AQImgBox::CycleValue(base[0], 8));
    EXPECT_EQ(pixel[1], AQImgBox::CycleValue(base[1], 2));
    EXPECT_EQ(pixel[2], AQImgBox::CycleValue(base[2], 4));
    EXPECT_EQ(Pixels(*box.pictureBox.base), before);
}

TEST_F(AboutBoxFixture, RestartingContinuesThePhaseWithOneBaseCopy) {
    AQImgBox& picture = box.pictureBox;
    picture.ToggleAnimation();
    // Kept only to compare addresses: the second start must find the same copy, not make one from
    // a recoloured frame.
    const BrvImgUt::TDibImg* firstBase = picture.base.get();
    for (int i = 0; i < 10; ++i)
        picture.AnimateTick();
    picture.ToggleAnimation();
    EXPECT_FALSE(picture.animating);
    const std::vector<std::uint8_t> lastFrame = Pixels(*picture.picture);
    picture.AnimateTick(); // a stopped animation ignores a late tick
    EXPECT_EQ(Pixels(*picture.picture), lastFrame);
    picture.ToggleAnimation();
    EXPECT_EQ(picture.base.get(), firstBase);
    picture.AnimateTick();
    // The phase begins at 1 and moves on once per running tick: 1 + 10 + 1 = 12. The late tick
    // while stopped did not count.
    EXPECT_EQ(picture.phase, 12) << "tick 11 of the animation";
}

TEST_F(AboutBoxFixture, After384TicksTheBasePictureIsBack) {
    AQImgBox& picture = box.pictureBox;
    const std::vector<std::uint8_t> original = Pixels(*picture.picture);
    picture.ToggleAnimation();
    // One tick short of the end, so the next one must stop the animation, set ticks to 0 and put
    // the base picture back.
    for (int i = 0; i < 383; ++i)
        picture.AnimateTick();
    EXPECT_TRUE(picture.animating);
    EXPECT_NE(Pixels(*picture.picture), original);
    picture.AnimateTick();
    EXPECT_FALSE(picture.animating);
    EXPECT_EQ(picture.ticks, 0);
    EXPECT_EQ(Pixels(*picture.picture), original);
    // From 1, 384 steps lead to 385, and taking off 384 gives 1 again, so a further run starts
    // where the first did.
    EXPECT_EQ(picture.phase, 385 - 384) << "the phase wrapped past 3 x 128";
}

TEST_F(AboutBoxFixture, ClicksStartAndStopTheTimer) {
    // The wait below keeps the event loop turning, without which the timer could not fire.
    box.show();
    QTest::mouseClick(&box.pictureBox, Qt::LeftButton);
    EXPECT_TRUE(box.pictureBox.animating);
    // The timer drives the ticks by itself.
    QTRY_VERIFY_WITH_TIMEOUT(box.pictureBox.ticks >= 2, 20000);
    QTest::mouseClick(&box.pictureBox, Qt::LeftButton);
    EXPECT_FALSE(box.pictureBox.animating);
}

TEST_F(AboutBoxFixture, EnterAndDoneCloseTheBox) {
    box.show();
    QTest::keyClick(&box, Qt::Key_Escape);
    EXPECT_TRUE(box.isVisible()) << "only Enter closes from the keyboard";
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_FALSE(box.isVisible());
    // Closing only hides the box; the same object is shown again for the button.
    box.show();
    QTest::mouseClick(&box.doneButton, Qt::LeftButton);
    EXPECT_FALSE(box.isVisible());
}

} // namespace
