// The 3D-mirror family: layouts (fit, centring, limits), the curved-mirror
// and fun-house mappings at the points whose answer is known, and every code
// through the controller over a picture, with row bands, overlays and
// stored blocks that carry nonsense.
#include "KaleidoTestEnv.h"

#include "engine/MappingTables.h"
#include "engine/TM3DStr.h"
#include "imagelib/DibPainter.h"
#include "platform/Random.h"
#include "shapes/TOverlayPen.h"
#include "shapes/mirror3d/M3DCone.h"
#include "shapes/mirror3d/M3DCyl.h"
#include "shapes/mirror3d/M3DEllps.h"
#include "shapes/mirror3d/M3DFunHs.h"
#include "shapes/mirror3d/M3DRipl.h"
#include "shapes/mirror3d/M3DSphr.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using kaleidotest::KaleidoEnv;

constexpr std::int16_t kMirrorCodes[] = {2100, 2110, 2200, 2300, 2303, 2404, 2408,
                                         2414, 2418, 2424, 2434, 2438, 2442, 2500};

class Mirror3D : public KaleidoEnv {
  protected:
    void SetUp() override {
        KaleidoEnv::SetUp();
        ctl = std::make_unique<TEffCtl>(engine.get());
        ctl->refresh = 0;
    }
    // Hides the base's Pending and makes a 3D-mirror record with moderate values, of which a test
    // changes those it is about. The view owns the record; the returned pointer is good until the
    // next Pending replaces it.
    TM3DStr* Pending(std::int16_t code, int width, int height) {
        TM3DParams block;
        block.SetOrigin(20, 10);
        block.SetWidth(width);
        block.SetHeight(height);
        block.SetCurvature(0.35f);
        block.SetTilt(0.2f);
        block.SetMirrorHeight(10);
        block.SetWavelength(25);
        block.SetAmplitude(22);
        block.SetRippleCentre(50, 50);
        block.SetSplitFlag(1);
        auto record = std::make_unique<TM3DStr>(block, code, false);
        TM3DStr* raw = record.get();
        view->SetPendingRecord(std::move(record));
        return raw;
    }
    template <class Shape> std::unique_ptr<Shape> LaidOut(TM3DStr* record) {
        // The mark comes before the constructor, so shape and layout both see an effect that has
        // been built, not a new one. The results stay in the record, so callers may drop the
        // returned shape at once.
        record->built = 1;
        auto shape = std::make_unique<Shape>(engine.get(), view);
        shape->Layout();
        return shape;
    }
    int Unwritten() const { return kaleidotest::UnwrittenPixels(*view->frame); }
};

TEST_F(Mirror3D, FittedBoxIsThePictureLessTwo) {
    view->scene->sourceWidth = view->scene->pictureWidth = 1024;
    view->scene->sourceHeight = view->scene->pictureHeight = 768;
    engine->fitNewEffects = 1;
    {
        // The cylinder fills both directions, 1024 - 2 and 768 - 2, while the sphere further down
        // needs a square box and takes the smaller side, 766. The block deletes the cylinder
        // before the next Pending replaces its record.
        TM3DStr* r = Pending(2200, 100, 100);
        M3DCyl cylinder(engine.get(), view);
        cylinder.Layout();
        EXPECT_EQ(r->block.Width(), 1022);
        EXPECT_EQ(r->block.Height(), 766);
    }
    TM3DStr* s = Pending(2100, 100, 100);
    M3DSphr sphere(engine.get(), view);
    sphere.Layout();
    EXPECT_EQ(s->block.Width(), 766);
    EXPECT_EQ(s->flagByte, 0);
}

