// The gallery's preview box draws its picture fitted in keeping the
// picture's aspect, centred, on black: a portrait stands upright in the
// middle, a panorama lies across it, whatever size the picture was read at.
#include "config/ACImgBox.h"

#include "DialogTestEnv.h"
#include "imagelib/TDibImg.h"
#include "platform/UiStyle.h"

#include <QImage>

#include <memory>
#include <ostream>
#include <string>

namespace {

using BrvImgUt::TDibImg;

const QColor kPictureColour(40, 160, 220);
constexpr int kBoxWidth = 135;
constexpr int kBoxHeight = 101;

struct FitCase {
    const char* name;
    int pictureWidth;
    int pictureHeight;
    QRect drawn; // in the 135 x 101 box
};

std::ostream& operator<<(std::ostream& out, const FitCase& c) {
    return out << c.name;
}

std::unique_ptr<TDibImg> Plain(int width, int height) {
    auto picture = std::make_unique<TDibImg>();
    if (!picture->Create(width, height, 0, 0)) return nullptr;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = picture->PixelAt(x, y);
            pixel[0] = std::uint8_t(kPictureColour.blue());
            pixel[1] = std::uint8_t(kPictureColour.green());
            pixel[2] = std::uint8_t(kPictureColour.red());
        }
    return picture;
}

// The smallest rectangle holding every pixel that is not black.
QRect PaintedArea(const QImage& image) {
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != QColor(Qt::black)) area |= QRect(x, y, 1, 1);
    return area;
}

class GalleryPreviewBoxFit : public DialogTest, public testing::WithParamInterface<FitCase> {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        ApplyUiStyle('W', 'n', false);
    }
};

TEST_P(GalleryPreviewBoxFit, KeepsThePicturesAspectCentredOnBlack) {
    const FitCase& c = GetParam();
    ACImgBox box;
    box.resize(kBoxWidth, kBoxHeight);
    box.engine = engine.get();
    box.SetPicture(Plain(c.pictureWidth, c.pictureHeight));
    box.showPicture = true;
    const QImage shown = box.grab().toImage();
    ASSERT_EQ(shown.size(), QSize(kBoxWidth, kBoxHeight));
    EXPECT_EQ(PaintedArea(shown), c.drawn);
    // Plain inside: the picture is scaled, not cut or stretched in blocks.
    for (const QPoint corner : {c.drawn.topLeft(), c.drawn.bottomRight(), c.drawn.center()})
        EXPECT_EQ(shown.pixelColor(corner), kPictureColour) << corner.x() << "," << corner.y();
}

// A 3000 x 4000 portrait and an 8000 x 2000 panorama, as read for the box
// (reduced to fit it) and as a reader that stops short of that gives them;
// and strips too narrow to reduce.
INSTANTIATE_TEST_SUITE_P(Shapes, GalleryPreviewBoxFit,
                         testing::Values(FitCase{"PortraitReadToFit", 76, 101, QRect(29, 0, 76, 101)},
                                         FitCase{"PortraitReadLarger", 375, 500, QRect(29, 0, 76, 101)},
                                         FitCase{"PortraitReadSmaller", 30, 40, QRect(29, 0, 76, 101)},
                                         FitCase{"PanoramaReadToFit", 135, 34, QRect(0, 33, 135, 34)},
                                         FitCase{"PanoramaReadLarger", 1000, 250, QRect(0, 33, 135, 34)},
                                         FitCase{"BoxShaped", 270, 202, QRect(0, 0, 135, 101)},
                                         // Strips fitted to less than a pixel across
                                         // still show, as a line through the middle.
                                         FitCase{"UprightStrip", 1, 4000, QRect(67, 0, 1, 101)},
                                         FitCase{"LyingStrip", 4000, 1, QRect(0, 50, 135, 1)},
                                         FitCase{"UprightStripOfThree", 3, 4000, QRect(67, 0, 1, 101)},
                                         FitCase{"LyingStripOfThree", 4000, 3, QRect(0, 50, 135, 1)},
                                         FitCase{"ShortUprightStrip", 1, 1000, QRect(67, 0, 1, 101)}),
                         [](const testing::TestParamInfo<FitCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
