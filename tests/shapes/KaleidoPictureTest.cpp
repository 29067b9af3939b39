// From a JPEG file to kaleidoscope frames, the way the show goes: the
// picture is read, laid into the frame by the controller, and every
// kaleidoscope of the catalogue is started at random, built and rendered
// over it. Every frame pixel is written, and the planes of a split cell are
// the mirror images the lattice asks for.
#include "KaleidoTestEnv.h"

#include "imagelib/TImgIO.h"
#include "platform/Random.h"

#include <set>
#include <string>

namespace {

using BrvImgUt::TDibImg;
using kaleidotest::KaleidoEnv;
using kaleidotest::UnwrittenPixels;

constexpr std::int16_t kCodes[] = {10, 11, 20, 21, 30, 33, 40, 44, 50, 60, 70, 77, 80, 88};

int DistinctColors(const TDibImg& picture) {
    std::set<int> colors;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = picture.PixelAt(x, y);
            colors.insert(p[0] | p[1] << 8 | p[2] << 16);
        }
    return int(colors.size());
}

// Plane `mirror` shows plane 0 with its columns and/or rows reversed.
bool IsMirrorOf(const TDibImg& mirror, const TDibImg& plane, bool flipColumns, bool flipRows) {
    if (mirror.width != plane.width || mirror.height != plane.height) return false;
    for (int y = 0; y < plane.height; ++y)
        for (int x = 0; x < plane.width; ++x) {
            const int sx = flipColumns ? plane.width - 1 - x : x, sy = flipRows ? plane.height - 1 - y : y;
            const std::uint8_t* a = mirror.PixelAt(x, y);
            const std::uint8_t* b = plane.PixelAt(sx, sy);
            if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) return false;
        }
    return true;
}

class KaleidoPicture : public KaleidoEnv, public ::testing::WithParamInterface<std::int16_t> {
  protected:
    void SetUp() override {
        KaleidoEnv::SetUp();
        if (HasFatalFailure()) return;
        ctl = std::make_unique<TEffCtl>(engine.get());
        ctl->mirrorBorders = 1;
        StoreSavedCell();
        const std::string path = std::string(QSS_TEST_FIXTURES) + "/folding.jpg";
        ASSERT_TRUE(engine->imgIO->LoadImageFile(view->loadedPicture, path, 0, 0, false));
        ASSERT_NE(view->loadedPicture, nullptr);
        ASSERT_EQ(view->loadedPicture->width, 96);
        ASSERT_EQ(view->loadedPicture->height, 64);
        // Its red and blue stay well above 0, so the unwritten colour is
        // neither one of its colours nor an average of them.
        ASSERT_EQ(UnwrittenPixels(*view->loadedPicture), 0);
    }

    // The plain picture again, fitted into the frame, as after a picture
    // change.
    void PlacePicture() {
        view->SetEffect(-1, nullptr);
        view->scene->fitFlag = 1;
        ctl->needsFit = 1;
        ctl->FitSourceImage();
    }
};

TEST_P(KaleidoPicture, FoldsTheFittedPictureIntoWholeFrames) {
    const std::int16_t code = GetParam();
    // Seed 0: the stored cell, which lies on the picture; then random cells,
    // which may lie anywhere, even beside the picture.
    for (std::uint32_t seed = 0; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const bool random = seed > 0;
        SeedRandom(seed * 100 + std::uint32_t(code));
        PlacePicture();
        ASSERT_NE(view->frame, nullptr);
        // 96 x 64 fitted into 160 x 120: the whole width, centred.
        ASSERT_EQ(view->scene->sourceY, 6);
        ASSERT_EQ(view->scene->sourceHeight, 107);
        ASSERT_EQ(UnwrittenPixels(*view->frame), 0);

        ctl->StartKaleidoscope(code, random);
        ctl->BuildKaleidoscope();
        ASSERT_NE(view->currentRecord, nullptr);
        ASSERT_EQ(view->currentRecord->type, code);
        ASSERT_NE(view->Plane(0), nullptr);
        for (int step = 0; step < 3; ++step) {
            RenderIntoBlankFrame(7 * step, 5 * step);
            EXPECT_EQ(UnwrittenPixels(*view->frame), 0) << "step " << step;
        }
        if (!random) {
            EXPECT_GT(DistinctColors(*view->frame), 40) << "the picture's colours reach the frame";
            ASSERT_EQ(view->currentRecord->split, 1) << "the stored cell is split";
        }

        if (!view->currentRecord->split) continue;
        const TDibImg& plane = *view->Plane(0);
        for (int p = 1; p < 4; ++p)
            ASSERT_NE(view->Plane(p), nullptr) << "plane " << p;
        if (view->scene->latticeLetter == 'e') {
            // Triangle rows: the second row of cells is the first upside
            // down (turned a quarter, the second column back to front).
            const bool turned = view->scene->quarterTurns % 2 != 0;
            EXPECT_TRUE(IsMirrorOf(*view->Plane(1), plane, turned, !turned));
            EXPECT_TRUE(IsMirrorOf(*view->Plane(2), plane, turned, !turned));
            EXPECT_TRUE(IsMirrorOf(*view->Plane(3), plane, false, false));
        } else {
            EXPECT_TRUE(IsMirrorOf(*view->Plane(1), plane, true, false));
            EXPECT_TRUE(IsMirrorOf(*view->Plane(2), plane, false, true));
            EXPECT_TRUE(IsMirrorOf(*view->Plane(3), plane, true, true));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, KaleidoPicture, ::testing::ValuesIn(kCodes));

} // namespace