TEST_F(Mirror3D, FirstEffectIsCentredLaterOnesKeepTheirOrigin) {
    {
        TM3DStr* r = Pending(2200, 60, 40);
        M3DCyl first(engine.get(), view);
        first.Layout();
        // (160 - 60) / 2 = 50 and (120 - 40) / 2 = 40. The request is used up by this layout, so
        // the second record below keeps the 20 from Pending.
        EXPECT_EQ(r->originX, (kOutputWidth - 60) / 2);
        EXPECT_EQ(r->originY, (kOutputHeight - 40) / 2);
    }
    TM3DStr* next = Pending(2200, 60, 40);
    M3DCyl second(engine.get(), view);
    second.Layout();
    EXPECT_EQ(next->originX, 20);
}

TEST_F(Mirror3D, SmallBoxIsRaisedAndOutsideIsNoted) {
    {
        TM3DStr* r = Pending(2500, 5, 5);
        r->originY = 40;
        auto cone = LaidOut<M3DCone>(r);
        EXPECT_EQ(r->block.Width(), 10);
        EXPECT_EQ(r->block.Height(), 10);
        EXPECT_FALSE(cone->Outside());
    }
    {
        TM3DStr* far = Pending(2500, 40, 40);
        far->originX = -30;
        auto left = LaidOut<M3DCone>(far);
        EXPECT_TRUE(left->Outside());
    }
    TM3DStr* right = Pending(2500, 40, 40);
    // At x = 80 the box ends at 120, still inside the output of 160, and the flag is raised all
    // the same: the right limit asks for more room than the box's own width.
    right->originX = kOutputWidth - 80;
    EXPECT_TRUE(LaidOut<M3DCone>(right)->Outside());
}

