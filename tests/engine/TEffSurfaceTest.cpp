// Non-flat surfaces: each warp at the centre and the edges of the area, the
// angle convention, the tile reading with its wrap-around, the kept table
// (reused until the area or the surface changes), the sample counts, too
// small areas, and banded computation.
#include "engine/TEffSurface.h"
#include "engine/FrameComposer.h"
#include "engine/TEffView.h"
#include "engine/TOptBlock.h"
#include "engine/TQuoStr.h"
#include "imagelib/DibBlit.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using BrvImgUt::DibBlit;
using BrvImgUt::TDibImg;

namespace {

constexpr float kPi = 3.14159265f;

std::array<int, 3> Pixel(const TDibImg& img, int x, int y) {
    const std::uint8_t* p = img.PixelAt(x, y);
    return {p[0], p[1], p[2]};
}

bool SameBits(const TDibImg& a, const TDibImg& b) {
    return a.width == b.width && a.height == b.height &&
           std::memcmp(a.bits, b.bits, std::size_t(a.ImageSize())) == 0;
}

std::array<float, 2> WarpAt(int index, int w, int h, float px, float py) {
    float du, dv;
    TEffSurface::Warp(TEffSurface::MakeConstants(index, w, h), px, py, du, dv);
    return {du, dv};
}

} // namespace

// --- the warps ---

TEST(SurfaceAngle, PointsAlongTheDirectionWithYDown) {
    EXPECT_FLOAT_EQ(TEffSurface::Angle(0, 0), kPi / 2);
    EXPECT_FLOAT_EQ(TEffSurface::Angle(0, -3), kPi / 2);
    EXPECT_FLOAT_EQ(TEffSurface::Angle(0, 3), 3 * kPi / 2);
    for (auto [u, v] : {std::pair{1.0f, 0.0f}, {-2.0f, 0.5f}, {0.5f, 2.0f}, {-1.0f, -1.0f}, {3.0f, -0.1f}}) {
        const float a = TEffSurface::Angle(u, v);
        const float r = std::sqrt(u * u + v * v);
        EXPECT_NEAR(std::cos(a), u / r, 1e-5) << u << "," << v;
        EXPECT_NEAR(-std::sin(a), v / r, 1e-5) << u << "," << v;
        EXPECT_GE(a, 0.0f);
        EXPECT_LT(a, 2 * kPi);
    }
}

struct CentreCase {
    int index;
    // The warp at the centre of a 64 x 48 area, as multiples of A.
    float du, dv;
};

class SurfaceCentre : public ::testing::TestWithParam<CentreCase> {};

TEST_P(SurfaceCentre, WarpAtTheCentre) {
    const CentreCase& c = GetParam();
    const TEffSurface::Constants k = TEffSurface::MakeConstants(c.index, 64, 48);
    float du, dv;
    TEffSurface::Warp(k, k.halfW, k.halfH, du, dv);
    const float a = k.ampX, tolerance = 1e-3f * std::max(1.0f, std::fabs(a));
    EXPECT_NEAR(du, c.du * a, tolerance);
    EXPECT_NEAR(dv, c.dv * a, tolerance);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, SurfaceCentre,
                         ::testing::Values(CentreCase{1, 0, 0}, CentreCase{2, 0, 0}, CentreCase{3, 0, 0},
                                           CentreCase{4, 0, 0}, CentreCase{5, 0, 0},
                                           // A cosine ring round the centre lifts it by A.
                                           CentreCase{6, 0, 1}, CentreCase{7, 0, 0},
                                           // The exact centre points upward (theta = pi / 2).
                                           CentreCase{8, 0, -1}, CentreCase{9, 0, 1},
                                           CentreCase{10, 0.8f, -0.8f}, CentreCase{11, 1, -1},
                                           CentreCase{12, 0, 0}, CentreCase{13, 0, 0}, CentreCase{15, 0, 0},
                                           CentreCase{16, 0, 0}, CentreCase{17, 0, 0}),
                         [](const auto& info) { return std::to_string(info.param.index); });

