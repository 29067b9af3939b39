// The mirror family through the effect controller: every mirror code of the
// catalogue started over a picture and built into a shown frame, the codes
// that start nothing, the antialias level a distorted pattern gets, stored
// custom records resumed with their own polygons, and the geometry a mirror
// leaves for the next one.
#include "MirrorTestEnv.h"

#include "engine/TEffCatalogue.h"
#include "platform/Random.h"

#include <cstring>
#include <vector>

namespace {

using BrvImgUt::TDibImg;
using mirrortest::MirrorEnv;

// Each test gets a fresh fixture, but inside one test all starts go through the same controller,
// engine and view, so a mirror meets the saved geometry, options and current record its
// predecessors left.
class MirrorDriver : public MirrorEnv {
  protected:
    void SetUp() override {
        MirrorEnv::SetUp();
        // A fatal assertion only leaves the function it stands in, so a failure in the base set-up
        // has to be looked up here before the engine is used.
        if (HasFatalFailure()) return;
        ctl = std::make_unique<TEffCtl>(engine.get());
        // Only synchronous refreshes are counted; asynchronous ones pass unnoticed.
        ctl->refreshOwner = [this](bool synchronous) { refreshes += synchronous ? 1 : 0; };
        TMirParams saved;
        // Loading before the setters and storing after them changes origin and size alone; every
        // other saved value stays as the engine had it.
        saved.Load(engine->optBlock->savedMirParams.data());
        saved.SetOrigin(30, 20);
        saved.SetWidth(64);
        saved.SetHeight(48);
        saved.Store(engine->optBlock->savedMirParams.data());
    }

    // Every mirror pattern code of the catalogue with its kind letter.
    std::vector<std::pair<std::int16_t, char>> CatalogueCodes() const {
        std::vector<std::pair<std::int16_t, char>> codes;
        const TEffCatalogue& c = engine->catalogue;
        for (int i = 0; i < c.mainCount; ++i) {
            // Integer division drops the group's last digit, so ten neighbouring group numbers
            // share one class.
            switch (c.mainGroups[i] / 10) {
            case kClassMirrorRect:
                codes.emplace_back(c.mainCodes[i], 'R');
                break;
            case kClassMirrorDiam:
                codes.emplace_back(c.mainCodes[i], 'D');
                break;
            case kClassMirrorRtTri:
                codes.emplace_back(c.mainCodes[i], 'T');
                break;
            case kClassMirrorEqTri:
                codes.emplace_back(c.mainCodes[i], 'E');
                break;
            default:
                break;
            }
        }
        return codes;
    }

    // One pixel that differs in its first three bytes is enough. Both images are indexed by the
    // frame's size, so the source must be at least as large.
    bool FrameDiffersFromSource() const {
        const TDibImg& frame = *view->frame;
        const TDibImg& source = *view->Source();
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x)
                if (std::memcmp(frame.PixelAt(x, y), source.PixelAt(x, y), 3) != 0) return true;
        return false;
    }

    int refreshes = 0;
};