TEST_F(Mirror3D, CurvatureIsRaisedToTheMinimumAndBulgeToTwo) {
    // NaN fails every ordered comparison, so a plain test for values below 0.1 would let it
    // through; it has to end at the minimum like the others.
    for (float curvature : {0.05f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
        TM3DStr* r = Pending(2100, 30, 30);
        r->block.SetCurvature(curvature);
        LaidOut<M3DSphr>(r);
        EXPECT_FLOAT_EQ(r->block.Curvature(), 0.1f) << curvature;
        // 0.1 x 15 is below 2.
        EXPECT_EQ(r->bulge, 2);
        // A cap without a bulge has no finite radius; the floor of 2 pixels keeps it finite.
        EXPECT_TRUE(std::isfinite(r->sphereRadius));
    }
}

TEST_F(Mirror3D, CellFlagChangesOnlyWithTheCell) {
    TM3DStr* r = Pending(2110, 60, 40);
    auto shape = LaidOut<M3DEllps>(r);
    // The first layout may have raised the flag, so it is cleared. Laying out the same cell leaves
    // it at 0; the split field counts as part of the cell, so changing it alone raises the flag.
    engine->cellChanged = 0;
    shape->Layout();
    EXPECT_EQ(engine->cellChanged, 0);
    r->split = 0;
    shape->Layout();
    EXPECT_EQ(engine->cellChanged, 1);
}

TEST_F(Mirror3D, TemporaryViewLeavesCacheAndSavedGeometryAlone) {
    view->viewFlags = 't';
    const auto saved = engine->optBlock->savedM3DParams;
    engine->cellChanged = 0;
    {
        TM3DStr* r = Pending(2300, 60, 40);
        auto shape = LaidOut<M3DRipl>(r);
        // The commit here and the deletion at the end of the block both happen before the
        // comparison, so neither of them may write to the saved values.
        shape->CommitBuild();
    }
    EXPECT_EQ(engine->cellChanged, 0);
    EXPECT_EQ(engine->optBlock->savedM3DParams, saved);
}

TEST_F(Mirror3D, RippleCentreOutsideItsRangeBecomesHalf) {
    TM3DStr* r = Pending(2303, 100, 60);
    // The centre is held in percent, and 0 and 100 are both outside its range. Both become 50,
    // which in a box of 100 x 60 is the pixel (50, 30).
    r->block.SetRippleCentre(0, 100);
    r->block.SetWavelength(1);
    r->block.SetTilt(std::numeric_limits<float>::infinity());
    LaidOut<M3DRipl>(r);
    EXPECT_EQ(r->block.RippleCentreX(), 50);
    EXPECT_EQ(r->block.RippleCentreY(), 50);
    EXPECT_EQ(r->rippleCentreX, 50);
    EXPECT_EQ(r->rippleCentreY, 30);
    EXPECT_EQ(r->block.Wavelength(), 2);
    EXPECT_FLOAT_EQ(r->block.Tilt(), 1.0f);
}

TEST_F(Mirror3D, SphereAndEllipsoidCentresMapToThemselves) {
    TM3DStr* r = Pending(2100, 100, 100);
    LaidOut<M3DSphr>(r);
    const auto sphere = M3DSphr::MappingOf(100, r->sphereRadius, 10, false);
    const TShapeFrame::Point c = sphere(50, 50, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(c.x, 50.0f);
    EXPECT_FLOAT_EQ(c.y, 50.0f);
    // A corner outside the inscribed circle stays without the double cell...
    const TShapeFrame::Point corner = sphere(2, 3, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(corner.x, 2.0f);
    EXPECT_FLOAT_EQ(corner.y, 3.0f);
    // ...and continues the rim's reach with it: distance r L0 / a.
    const auto doubled = M3DSphr::MappingOf(100, r->sphereRadius, 10, true);
    const TShapeFrame::Point far = doubled(0, 0, 0.0f, 0.0f);
    const float r0 = std::sqrt(2.0f) * 50.0f;
    const float moved = std::hypot(far.x - 50.0f, far.y - 50.0f);
    // The corner is 70.7 from the centre, so it moves to 1.41 times the rim's reach: outside the
    // circle the distance goes on growing in proportion.
    EXPECT_NEAR(moved, r0 * doubled.rimReach / 50.0f, 0.01f);

    TM3DStr* e = Pending(2110, 120, 80);
    LaidOut<M3DEllps>(e);
    const TShapeFrame::Point ec = M3DEllps::MappingOf(*e)(60, 40, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(ec.x, 60.0f);
    EXPECT_FLOAT_EQ(ec.y, 40.0f);
}

TEST_F(Mirror3D, ConeAndRippleCentresLookStraightUp) {
    TM3DStr* r = Pending(2500, 100, 100);
    r->block.SetAmplitude(30);
    r->block.SetWavelength(60);
    LaidOut<M3DCone>(r);
    const auto cone = M3DCone::MappingOf(*r);
    const TShapeFrame::Point c = cone(50, 50, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(c.x, 50.0f);
    // The centre is moved straight up by the height above the picture, the mirror height of 10
    // plus the apex, times the mapping's tangent.
    EXPECT_NEAR(c.y, 50.0f - (10.0f + cone.apexHeight) * cone.tangent, 1e-3f);
    // Apex above S: 999.
    r->block.SetAmplitude(100);
    // MappingOf reads the amplitude from the record anew, so no second layout is needed. The
    // tangent is then the fixed 999 instead of a computed one.
    EXPECT_FLOAT_EQ(M3DCone::MappingOf(*r).tangent, 999.0f);
}

TEST_F(Mirror3D, RippleAmplitudeScale) {
    EXPECT_FLOAT_EQ(M3DRipl::AmplitudeScale(5), 200.0f);
    EXPECT_FLOAT_EQ(M3DRipl::AmplitudeScale(6), 220.0f);
}

TEST_F(Mirror3D, CylinderCentreLineMapsToItself) {
    TM3DStr* r = Pending(2200, 100, 60);
    auto cylinder = LaidOut<M3DCyl>(r);
    // halfCross is a member of the shape and not of the record, so this shape has to live until
    // the mapping is made, while the sphere above could be dropped after its layout.
    const auto m = M3DCyl::MappingOf(*r, cylinder->halfCross);
    const TShapeFrame::Point p = m(50, 17, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(p.x, 50.0f);
    EXPECT_FLOAT_EQ(p.y, 17.0f);
}

TEST_F(Mirror3D, FunHouseSurfaces) {
    // Waves with orientation 1 displace x only.
    TM3DStr* r = Pending(2414, 200, 100);
    r->block.SetOrientation(1);
    LaidOut<M3DFunHs>(r);
    EXPECT_EQ(r->surfaceRow, 2);
    EXPECT_EQ(r->chirpFlags[0], 1);
    const TShapeFrame::Point p = M3DFunHs::MappingOf(*r)(37, 41, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(p.y, 41.0f);
    EXPECT_NE(p.x, 37.0f);
    // The orientation is read when the mapping is made, so it can be switched without a new
    // layout; now x is the coordinate that stays.
    r->block.SetOrientation(0);
    const TShapeFrame::Point q = M3DFunHs::MappingOf(*r)(37, 41, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(q.x, 37.0f);

    // The saddle's centre stays.
    TM3DStr* s = Pending(2442, 200, 100);
    s->block.SetOrientation(1);
    LaidOut<M3DFunHs>(s);
    const TShapeFrame::Point c = M3DFunHs::MappingOf(*s)(100, 50, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(c.x, 100.0f);
    EXPECT_FLOAT_EQ(c.y, 50.0f);

    // Amplitude 0 changes nothing; convex parabolas move the other way.
    TM3DStr* flat = Pending(2434, 200, 100);
    // The layout must leave an amplitude of 0 alone; raised to some minimum, it would bend the
    // flat picture.
    flat->block.SetAmplitude(0);
    LaidOut<M3DFunHs>(flat);
    const TShapeFrame::Point f = M3DFunHs::MappingOf(*flat)(13, 77, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(f.x, 13.0f);
    EXPECT_FLOAT_EQ(f.y, 77.0f);
    TM3DStr* concave = Pending(2434, 200, 100);
    LaidOut<M3DFunHs>(concave);
    const TShapeFrame::Point a = M3DFunHs::MappingOf(*concave)(60, 40, 0.0f, 0.0f);
    TM3DStr* convex = Pending(2438, 200, 100);
    LaidOut<M3DFunHs>(convex);
    const TShapeFrame::Point b = M3DFunHs::MappingOf(*convex)(60, 40, 0.0f, 0.0f);
    EXPECT_NEAR(a.x - 60.0f, -(b.x - 60.0f), 1e-2f);

    // A code without a row is a flat mirror laid out without limits.
    TM3DStr* none = Pending(2450, 200, 100);
    none->block.SetWavelength(3);
    LaidOut<M3DFunHs>(none);
    // Row -1 stands for a code without a surface. The limits are skipped with it, so the
    // wavelength of 3 is kept, and the mapping returns the sample itself: 13 + 0.25 = 13.25.
    EXPECT_EQ(none->surfaceRow, -1);
    EXPECT_EQ(none->block.Wavelength(), 3);
    const TShapeFrame::Point n = M3DFunHs::MappingOf(*none)(13, 77, 0.25f, 0.0f);
    EXPECT_FLOAT_EQ(n.x, 13.25f);
}

TEST(Mirror3DOverlay, BezierNeedsFourSteps) {
    BrvImgUt::TDibImg picture;
    ASSERT_TRUE(picture.Create(40, 40, 0, 0));
    BrvImgUt::DibPainter painter(picture);
    const int points[8] = {0, 0, 10, 30, 20, 30, 30, 0};
    EXPECT_EQ(TOverlayPen::Bezier(painter, points, 3, TOverlayPen::kRed), 0);
    EXPECT_EQ(TOverlayPen::Bezier(painter, points, 4, TOverlayPen::kRed), 3);
}

TEST_F(Mirror3D, EvenRipplesUntilTheBoxIsCovered) {
    TM3DStr* r = Pending(2300, 100, 100);
    r->block.SetTilt(0.0f);
    // A ring is one wavelength wider on either side than the one inside it, so the diameters grow
    // by 2 x 10 = 20. Tilt 0 keeps that spacing even.
    r->block.SetWavelength(10);
    auto ripple = LaidOut<M3DRipl>(r);
    // Diameters 10, 30, 50, 70, 90; the next (110) covers the box.
    EXPECT_EQ(ripple->RingCount(), 5);
}

// The ripple's Build takes its arc tangents and tangents over lanes; its
// tables must be those of the one-sample mapping, for even and chirped
// rings, short and long waves, centred and offset.
TEST_F(Mirror3D, RippleLanesBuildTheTablesOfTheOneSampleMapping) {
    struct Case {
        std::int16_t code;
        int width, height;
        float tilt;
        int wavelength, amplitude, mirrorHeight;
    };
    // Four of the five widths are odd, so a row does not divide into whole groups of lanes and the
    // samples left over are tested too; 64 is the width that divides.
    const Case cases[] = {{2300, 121, 87, 0.0f, 25, 22, 10},
                          {2303, 97, 130, -1.0f, 6, 15, 16},
                          {2303, 64, 64, 0.7f, 2, 30, 15},
                          {2300, 151, 33, 1.0f, 400, 18, 0},
                          {2303, 77, 91, -0.4f, 5, 200, 40}};
    engine->optBlock->qexOpts[QexOptsLayout::k3DMirrorAntialias] = 2;
    for (const Case& c : cases) {
        for (const int antialias : {0, 2}) {
            SCOPED_TRACE(testing::Message()
                         << c.code << " " << c.width << "x" << c.height << " antialias " << antialias);
            TM3DStr* record = Pending(c.code, c.width, c.height);
            record->block.SetTilt(c.tilt);
            record->block.SetWavelength(c.wavelength);
            record->block.SetAmplitude(c.amplitude);
            record->block.SetMirrorHeight(c.mirrorHeight);
            record->block.SetRippleCentre(23, 71);
            auto ripple = LaidOut<M3DRipl>(record);
            ripple->Build(view->frame.get(), true, std::uint8_t(antialias));
            MappingTables& tables = view->BaseTables();
            ASSERT_TRUE(tables.HasCoords());
            const std::size_t pixels = std::size_t(tables.PixelCount());
            // A copy is needed: the fill below writes into the same base tables, and without it
            // the tables would be compared with themselves.
            const std::vector<float> lanes(tables.Coords(), tables.Coords() + 2 * pixels);
            std::vector<std::int16_t> lanePairs;
            if (tables.SubB()) lanePairs.assign(tables.SubB(), tables.SubB() + 8 * pixels);

            TShapeFrame frame = TShapeFrame::Of(*view, *engine->optBlock, std::uint8_t(antialias), 1);
            ASSERT_TRUE(frame.Usable());
            frame.Fill(c.height, c.width, M3DRipl::MappingOf(*record));
            // Compared by bytes, which is stricter than == for signed zeros: 0 and -0 differ. The
            // lanes have to round exactly as the single sample does.
            EXPECT_EQ(std::memcmp(lanes.data(), tables.Coords(), lanes.size() * sizeof(float)), 0);
            if (tables.SubB())
                EXPECT_EQ(std::memcmp(lanePairs.data(), tables.SubB(), lanePairs.size() * 2), 0);
            view->ClearPendingRecord();
        }
    }
}

// Steep rings whose slope passes 45 degrees both ways, and samples far from
// the centre: many samples at once give what each gives alone.
TEST(Mirror3DRipple, ManySamplesAtOnceMapAsEachAlone) {
    // Set by hand, without a record or layout, so the slope can be steep: waveNumber x amplitude
    // is 1.5, and a slope over 1 is more than 45 degrees.
    M3DRipl::Mapping m;
    m.cx = 40.0f;
    m.cy = -12.5f;
    m.mirrorHeight = 15.0f;
    m.amplitude = 1.5f;
    m.waveNumber = 1.0f;
    m.farthest = 300.0f;
    m.chirp = -0.002f;
    std::vector<float> xs, ys;
    for (int i = 0; i < 5000; ++i) {
        xs.push_back(float(i % 97) * 3.1f - 100.0f + float(i) * 0.001f);
        ys.push_back(float(i / 97) * 7.3f - 50.0f);
    }
    // The centre itself has distance 0, where dividing by the distance would give NaN. As the
    // 5001st sample it also falls behind the last full group of four or eight lanes.
    xs.push_back(m.cx);
    ys.push_back(m.cy);
    std::vector<TShapeFrame::Point> many(xs.size());
    m.Many(xs.data(), ys.data(), int(xs.size()), many.data());
    int steep = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const float x = xs[i], y = ys[i];
        // The one-sample mapping at (x, y), as the frame hands it.
        const TShapeFrame::Point one = m(0, 0, x, y);
        ASSERT_EQ(std::memcmp(&one, &many[i], sizeof one), 0) << "sample " << i;
        const float r = std::sqrt((x - m.cx) * (x - m.cx) + (y - m.cy) * (y - m.cy));
        // The wave number changes with the distance: at r = 200 it is (200 - 300) x -0.002 + 1 =
        // 1.2, so the phase is 240; at r = 300 it is 1.
        const float phase = ((r - m.farthest) * m.chirp + m.waveNumber) * r;
        if (std::fabs(std::cos(phase) * m.waveNumber * m.amplitude) > 1.0f) ++steep;
    }
    // Makes sure that the steep case did occur; with gentle slopes alone the comparison would
    // leave it untested.
    EXPECT_GT(steep, 100);
}

class Mirror3DCodes : public Mirror3D, public ::testing::WithParamInterface<std::int16_t> {};

TEST_P(Mirror3DCodes, StartsBuildsAndCoversTheFrame) {
    for (std::uint32_t seed : {2u, 11u}) {
        for (int antialias : {0, 1, 2}) {
            // Seeded before each start, so the three levels of one seed begin from the same random
            // numbers and differ in the antialias option.
            SeedRandom(seed);
            engine->optBlock->qexOpts[QexOptsLayout::k3DMirrorAntialias] = std::uint8_t(antialias);
            ctl->Start3DMirror(GetParam(), true);
            ASSERT_NE(ctl->m3dShape, nullptr);
            EXPECT_EQ(ctl->familyIndex, TEffCtl::k3DMirror);
            ctl->Build3DMirror();
            EXPECT_EQ(ctl->m3dShape, nullptr);
            RenderIntoBlankFrame();
            EXPECT_EQ(Unwritten(), 0) << GetParam() << " seed " << seed << " antialias " << antialias;
            const TEffStr* shown = view->scene->CurrentEffect();
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->family, kFamily3DMirror);
        }
    }
}

TEST_P(Mirror3DCodes, RowBandsGiveTheTablesOfOneLoop) {
    engine->optBlock->qexOpts[QexOptsLayout::k3DMirrorAntialias] = 2;
    std::vector<float> coords[2];
    std::vector<std::int16_t> subs[2];
    for (int pass = 0; pass < 2; ++pass) {
        SeedRandom(9);
        ctl->Start3DMirror(GetParam(), true);
        ASSERT_NE(ctl->m3dShape, nullptr);
        // Set between start and build: Start3DMirror makes the shape and Build3DMirror gives it
        // up. The same seed in both passes keeps the effect the same, so the number of bands is
        // what differs.
        ctl->m3dShape->bandThreads = pass == 0 ? 1 : 6;
        ctl->Build3DMirror();
        const MappingTables& t = view->BaseTables();
        coords[pass].assign(t.Coords(), t.Coords() + t.PixelCount() * 2);
        subs[pass].assign(t.SubB(), t.SubB() + t.PixelCount() * MappingTables::kSubValues);
    }
    EXPECT_EQ(std::memcmp(coords[0].data(), coords[1].data(), coords[0].size() * sizeof(float)), 0);
    EXPECT_EQ(subs[0], subs[1]);
}

TEST_P(Mirror3DCodes, OverlayIsDrawnOverTheFrame) {
    SeedRandom(4);
    ctl->Start3DMirror(GetParam(), false);
    ASSERT_NE(ctl->m3dShape, nullptr);
    std::vector<std::uint8_t> before(view->frame->bits, view->frame->bits + view->frame->ImageSize());
    {
        BrvImgUt::DibPainter painter(*view->frame);
        ctl->m3dShape->DrawOverlay(painter);
    }
    EXPECT_NE(std::memcmp(before.data(), view->frame->bits, before.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryCode, Mirror3DCodes, ::testing::ValuesIn(kMirrorCodes));

TEST_F(Mirror3D, StoredNonsenseStillBuildsSafely) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (std::int16_t code : kMirrorCodes) {
        // Variant 2 (a cell the view refuses) runs last, on its own.
        for (int variant = 0; variant < 2; ++variant) {
            TM3DParams block;
            block.SetOrigin(10, 10);
            block.SetWidth(variant == 0 ? 0 : (variant == 1 ? -40 : 50));
            block.SetHeight(variant == 2 ? 4000 : 0);
            // Variant 0 has zero sizes and NaN, variant 1 a negative width and infinities: values
            // that arithmetic would carry on into the tables unless they are replaced first.
            block.SetCurvature(variant == 1 ? inf : nan);
            block.SetTilt(variant == 0 ? nan : -inf);
            block.SetMirrorHeight(variant == 2 ? 32767 : -32768);
            block.SetWavelength(variant == 0 ? 0 : -5);
            block.SetAmplitude(variant == 2 ? 32767 : 0);
            block.SetOrientation(variant);
            block.SetRippleCentre(-7, 500);
            block.SetSplitFlag(1);
            ctl->DiscardEffect(true);
            view->SetEffect(-1, nullptr);
            view->SetPendingRecord(std::make_unique<TM3DStr>(block, code, true));
            // Here the shape has to work on the record set above, so it is made directly instead
            // of through Start3DMirror, and the test calls Layout itself before the build.
            ctl->Create3DMirrorShape(code);
            ASSERT_NE(ctl->m3dShape, nullptr);
            ctl->m3dShape->Layout();
            ctl->Build3DMirror();
            RenderIntoBlankFrame();
            // A cell far larger than the output is refused: nothing rendered.
            if (!view->Plane(0)) continue;
            EXPECT_EQ(Unwritten(), 0) << code << " variant " << variant;
        }
    }
}

TEST_F(Mirror3D, CellFarLargerThanTheOutputIsRefused) {
    TM3DParams block;
    block.SetWidth(50);
    block.SetHeight(4000);
    block.SetSplitFlag(1);
    view->SetPendingRecord(std::make_unique<TM3DStr>(block, std::int16_t(2110), true));
    ctl->Create3DMirrorShape(2110);
    ASSERT_NE(ctl->m3dShape, nullptr);
    ctl->m3dShape->Layout();
    ctl->Build3DMirror();
    // A refused cell shows as a missing plane. The shape is given up all the same, so the
    // controller is not left holding it.
    EXPECT_EQ(view->Plane(0), nullptr);
    EXPECT_EQ(ctl->m3dShape, nullptr);
}

TEST_F(Mirror3D, OtherCodesMakeNoShape) {
    // 2101 and 2501 lie next to valid codes, so the code has to be matched exactly and not by its
    // hundreds.
    for (std::int16_t code :
         {std::int16_t(2000), std::int16_t(2101), std::int16_t(2400), std::int16_t(2501)}) {
        ctl->Start3DMirror(code, true);
        EXPECT_EQ(ctl->m3dShape, nullptr) << code;
        // Has to return quietly when there is no shape, the state a refused code leaves.
        ctl->Build3DMirror();
    }
}

} // namespace