TEST(SurfaceWarps, EdgesAndWaves) {
    // Orb: beyond its radius the area is pushed outward 4.4 times its offset.
    const TEffSurface::Constants orb = TEffSurface::MakeConstants(1, 64, 48);
    EXPECT_FLOAT_EQ(orb.radius, 24.0f);
    auto w = WarpAt(1, 64, 48, 0, 0);
    EXPECT_NEAR(w[0], 4.4f * 32, 1e-3);
    EXPECT_NEAR(w[1], 4.4f * 24, 1e-3);
    // Warp Across: a sine of x with 12 waves over the width.
    const float a = 64.0f / 1024.0f * 33.0f;
    w = WarpAt(3, 64, 48, 64.0f / 48.0f, 10);
    EXPECT_NEAR(w[0], a, 1e-4);
    EXPECT_FLOAT_EQ(w[1], 0.0f);
    // Warp Down: 8 waves over the height, B = H / 768 x 33.
    w = WarpAt(4, 64, 48, 5, 48.0f / 32.0f);
    EXPECT_FLOAT_EQ(w[0], 0.0f);
    EXPECT_NEAR(w[1], -48.0f / 768.0f * 33.0f, 1e-4);
    // The swirling surfaces turn round a centre moved down and right.
    const TEffSurface::Constants squirm = TEffSurface::MakeConstants(10, 64, 48);
    EXPECT_NEAR(squirm.halfW, 32 + 64 / (2.4f * kPi), 1e-4);
    EXPECT_NEAR(squirm.halfH, 24 + 64 / (2.4f * kPi), 1e-4);
    // Radii by surface.
    EXPECT_FLOAT_EQ(TEffSurface::MakeConstants(13, 64, 48).radius, 32.0f);
    EXPECT_FLOAT_EQ(TEffSurface::MakeConstants(14, 64, 48).radius, 16.0f);
    EXPECT_FLOAT_EQ(TEffSurface::MakeConstants(15, 64, 48).radius, 80.0f);
    EXPECT_FLOAT_EQ(TEffSurface::MakeConstants(2, 64, 48).radius, 40.0f);
    EXPECT_FLOAT_EQ(TEffSurface::MakeConstants(13, 64, 48).radiusF, 16.0f);
    EXPECT_FLOAT_EQ(TEffSurface::MakeConstants(2, 64, 48).radiusF, 68.0f);
}

TEST(SurfaceWarps, SwirliesFoldEachQuarterOntoTheFirst) {
    const TEffSurface::Constants k = TEffSurface::MakeConstants(14, 64, 48);
    // At the quarter's own centre there is no turn: (hw / 2, hh / 2).
    auto w = WarpAt(14, 64, 48, 16, 12);
    EXPECT_NEAR(w[0], 16.0f, 1e-4);
    EXPECT_NEAR(w[1], 12.0f, 1e-4);
    // Mirrored pixels read the same tile position.
    for (auto [px, py] : {std::pair{3.0f, 5.0f}, {20.0f, 17.0f}, {9.0f, 30.0f}}) {
        const auto left = WarpAt(14, 64, 48, px, py);
        const float mx = 2 * k.halfW - px - 1;
        const auto right = WarpAt(14, 64, 48, mx, py);
        EXPECT_NEAR(left[0] + px, right[0] + mx, 1e-3);
        EXPECT_NEAR(left[1], right[1], 1e-3);
    }
}

TEST(SurfaceWarps, EverySurfaceGivesFiniteWarpsEverywhere) {
    for (int index = 0; index <= TEffSurface::kSurfaceCount + 2; ++index)
        for (auto [w, h] : {std::pair{64, 48}, {4, 4}, {5, 300}, {1000, 4}})
            for (int y = 0; y < h; y += std::max(1, h / 23))
                for (int x = 0; x < w; x += std::max(1, w / 31))
                    for (float off : {0.0f, -1.0f / 3, 1.0f / 3}) {
                        const auto d = WarpAt(index, w, h, float(x) + off, float(y) - off);
                        ASSERT_TRUE(std::isfinite(d[0]) && std::isfinite(d[1]))
                            << index << " at " << x << "," << y << " of " << w << "x" << h;
                    }
}