TEST_F(MirrorDriver, EveryCatalogueCodeStartsAndShowsAFrame) {
    const auto codes = CatalogueCodes();
    // The total of 172 also keeps the loop below from passing on an empty list. The share of each
    // kind is not checked here.
    ASSERT_EQ(codes.size(), std::size_t(45 + 37 + 44 + 46));
    for (const auto& [code, kind] : codes) {
        SCOPED_TRACE(code);
        ctl->StartMirror(code, false);
        ASSERT_NE(ctl->mirShape, nullptr);
        EXPECT_EQ(ctl->familyIndex, TEffCtl::kMirror);
        auto* pending = dynamic_cast<TMirStr*>(view->PendingRecord());
        ASSERT_NE(pending, nullptr);
        // The letter derived from the catalogue's class must agree with the one the started record
        // carries.
        EXPECT_EQ(pending->block.KindLetter(), kind);
        EXPECT_EQ(pending->type, code);
        EXPECT_GT(pending->polygonCount, 0);
        EXPECT_EQ(pending->patternComplete, 1);

        ctl->BuildMirror();
        EXPECT_EQ(ctl->mirShape, nullptr);
        EXPECT_EQ(view->PendingRecord(), nullptr);
        // The build must turn the pending record itself into the current one, not a copy, hence
        // the comparison of pointers.
        EXPECT_EQ(view->currentRecord, pending);
        EXPECT_EQ(view->scene->frameShown, 1);
        EXPECT_TRUE(view->CurrentTables() && view->CurrentTables()->HasCoords());
        EXPECT_TRUE(FrameDiffersFromSource());
        // The next mirror starts from this one's geometry.
        TMirParams saved;
        saved.Load(engine->optBlock->savedMirParams.data());
        EXPECT_EQ(saved.PatternCode(), code);
    }
}

TEST_F(MirrorDriver, RandomisedCodesOfEveryCellShowAFrame) {
    for (const std::int16_t code : {101, 511, 631, 702, 764, 805, 863}) {
        SCOPED_TRACE(code);
        // Seeding with the code itself makes each run repeatable and independent of the codes
        // before it in the list.
        SeedRandom(std::uint32_t(code));
        ctl->StartMirror(code, true);
        ASSERT_NE(ctl->mirShape, nullptr);
        const auto* pending = dynamic_cast<TMirStr*>(view->PendingRecord());
        ASSERT_NE(pending, nullptr);
        EXPECT_GT(pending->polygonCount, 0);
        ctl->BuildMirror();
        EXPECT_EQ(view->currentRecord, pending);
        EXPECT_EQ(view->scene->frameShown, 1);
    }
}

TEST_F(MirrorDriver, CodesThatAreNoPatternStartNothing) {
    // The codes from 990 up are custom ones, whose polygons come with a record instead of pattern
    // rows, and 105 has no rows either.
    for (const std::int16_t code : {990, 991, 992, 993, 994, 996, 999, 105, 0, 10}) {
        SCOPED_TRACE(code);
        ctl->StartMirror(code, false);
        EXPECT_EQ(ctl->mirShape, nullptr);
        EXPECT_EQ(view->PendingRecord(), nullptr);
    }
    // The start still ends the previous effect and its shown frame.
    EXPECT_EQ(view->scene->frameShown, 0);
}

TEST_F(MirrorDriver, TheFactoryMakesTheCellOfTheKindLetter) {
    // The factory is called directly, without StartMirror, so a pending record is put in place
    // first. Its letter R does not decide the cell; the letter passed to each call does.
    PendingMirror('R', 101, 0, 0, 40, 40, true);
    ctl->CreateMirrorShape('E', 801);
    EXPECT_NE(dynamic_cast<TMirEqTri*>(ctl->mirShape.get()), nullptr);
    ctl->CreateMirrorShape('T', 701);
    EXPECT_NE(dynamic_cast<TMirTri*>(ctl->mirShape.get()), nullptr);
    ctl->CreateMirrorShape('D', 111);
    EXPECT_NE(dynamic_cast<TMirDim*>(ctl->mirShape.get()), nullptr);
    // An unknown letter falls back to the rectangle. As the last call, it also sets the effect
    // code expected below.
    ctl->CreateMirrorShape('x', 101);
    EXPECT_NE(dynamic_cast<TMirRct*>(ctl->mirShape.get()), nullptr);
    EXPECT_EQ(ctl->familyIndex, TEffCtl::kMirror);
    EXPECT_EQ(engine->currentEffectCode, 101);
    EXPECT_FALSE(view->scene->text.empty());
    ctl->DiscardEffect();
}

