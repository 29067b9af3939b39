// The funnel family through the effect controller: every funnel code
// started over a picture, randomised, built and rendered with no frame pixel
// left unwritten; tables filled in row bands equal to the single loop; the
// overlays drawn; stored blocks that make no funnel; and the geometry a
// funnel leaves for the next one.
#include "KaleidoTestEnv.h"

#include "engine/MappingTables.h"
#include "engine/TFunStr.h"
#include "imagelib/DibPainter.h"
#include "platform/Random.h"
#include "shapes/TOverlayPen.h"
#include "shapes/funnel/FunCone.h"
#include "shapes/funnel/FunSpike.h"

#include <cstring>
#include <vector>

namespace {

using kaleidotest::KaleidoEnv;

// Each code here runs through all three parameterised tests below.
constexpr std::int16_t kFunnelCodes[] = {1100, 1101, 1110, 1111, 1200, 1202, 1220, 1222,
                                         1300, 1303, 1330, 1333, 1400, 1404, 1500, 1550};

class FunnelDriver : public KaleidoEnv {
  protected:
    // The base set-up comes first because the controller is made from its engine.
    void SetUp() override {
        KaleidoEnv::SetUp();
        ctl = std::make_unique<TEffCtl>(engine.get());
        ctl->refresh = 0;
    }
    // The count means something only after RenderIntoBlankFrame, which clears away what an earlier
    // render wrote.
    int Unwritten() const { return kaleidotest::UnwrittenPixels(*view->frame); }
    // Two floats per pixel, copied out so that one build's table can still be compared after the
    // next build has replaced it.
    std::vector<float> Coords() {
        const MappingTables& t = view->BaseTables();
        return std::vector<float>(t.Coords(), t.Coords() + t.PixelCount() * 2);
    }
    std::vector<std::int16_t> SubA() {
        const MappingTables& t = view->BaseTables();
        // A build may leave no sub-sample table. An empty vector stands for that, so two builds
        // without one compare equal.
        if (!t.SubA()) return {};
        return std::vector<std::int16_t>(t.SubA(), t.SubA() + t.PixelCount() * MappingTables::kSubValues);
    }
};

class FunnelCodes : public FunnelDriver, public ::testing::WithParamInterface<std::int16_t> {};

TEST_P(FunnelCodes, StartsBuildsAndCoversTheFrame) {
    for (std::uint32_t seed : {1u, 7u, 23u}) {
        for (int antialias : {0, 1, 2}) {
            // Seeding again inside the antialias loop gives all three settings the same random
            // sequence, so within one seed only the antialias option differs.
            SeedRandom(seed);
            engine->optBlock->qexOpts[QexOptsLayout::kFunnelAntialias] = std::uint8_t(antialias);
            ctl->StartFunnel(GetParam(), true);
            ASSERT_NE(ctl->funShape, nullptr);
            EXPECT_EQ(ctl->familyIndex, TEffCtl::kFunnel);
            // The build uses up what StartFunnel set up: the shape and the pending record are both
            // gone afterwards, and the scene has a current effect instead.
            ctl->BuildFunnel();
            EXPECT_EQ(ctl->funShape, nullptr);
            EXPECT_EQ(view->PendingRecord(), nullptr);
            ASSERT_NE(view->scene->currentIndex, -1);
            RenderIntoBlankFrame();
            EXPECT_EQ(Unwritten(), 0) << GetParam() << " seed " << seed << " antialias " << antialias;
            const TEffStr* shown = view->scene->CurrentEffect();
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->family, kFamilyFunnel);
            EXPECT_EQ(shown->type, GetParam());
        }
    }
}