TEST(SurfaceWarps, WingsStepsBackFromThePoleAtAQuarterTurn) {
    // Where the x angle t = atan(2 A k1 |dx|) is exactly a quarter turn,
    // tan(-2t) would sit on its pole; Wings takes t = 0.7775442 there. An
    // area 1918 pixels wide has such a position a little right of its centre.
    constexpr int kWidth = 1918, kHeight = 1438;
    const TEffSurface::Constants k = TEffSurface::MakeConstants(17, kWidth, kHeight);
    const float k1 = (11.11f / k.halfW) * (11.11f / k.halfW);
    const float quarter = kPi / 4.0f;
    const auto angleAt = [&](float px) { return std::atan(2.0f * k.ampX * k1 * std::fabs(px - k.halfW)); };
    float px = k.halfW + 1.0f / (2.0f * k.ampX * k1);
    for (int i = 0; i < 8 && angleAt(px) != quarter; ++i)
        px = std::nextafter(px, angleAt(px) < quarter ? 1e9f : 0.0f);
    ASSERT_EQ(angleAt(px), quarter) << "no position on the quarter turn";
    const auto w = WarpAt(17, kWidth, kHeight, px, k.halfH);
    // On the centre row dy = 0, so Q = -dx^2 k1 (1 - r / R) and no y warp.
    const float dx = px - k.halfW;
    const float q = -(dx * dx * k1) * (1.0f - dx / k.radius);
    const float m = (6.6f - q) * k.ampX;
    const float expected = -(std::tan(-2.0f * 0.7775442f) * m);
    EXPECT_NEAR(w[0], expected, 1e-3f * std::fabs(expected));
    EXPECT_LT(std::fabs(w[0]), 64.0f * std::fabs(m)) << "not the pole's value";
    EXPECT_EQ(w[1], 0.0f);
}

// --- drawing ---

namespace {

class SurfaceTest : public ::testing::Test {
  protected:
    static constexpr int kFrameW = 48, kFrameH = 36;

    SurfaceTest() : opts(nullptr), view(1, &opts, nullptr, ' ') {}

    void SetUp() override {
        opts.outputWidth = kFrameW;
        opts.outputHeight = kFrameH;
        ASSERT_TRUE(picture.Create(kFrameW, kFrameH, 0, 0));
        ASSERT_TRUE(frame.Create(kFrameW, kFrameH, 0, 0));
        Begin();
        view.scene->areaWidth = kFrameW;
        view.scene->areaHeight = kFrameH;
        view.scene->surfaceIndex = 6;
    }
    // A new split effect of 4 x 3 cells; plane p's pixel (x, y) is
    // (60 p, 20 x, 20 y).
    void Begin() {
        auto record = std::make_unique<TQuoStr>(TQuoParams{}, std::int16_t(11), std::int16_t(1), false);
        record->split = 1;
        view.SetPendingRecord(std::move(record));
        ASSERT_NE(view.BeginEffect(view.PendingRecord(), &picture, 4, 3, true, 0), nullptr);
        for (int p = 0; p < 4; ++p)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 4; ++x) {
                    std::uint8_t* px = view.Plane(p)->PixelAt(x, y);
                    px[0] = std::uint8_t(60 * p);
                    px[1] = std::uint8_t(20 * x);
                    px[2] = std::uint8_t(20 * y);
                }
    }
    void Paste(int anchorX = 0, int anchorY = 0) { view.PasteEffect(&frame, anchorX, anchorY); }
    MappingTables& Tables() { return const_cast<MappingTables&>(view.surface.Tables()); }
    // Every kept warp (and every sub-sample pair) set to the same values.
    void SetTables(float du, float dv, std::int16_t pairA = 0, std::int16_t pairB = 0) {
        MappingTables& t = Tables();
        for (std::int64_t i = 0; i < t.PixelCount(); ++i) {
            t.Coords()[2 * i] = du;
            t.Coords()[2 * i + 1] = dv;
            for (int k = 0; k < 8; k += 2) {
                t.SubA()[8 * i + k] = pairA;
                t.SubA()[8 * i + k + 1] = 0;
                if (t.SubB()) {
                    t.SubB()[8 * i + k] = pairB;
                    t.SubB()[8 * i + k + 1] = 0;
                }
            }
        }
    }

    TOptBlock opts;
    TEffView view;
    TDibImg picture;
    TDibImg frame;
};

} // namespace

