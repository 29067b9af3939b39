// Edge reflection as the show uses it: random cells may hang up to two
// thirds over the output's right and bottom edges, and the samples that
// fall outside the picture are folded back into it. Every kaleidoscope and
// mirror code is started over a picture that covers the whole frame, with
// its cell at the farthest place the random placement allows; no pixel of
// the frame may show the background colour. The setting itself comes from
// QuoOpts byte 10 and reaches the scene, the record and the placement.
#include "KaleidoTestEnv.h"

#include "engine/TEffCatalogue.h"
#include "engine/TMirStr.h"
#include "platform/LeBytes.h"
#include "platform/Random.h"
#include "platform/RegistryStore.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using BrvImgUt::TDibImg;
using kaleidotest::KaleidoEnv;

constexpr std::int16_t kKaleidoCodes[] = {10, 11, 20, 21, 30, 33, 40, 44, 50, 60, 70, 77, 80, 88};
constexpr int kWidth = 240;
constexpr int kHeight = 136;

// A picture whose blue channel stays in 120..219, so neither a pixel of it
// nor a blend of its pixels can be the background colour.
void PaintBusyPicture(TDibImg& picture) {
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            std::uint8_t* p = picture.PixelAt(x, y);
            p[0] = std::uint8_t(120 + (x * 7 + y * 3) % 100);
            p[1] = std::uint8_t(x * 5);
            p[2] = std::uint8_t(y * 9);
        }
}

class EdgeReflection : public KaleidoEnv {
  protected:
    void SetUp() override {
        KaleidoEnv::SetUp();
        if (HasFatalFailure()) return;
        engine->optBlock->outputWidth = kWidth;
        engine->optBlock->outputHeight = kHeight;
        view->ComputeOutputRect(kWidth, kHeight);
        ctl = std::make_unique<TEffCtl>(engine.get());
        // The picture exactly the output's size: laid in without borders,
        // so it covers every frame pixel.
        view->loadedPicture = std::make_unique<TDibImg>();
        ASSERT_TRUE(view->loadedPicture->Create(kWidth, kHeight, 0, 0));
        PaintBusyPicture(*view->loadedPicture);
        ctl->needsFit = 1;
        ctl->FitSourceImage();
        ASSERT_NE(view->frame, nullptr);
        ASSERT_EQ(view->frame->width, kWidth);
        ASSERT_EQ(BackgroundPixels(), 0);
    }

    int BackgroundPixels() const {
        const std::uint8_t* bg = engine->optBlock->backgroundColor;
        const TDibImg& f = *view->frame;
        int count = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                const std::uint8_t* p = f.PixelAt(x, y);
                count += p[0] == bg[0] && p[1] == bg[1] && p[2] == bg[2];
            }
        return count;
    }

    // The farthest the random placement puts a cell with edge reflection
    // on: two thirds of it past the right and bottom edges.
    static void HangOverTheEdges(TEffStr& record, int width, int height) {
        record.originX = record.positionX = kWidth - width / 3 - 1;
        record.originY = record.positionY = kHeight - height / 3 - 1;
        record.offsetX = record.offsetY = 0;
    }

    // Starts the kaleidoscope at random, hangs its cell over the edges and
    // builds it; the background pixels of the frame shown.
    int KaleidoscopeOverTheEdges(std::int16_t code) {
        ctl->StartKaleidoscope(code, true);
        auto* record = dynamic_cast<TQuoStr*>(view->PendingRecord());
        if (!record || !ctl->quoShape) {
            ADD_FAILURE() << "no kaleidoscope for code " << code;
            return -1;
        }
        const int height = code == 10 || code == 11 ? record->triangleHeight : record->block.Height();
        HangOverTheEdges(*record, record->block.Width(), height);
        ctl->quoShape->Layout();
        ctl->BuildKaleidoscope();
        EXPECT_TRUE(view->scene->frameShown);
        return BackgroundPixels();
    }

    int MirrorOverTheEdges(std::int16_t code) {
        ctl->StartMirror(code, true);
        auto* record = dynamic_cast<TMirStr*>(view->PendingRecord());
        if (!record || !ctl->mirShape) {
            ADD_FAILURE() << "no mirror for code " << code;
            return -1;
        }
        HangOverTheEdges(*record, record->block.Width(), record->block.Height());
        ctl->mirShape->LayoutCustom();
        ctl->BuildMirror();
        EXPECT_TRUE(view->scene->frameShown);
        return BackgroundPixels();
    }

    std::vector<std::int16_t> MirrorCodes() const {
        std::vector<std::int16_t> codes;
        const TEffCatalogue& c = engine->catalogue;
        for (int i = 0; i < c.mainCount; ++i) {
            const int group = c.mainGroups[i] / 10;
            if (group == kClassMirrorRect || group == kClassMirrorDiam || group == kClassMirrorRtTri ||
                group == kClassMirrorEqTri)
                codes.push_back(c.mainCodes[i]);
        }
        return codes;
    }
};