TEST_P(FunnelCodes, RowBandsGiveTheTablesOfOneLoop) {
    engine->optBlock->qexOpts[QexOptsLayout::kFunnelAntialias] = 2;
    std::vector<float> coords[2];
    std::vector<std::int16_t> subs[2];
    for (int pass = 0; pass < 2; ++pass) {
        SeedRandom(5);
        ctl->StartFunnel(GetParam(), true);
        ASSERT_NE(ctl->funShape, nullptr);
        // Each StartFunnel makes a new shape, so the band count is set after the start and before
        // the build. The first pass uses one band, the second seven, both from seed 5.
        ctl->funShape->bandThreads = pass == 0 ? 1 : 7;
        ctl->BuildFunnel();
        coords[pass] = Coords();
        subs[pass] = SubA();
    }
    // Comparing zero bytes would pass, so empty tables are ruled out first.
    ASSERT_FALSE(coords[0].empty());
    // The floats are compared bit by bit with no tolerance: a band must compute each pixel exactly
    // as the single loop does.
    EXPECT_EQ(std::memcmp(coords[0].data(), coords[1].data(), coords[0].size() * sizeof(float)), 0);
    EXPECT_EQ(subs[0], subs[1]);
}

TEST_P(FunnelCodes, OverlayIsDrawnOverTheFrame) {
    SeedRandom(3);
    ctl->StartFunnel(GetParam(), false);
    ASSERT_NE(ctl->funShape, nullptr);
    BrvImgUt::TDibImg before;
    ASSERT_TRUE(before.Create(view->frame->width, view->frame->height, 0, 0));
    // The whole image is copied as raw bytes, so the copy must have the frame's size and layout.
    std::memcpy(before.bits, view->frame->bits, std::size_t(before.ImageSize()));
    {
        BrvImgUt::DibPainter painter(*view->frame);
        ctl->funShape->DrawOverlay(painter);
    }
    // One changed byte is enough here; where the lines lie and in which colours is probed in the
    // funnel overlay tests.
    EXPECT_NE(std::memcmp(before.bits, view->frame->bits, std::size_t(before.ImageSize())), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryCode, FunnelCodes, ::testing::ValuesIn(kFunnelCodes));

TEST_F(FunnelDriver, OtherCodesMakeNoShape) {
    // 1102 and 1501 lie right next to real funnel codes, so a check by range alone would let them
    // through.
    for (std::int16_t code :
         {std::int16_t(1000), std::int16_t(1102), std::int16_t(1501), std::int16_t(2100)}) {
        ctl->StartFunnel(code, true);
        EXPECT_EQ(ctl->funShape, nullptr) << code;
        // With no shape made, the build must simply do nothing.
        ctl->BuildFunnel();
    }
}

TEST_F(FunnelDriver, BuiltFunnelLeavesItsGeometryForTheNext) {
    ctl->StartFunnel(1200, false);
    ASSERT_NE(ctl->funShape, nullptr);
    // The pointer is taken before the build empties the pending slot, and it is read again
    // afterwards, so the record has to outlive that slot.
    auto* record = dynamic_cast<TFunStr*>(view->PendingRecord());
    ASSERT_NE(record, nullptr);
    ctl->BuildFunnel();
    TFunParams saved;
    saved.Load(engine->optBlock->savedFunParams.data());
    EXPECT_EQ(saved, record->block);
}

// Blocks a stored item or a script could carry: nothing divides by zero,
// nothing is written outside the tables and the frame stays fully written.
TEST_F(FunnelDriver, HostileBlocksStillBuildSafely) {
    // Plain ints let the table hold negative and oversized values; the wedge count and tilt are
    // narrowed to a byte below and so must stay within 0 to 255.
    struct Hostile {
        std::int16_t code;
        int width, height, band, wedges, tilt, start;
    };
    // Besides zero, negative and huge values, two rows leave almost no inner cell: a band of 9 in
    // a side of 20 leaves 20 - 18 = 2, and 10 in 21 leaves 1.
    const Hostile cases[] = {
        {1100, 0, 0, 0, 8, 175, 0},
        {1220, -5, -5, -5, 8, 175, 0},
        {1300, 20, 20, 32767, 8, 175, 0},
        {1330, 20, 20, 9, 8, 175, 0},
        {1400, 21, 21, 10, 8, 175, 0},
        {1500, 40, 40, 0, 0, 0, 65535},
        {1550, 40, 40, 0, 255, 255, 0},
        {1500, 20, 20, 32767, 4, 200, 100},
        // Last: a cell the view refuses.
        {1110, 20, 4000, 0, 8, 175, 0},
    };
    for (const Hostile& h : cases) {
        TFunParams block;
        block.SetOrigin(10, 10);
        block.SetWidth(h.width);
        block.SetHeight(h.height);
        block.SetBandWidth(h.band);
        block.SetWedgeCount(std::uint8_t(h.wedges));
        block.SetTilt(std::uint8_t(h.tilt));
        block.SetStartAngle(h.start);
        block.SetOptionCode(11);
        block.SetSplitFlag(1);
        // What the previous case left is dropped before the new record goes in, so each row starts
        // without an effect.
        ctl->DiscardEffect(true);
        view->SetEffect(-1, nullptr);
        view->SetPendingRecord(std::make_unique<TFunStr>(block, h.code, std::int16_t(1), true));
        // The shape is made straight from the pending record. StartFunnel with its randomising
        // would replace the very values under test.
        ctl->CreateFunnelShape(h.code);
        ASSERT_NE(ctl->funShape, nullptr);
        ctl->funShape->Layout();
        ctl->BuildFunnel();
        RenderIntoBlankFrame();
        // A cell far larger than the output is refused: no planes, nothing
        // rendered.
        if (!view->Plane(0)) continue;
        EXPECT_EQ(Unwritten(), 0) << h.code;
    }
}

TEST_F(FunnelDriver, WedgeLabelHoldsCountAngleAndOptions) {
    TFunParams block;
    block.SetWidth(200);
    block.SetBandWidth(20);
    block.SetWedgeCount(8);
    // The start angle is held in hundredths of a degree: 6750 is 67.5 degrees, which the label
    // rounds to two digits as 68.
    block.SetTilt(175);
    block.SetStartAngle(6750);
    block.SetOptionCode(11);
    view->SetPendingRecord(std::make_unique<TFunStr>(block, std::int16_t(1500), std::int16_t(0), false));
    {
        // The inner block destroys the cone before its pending record is cleared.
        FunCone cone(engine.get(), view);
        cone.Layout();
        EXPECT_EQ(cone.WedgeLabel(QString()),
                  QStringList({" 8 Cones ", " 68", " Replicate Base Cone  ", " Extend Beyond Box  "}));
    }
    view->ClearPendingRecord();
    // With option code 0 both option lines disappear and only the count and the angle remain.
    block.SetOptionCode(0);
    block.SetStartAngle(27000);
    view->SetPendingRecord(std::make_unique<TFunStr>(block, std::int16_t(1550), std::int16_t(0), false));
    {
        FunSpike spike(engine.get(), view);
        spike.Layout();
        EXPECT_EQ(spike.WedgeLabel(QString()), QStringList({" 8 Spikes ", " 2.7e+02"}));
    }
    view->ClearPendingRecord();
}

// Two significant digits are always kept, so 0.5 gains a zero, and a value that needs three digits
// before the point goes over to an exponent: 90 stays 90 while 100 becomes 1.0e+02. Plain zero is
// the exception.
TEST(OverlayNumbers, TwoSignificantDigitsAsTheLabelsShowThem) {
    EXPECT_EQ(TOverlayPen::FormatSignificant(67.5, 2), "68");
    EXPECT_EQ(TOverlayPen::FormatSignificant(270.0, 2), "2.7e+02");
    EXPECT_EQ(TOverlayPen::FormatSignificant(100.0, 2), "1.0e+02");
    EXPECT_EQ(TOverlayPen::FormatSignificant(0.0, 2), "0");
    EXPECT_EQ(TOverlayPen::FormatSignificant(0.5, 2), "0.50");
    EXPECT_EQ(TOverlayPen::FormatSignificant(90.0, 2), "90");
}

} // namespace