TEST_F(SurfaceTest, AreasBelowFourPixelsDrawNothing) {
    TDibImg before;
    ASSERT_TRUE(before.CopyFrom(frame));
    const std::int32_t counter = view.scene->changeCounter;
    view.scene->areaWidth = 3;
    Paste();
    view.scene->areaWidth = kFrameW;
    view.scene->areaHeight = 3;
    Paste();
    EXPECT_TRUE(SameBits(before, frame));
    EXPECT_EQ(view.scene->changeCounter, counter);
    EXPECT_FALSE(view.surface.Tables().HasCoords());
}

TEST_F(SurfaceTest, TheTableIsKeptUntilTheAreaOrTheSurfaceChanges) {
    Paste();
    ASSERT_EQ(view.surface.BuildCount(), 1);
    EXPECT_EQ(view.areaCache[0], kFrameW);
    EXPECT_EQ(view.surfaceCacheIndex, 6);
    const std::int32_t counter = view.scene->changeCounter;
    Paste(5, 7); // another anchor: same warps
    EXPECT_EQ(view.surface.BuildCount(), 1);
    EXPECT_EQ(view.scene->changeCounter, counter + 1);
    EXPECT_EQ(view.currentRecord->changeStamp, view.scene->changeCounter);

    // A new effect on the same area and surface still uses it.
    Begin();
    Paste();
    EXPECT_EQ(view.surface.BuildCount(), 1);

    view.scene->areaWidth = kFrameW - 8;
    Paste();
    EXPECT_EQ(view.surface.BuildCount(), 2);
    EXPECT_EQ(view.surface.Tables().Width(), kFrameW - 8);
    view.scene->surfaceIndex = 9;
    Paste();
    EXPECT_EQ(view.surface.BuildCount(), 3);
    // A higher level needs the second sub-sample table.
    opts.qexOpts[QexOptsLayout::kSurfaceAntialias] = 2;
    Paste();
    EXPECT_EQ(view.surface.BuildCount(), 4);
    EXPECT_NE(view.surface.Tables().SubB(), nullptr);
    Paste();
    EXPECT_EQ(view.surface.BuildCount(), 4);
    EXPECT_EQ(view.scene->surfaceAntialias, 2);

    // Without the cache every frame computes the warp and keeps nothing new.
    view.cacheEnabled = 0;
    Paste();
    EXPECT_EQ(view.surface.BuildCount(), 4);
}

TEST_F(SurfaceTest, AZeroWarpTilesLikeTheFlatLattice) {
    Paste();
    SetTables(0, 0);
    for (auto [ax, ay] : {std::pair{0, 0}, {3, 2}, {-5, 11}, {1000003, -77}}) {
        Paste(ax, ay);
        TDibImg flat;
        ASSERT_TRUE(flat.Create(kFrameW, kFrameH, 0, 0));
        FrameComposer::Tiling t;
        t.x1 = kFrameW;
        t.y1 = kFrameH;
        t.anchorX = ax;
        t.anchorY = ay;
        t.planeWidth = 4;
        t.planeHeight = 3;
        t.tileWidth = 8;
        t.tileHeight = 6;
        const TDibImg* const planes[4] = {view.ShownPlane(0), view.ShownPlane(1), view.ShownPlane(2),
                                          view.ShownPlane(3)};
        FrameComposer::TileFlat(flat, planes, t);
        EXPECT_TRUE(SameBits(flat, frame)) << ax << "," << ay;
    }
}

TEST_F(SurfaceTest, TilePositionsWrapIntoTheTile) {
    Paste();
    // -0.5 wraps to TW - 0.5: half of plane 1's last column, half of plane
    // 0's first column.
    SetTables(-0.5f, 0);
    Paste();
    EXPECT_EQ(Pixel(frame, 0, 0), (std::array<int, 3>{30, 30, 0}));
    // A step just below zero wraps onto the tile width itself: it still
    // reads inside the tile.
    SetTables(-1e-9f, -1e-9f);
    Paste();
    EXPECT_EQ(Pixel(frame, 0, 0)[0], 0);
    // Steps that are not finite count as 0.
    SetTables(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity());
    Paste();
    EXPECT_EQ(Pixel(frame, 5, 4), (std::array<int, 3>{180, 20, 20}));
    // Far away steps land in the tile too.
    SetTables(1e30f, -8e29f);
    Paste();
    SetTables(8.0f * 1000 + 2, -6.0f * 3 + 1);
    Paste();
    EXPECT_EQ(Pixel(frame, 0, 0), (std::array<int, 3>{0, 40, 20}));
}