TEST_F(EdgeReflection, IsOnInTheScenesOfANewEngine) {
    EXPECT_EQ(engine->optBlock->quoOpts[QuoOptsLayout::kEdgeReflect], 1);
    EXPECT_EQ(view->scene->reflect, 1);
    engine->AddView(' ', false, 0);
    EXPECT_EQ(engine->currentView->scene->reflect, 1);
}

TEST_F(EdgeReflection, TheRecordKeepsTheScenesSetting) {
    for (std::uint8_t setting : {0, 1}) {
        SCOPED_TRACE(int(setting));
        engine->SetReflectEdges(setting);
        ctl->StartKaleidoscope(30, false);
        ctl->BuildKaleidoscope();
        ASSERT_NE(view->currentRecord, nullptr);
        EXPECT_EQ(view->currentRecord->reflect, setting);
        EXPECT_EQ(view->scene->reflect, setting);
    }
}

TEST_F(EdgeReflection, LetsRandomCellsHangOverTheRightAndBottomEdges) {
    // Off, cells stay within the picture; on, they may reach up to two
    // thirds past the edges.
    for (std::uint8_t setting : {0, 1}) {
        engine->SetReflectEdges(setting);
        bool pastTheEdge = false;
        SeedRandom(5);
        for (int i = 0; i < 400; ++i) {
            std::int32_t x = 0, y = 0, w = 0, h = 0;
            engine->RandomEffectRect(x, y, w, h, true, false);
            if (!setting) {
                EXPECT_LE(x + w, std::max(kWidth, w));
                EXPECT_LE(y + h, std::max(kHeight, h));
            }
            EXPECT_LT(x, kWidth - w / 3 + (w / 3 >= kWidth ? 1 : 0));
            pastTheEdge = pastTheEdge || x + w > kWidth || y + h > kHeight;
        }
        // Large cells pass the edge either way; a small one passes only on.
        EXPECT_TRUE(pastTheEdge);
    }
}

TEST_F(EdgeReflection, KaleidoscopesOverTheEdgesShowNoBackground) {
    for (std::int16_t code : kKaleidoCodes) {
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE("code " + std::to_string(code) + " seed " + std::to_string(seed));
            SeedRandom(seed * 1000 + std::uint32_t(code));
            EXPECT_EQ(KaleidoscopeOverTheEdges(code), 0);
        }
    }
}

TEST_F(EdgeReflection, MirrorsOverTheEdgesShowNoBackground) {
    const std::vector<std::int16_t> codes = MirrorCodes();
    ASSERT_EQ(codes.size(), std::size_t(45 + 37 + 44 + 46));
    for (std::int16_t code : codes) {
        SCOPED_TRACE("code " + std::to_string(code));
        SeedRandom(std::uint32_t(code));
        EXPECT_EQ(MirrorOverTheEdges(code), 0);
    }
}

TEST_F(EdgeReflection, WithoutItACellOverTheEdgesShowsTheBackground) {
    // The control: the same placements with the setting off leave the
    // background where the samples miss the picture.
    engine->SetReflectEdges(0);
    SeedRandom(1030);
    EXPECT_GT(KaleidoscopeOverTheEdges(30), kWidth);
    SeedRandom(101);
    EXPECT_GT(MirrorOverTheEdges(101), kWidth);
}

// The setting as stored: QuoOpts byte 10 reaches every scene the engine
// makes.
class StoredEdgeReflection : public KaleidoEnv, public ::testing::WithParamInterface<int> {};

TEST_P(StoredEdgeReflection, ReachesTheScenes) {
    const std::uint8_t stored = std::uint8_t(GetParam());
    engine.reset();
    // A full block as this version writes it, with the setting changed.
    std::vector<std::uint8_t> quo;
    {
        TEngine defaults(nullptr, "QuorelSS");
        quo.assign(defaults.optBlock->quoOpts.begin(), defaults.optBlock->quoOpts.end());
    }
    quo[43] = 57;
    quo[10] = stored;
    ASSERT_TRUE(RegistryStore::WriteBinary("software\\Brontive\\Quorella", "QuoOpts", quo));
    TEngine reloaded(nullptr, "QuorelSS");
    EXPECT_EQ(reloaded.optBlock->quoOpts[QuoOptsLayout::kEdgeReflect], stored);
    EXPECT_EQ(reloaded.currentView->scene->reflect, stored);
    reloaded.AddView(' ', false, 0);
    EXPECT_EQ(reloaded.currentView->scene->reflect, stored);
}

INSTANTIATE_TEST_SUITE_P(Values, StoredEdgeReflection, ::testing::Values(0, 1));

} // namespace