TEST_F(MirrorDriver, AStartedPatternShowsItsOverlayFirst) {
    ctl->StartMirror(101, false);
    EXPECT_EQ(refreshes, 1);
    ctl->doNotRefresh = 1;
    ctl->StartMirror(102, false);
    // The count stays at the 1 from the first start, since doNotRefresh holds back the second.
    EXPECT_EQ(refreshes, 1);
    ctl->DiscardEffect();
}

TEST_F(MirrorDriver, ADistortedPatternBuildsWithTheDistortedLevel) {
    // A mirror level of 0 leaves the choice to the distorted level, which counts only when a
    // polygon is distorted: code 101 builds with 0 when plain and with 2 once it ripples.
    engine->optBlock->qexOpts[QexOptsLayout::kMirrorAntialias] = 0;
    engine->optBlock->qexOpts[QexOptsLayout::kDistortedAntialias] = 2;
    ctl->StartMirror(101, false);
    ctl->BuildMirror();
    EXPECT_EQ(view->currentRecord->antialiasLevel, 0);
    EXPECT_EQ(Tables().SubA(), nullptr);

    TMirParams saved;
    saved.Load(engine->optBlock->savedMirParams.data());
    // StartMirror takes no distortion argument, so the ripple has to reach the new record through
    // the saved block.
    saved.SetRippleOn(0, 1);
    saved.Store(engine->optBlock->savedMirParams.data());
    ctl->StartMirror(101, false);
    ctl->BuildMirror();
    EXPECT_EQ(view->currentRecord->antialiasLevel, 2);
    EXPECT_NE(Tables().SubB(), nullptr);

    // A level of its own wins.
    engine->optBlock->qexOpts[QexOptsLayout::kMirrorAntialias] = 1;
    ctl->StartMirror(101, false);
    ctl->BuildMirror();
    EXPECT_EQ(view->currentRecord->antialiasLevel, 1);
}

TEST_F(MirrorDriver, AResumedCustomRecordKeepsItsOwnPolygons) {
    TMirParams block;
    block.SetOrigin(10, 10);
    block.SetWidth(60);
    block.SetHeight(40);
    block.SetSplitFlag(1);
    // StartMirror refuses code 990, so the record is built by hand and placed in the history to be
    // resumed.
    auto stored = std::make_unique<TMirStr>(block, 'R', 990, false);
    stored->stored = 1;
    // Corners are fractions of the cell and the first edge is the mirror line: 0.25 of the width
    // 60 puts it at x = 15.
    PutPolygon(*stored, 0, {{0.25f, 0.0f}, {0.25f, 1.0f}, {0.0f, 1.0f}, {0.0f, 0.0f}});
    view->scene->PutEffect(0, std::move(stored));
    ctl->ResumeEffect(0, nullptr, true, true);
    // The scene took ownership of the record above, so it is fetched again through the view.
    auto* shown = dynamic_cast<TMirStr*>(view->currentRecord);
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->polygonCount, 1);
    EXPECT_FLOAT_EQ(shown->polygons[0].NormX(0), 0.25f);
    // The left quarter shows the picture right of the line.
    const auto [sx, sy] = Entry(5, 20);
    // Reflecting x = 5 across the line at 15 gives 2 * 15 - 5 = 25; a vertical line leaves y
    // alone.
    EXPECT_NEAR(sx, 25.0f, 1e-3f);
    EXPECT_NEAR(sy, 20.0f, 1e-3f);
}

TEST_F(MirrorDriver, AMirrorDiscardedBeforeItsBuildStillLeavesItsGeometry) {
    // Clearing the saved code first ensures that the 611 found below was written by this start or
    // its discard.
    engine->optBlock->savedMirParams[TMirParams::kTypeCode] = 0;
    ctl->StartMirror(611, false);
    ctl->DiscardEffect();
    TMirParams saved;
    saved.Load(engine->optBlock->savedMirParams.data());
    EXPECT_EQ(saved.PatternCode(), 611);
    EXPECT_EQ(engine->ticksAllowed, 1);
}

} // namespace