TEST_F(SurfaceTest, TheLevelDecidesTheSamplesOfAReplay) {
    opts.qexOpts[QexOptsLayout::kSurfaceAntialias] = 2;
    Paste();
    ASSERT_NE(view.surface.Tables().SubB(), nullptr);
    // Sample 0 reads tile column 0, samples 1-4 column 1, 5-8 column 2 (blue
    // 0 and green 0, 20, 40).
    SetTables(0, 0, 100, 200);
    const auto replay = [&](std::uint8_t level, std::uint8_t coarse) {
        opts.qexOpts[QexOptsLayout::kSurfaceAntialias] = level;
        view.coarseLevel = coarse;
        Paste();
        return Pixel(frame, 0, 0)[1];
    };
    EXPECT_EQ(replay(2, 0), (0 + 4 * 20 + 4 * 40) / 9);
    EXPECT_EQ(replay(2, 1), (4 * 20) / 5);
    EXPECT_EQ(replay(1, 0), (4 * 20) / 5);
    EXPECT_EQ(replay(1, 1), 0);
    EXPECT_EQ(replay(0, 0), 0);
    EXPECT_EQ(view.surface.BuildCount(), 1);
}

TEST_F(SurfaceTest, NothingIsDrawnWithoutAllFourPlanes) {
    auto record = std::make_unique<TQuoStr>(TQuoParams{}, std::int16_t(10), std::int16_t(1), false);
    record->split = 0;
    view.SetPendingRecord(std::move(record));
    ASSERT_NE(view.BeginEffect(view.PendingRecord(), &picture, 4, 3, true, 0), nullptr);
    Paste();
    EXPECT_FALSE(view.surface.Tables().HasCoords());
    view.PasteEffect(nullptr, 0, 0);
}

TEST_F(SurfaceTest, ComposingASplitEffectGoesThroughTheSurface) {
    MappingTables& t = view.BaseTables();
    for (int m = 0; m < t.Height(); ++m)
        for (int c = 0; c < t.Width(); ++c) {
            t.CoordAt(c, m)[0] = float(c);
            t.CoordAt(c, m)[1] = float(m);
        }
    view.scene->centred = 1;
    view.ComputeOutputRect(kFrameW, kFrameH);
    view.RenderEffect(0, 0, &frame, 0, 0);
    EXPECT_EQ(view.surface.BuildCount(), 1);
    view.RenderEffect(1, 0, &frame, 0, 0);
    EXPECT_EQ(view.surface.BuildCount(), 1);
}

TEST_F(SurfaceTest, BandsComputeTheSameTableAndPixelsAsOneLoop) {
    view.scene->areaWidth = 160;
    view.scene->areaHeight = 120;
    opts.outputWidth = 160;
    opts.outputHeight = 120;
    ASSERT_TRUE(frame.Create(160, 120, 0, 0));
    TDibImg one;
    opts.qexOpts[QexOptsLayout::kSurfaceAntialias] = 2;
    for (int index = 1; index <= TEffSurface::kSurfaceCount; ++index) {
        view.scene->surfaceIndex = std::int16_t(index);
        view.surface.Discard();
        view.surface.threads = 1;
        Paste(3, 4);
        ASSERT_TRUE(one.CopyFrom(frame));
        const MappingTables& t = view.surface.Tables();
        const std::size_t n = std::size_t(t.PixelCount());
        const std::vector<float> warps(t.Coords(), t.Coords() + 2 * n);
        const std::vector<std::int16_t> subA(t.SubA(), t.SubA() + 8 * n), subB(t.SubB(), t.SubB() + 8 * n);
        view.surface.Discard();
        view.surface.threads = 7;
        Paste(3, 4);
        EXPECT_EQ(std::vector<float>(t.Coords(), t.Coords() + 2 * n), warps) << index;
        EXPECT_EQ(std::vector<std::int16_t>(t.SubA(), t.SubA() + 8 * n), subA) << index;
        EXPECT_EQ(std::vector<std::int16_t>(t.SubB(), t.SubB() + 8 * n), subB) << index;
        EXPECT_TRUE(SameBits(one, frame)) << index;
    }
}
