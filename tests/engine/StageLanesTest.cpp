// The surface and map replays and the mask blend with several pixels at a
// time: every instruction set at every band count writes the bytes of the
// scalar reference (one loop, Scalar), whatever the kept positions hold
// (far, negative, not finite, at the wrap of the tile, empty pairs), for
// areas and targets of any width and effect rectangles at the frame's edges.
#include "engine/StageBuildLanes.h"
#include "engine/TEffMap.h"
#include "engine/TEffMask.h"
#include "engine/TEffSurface.h"
#include "engine/TEffView.h"
#include "engine/TOptBlock.h"
#include "engine/TQuoStr.h"
#include "engine/TableRenderer.h"
#include "imagelib/TMskImg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using BrvImgUt::TDibImg;
using Isa = TableRenderer::Isa;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Every path the stages may take, and the band counts to take it with.
constexpr Isa kIsas[] = {Isa::Scalar, Isa::Sse2, Isa::Avx2, Isa::Avx512};
constexpr int kBandCounts[] = {1, 3, 8, 0};

std::string IsaName(Isa isa) {
    switch (isa) {
    case Isa::Scalar:
        return "scalar";
    case Isa::Sse2:
        return "sse2";
    case Isa::Avx2:
        return "avx2";
    case Isa::Avx512:
        return "avx512";
    }
    return "isa " + std::to_string(int(isa));
}

std::string PathName(Isa isa, int threads) {
    return IsaName(isa) + " threads " + std::to_string(threads);
}

bool SameBits(const TDibImg& a, const TDibImg& b) {
    return a.width == b.width && a.height == b.height &&
           std::memcmp(a.bits, b.bits, std::size_t(a.ImageSize())) == 0;
}

// A small linear congruential generator: the cases are the same on every run.
struct Numbers {
    std::uint32_t state;
    std::uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int Below(int n) { return int(Next() % std::uint32_t(n)); }
    // A channel value, 0 and 255 often.
    std::uint8_t Channel() {
        const int pick = Below(6);
        return pick == 0 ? 0 : (pick == 1 ? 255 : std::uint8_t(Next() & 255));
    }
};

// Fills: every byte a value (0 .. 255), noise, or squares of kBlockSide
// pixels of one colour each, whose pixels' first samples differ in colour
// only near the squares' edges.
constexpr int kNoise = -1;
constexpr int kBlocks = -2;
constexpr int kBlockSide = 3;

void FillRandom(TDibImg& img, Numbers& numbers, int flat = kNoise) {
    const int blocksAcross = img.width / kBlockSide + 1;
    std::vector<std::uint8_t> blockColors;
    if (flat == kBlocks)
        for (int i = 0; i < 3 * blocksAcross * (img.height / kBlockSide + 1); ++i)
            blockColors.push_back(numbers.Channel());
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            std::uint8_t* p = img.PixelAt(x, y);
            const int block = (y / kBlockSide) * blocksAcross + x / kBlockSide;
            for (int ch = 0; ch < 3; ++ch)
                p[ch] = flat >= 0 ? std::uint8_t(flat)
                                  : (flat == kBlocks ? blockColors[3 * block + ch] : numbers.Channel());
        }
}

// What the kept positions hold.
enum class Kept {
    Near,    // within a period on either side, in hundredths
    Plain,   // within a few periods on either side, in hundredths
    Awkward, // also far, huge, not finite, at the edges of the tile
};

// One position: plain values within -span .. 2 span, or (awkward) one of
// the values the kernels treat apart, about every other time.
float Position(Numbers& numbers, Kept kept, float span, float period) {
    if (kept == Kept::Awkward && numbers.Below(2) == 0) {
        const float special[] = {kNaN,
                                 kInf,
                                 -kInf,
                                 3e38f,
                                 -1e30f,
                                 2147483648.0f,
                                 -2147483648.0f,
                                 1e9f,
                                 -3e9f,
                                 4194303.5f,
                                 4194304.0f,
                                 -4194304.0f,
                                 16777215.0f,
                                 16777216.0f,
                                 -16777216.0f,
                                 0.0f,
                                 -0.0f,
                                 -1e-30f,
                                 1e-30f,
                                 -0.5f,
                                 period,
                                 -period,
                                 period - 0.001f,
                                 -period + 0.001f,
                                 -1.0f,
                                 2.0f * period + 0.25f};
        return special[numbers.Below(int(sizeof special / sizeof special[0]))];
    }
    if (kept == Kept::Near) return float(numbers.Below(int(180 * period)) - int(90 * period)) / 100.0f;
    return float(numbers.Below(int(300 * span)) - int(100 * span)) / 100.0f;
}

// Every kept position and pair of the tables; about a third of the pairs is
// (0, 0), so the pixels take any count of samples from 1 to 9.
void FillTables(MappingTables& t, Numbers& numbers, Kept kept, float spanX, float spanY, float periodX,
                float periodY) {
    for (std::int64_t i = 0; i < t.PixelCount(); ++i) {
        t.Coords()[2 * i] = Position(numbers, kept, spanX, periodX);
        t.Coords()[2 * i + 1] = Position(numbers, kept, spanY, periodY);
        for (std::int16_t* sub : {t.SubA(), t.SubB()}) {
            if (!sub) continue;
            for (int k = 0; k < 8; k += 2) {
                const int pick = numbers.Below(6);
                std::int16_t dx = std::int16_t(numbers.Below(601) - 300);
                std::int16_t dy = std::int16_t(numbers.Below(601) - 300);
                if (pick < 2) dx = dy = 0;
                if (pick == 2) dx = 0;
                if (pick == 3 && kept == Kept::Awkward) dy = numbers.Below(2) ? 32767 : -32767;
                sub[8 * i + k] = dx;
                sub[8 * i + k + 1] = dy;
            }
        }
    }
}

// The replay level and coarse level that make a replay take `samples`.
void LevelsFor(int samples, std::uint8_t& level, std::uint8_t& coarse) {
    level = samples == 9 ? 2 : (samples == 5 ? 1 : 0);
    coarse = 0;
}

// A view with a split effect of cellW x cellH planes full of noise.
struct StageView {
    TOptBlock opts{nullptr};
    TEffView view{1, &opts, nullptr, ' '};
    TDibImg picture;

    StageView(int outputW, int outputH, int cellW, int cellH, Numbers& numbers, int flat) {
        opts.outputWidth = outputW;
        opts.outputHeight = outputH;
        EXPECT_TRUE(picture.Create(outputW, outputH, 0, 0));
        auto record = std::make_unique<TQuoStr>(TQuoParams{}, std::int16_t(11), std::int16_t(1), false);
        record->split = 1;
        view.SetPendingRecord(std::move(record));
        EXPECT_NE(view.BeginEffect(view.PendingRecord(), &picture, cellW, cellH, true, 0), nullptr);
        for (int p = 0; p < 4; ++p)
            FillRandom(*view.Plane(p), numbers, flat);
    }
};

} // namespace

// --- the surface replay ---

namespace {
struct SurfaceLaneCase {
    const char* name;
    int frameW, frameH;
    int areaX, areaY, areaW, areaH;
    int cellW, cellH; // the tile is twice as large
    int samples;
    Kept kept;
    int anchorX, anchorY;
    unsigned seed;
    int flat = -1; // every plane byte this value (-1: noise)
};
} // namespace

class SurfaceLanes : public ::testing::TestWithParam<SurfaceLaneCase> {};

TEST_P(SurfaceLanes, EveryPathWritesTheReferenceBytes) {
    const SurfaceLaneCase& c = GetParam();
    Numbers numbers{c.seed};
    StageView stage(c.frameW, c.frameH, c.cellW, c.cellH, numbers, c.flat);
    TEffView& view = stage.view;
    TScene& s = *view.scene;
    s.surfaceIndex = 6;
    s.areaX = c.areaX;
    s.areaY = c.areaY;
    s.areaWidth = c.areaW;
    s.areaHeight = c.areaH;
    TDibImg frame, before, reference;
    ASSERT_TRUE(frame.Create(c.frameW, c.frameH, 0, 0));
    FillRandom(frame, numbers);
    ASSERT_TRUE(before.CopyFrom(frame));
    // A build with both sub-sample tables, then the kept values of the case.
    stage.opts.qexOpts[QexOptsLayout::kSurfaceAntialias] = 2;
    view.PasteEffect(&frame, c.anchorX, c.anchorY);
    ASSERT_EQ(view.surface.BuildCount(), 1);
    auto& tables = const_cast<MappingTables&>(view.surface.Tables());
    ASSERT_NE(tables.SubB(), nullptr);
    const float tileW = float(2 * s.zoomedPlaneWidth), tileH = float(2 * s.zoomedPlaneHeight);
    FillTables(tables, numbers, c.kept, 2 * tileW, 2 * tileH, tileW, tileH);
    std::uint8_t level, coarse;
    LevelsFor(c.samples, level, coarse);
    stage.opts.qexOpts[QexOptsLayout::kSurfaceAntialias] = level;
    view.coarseLevel = coarse;

    const auto replay = [&](Isa isa, int threads, TDibImg& out) {
        ASSERT_TRUE(out.CopyFrom(before));
        view.surface.isa = isa;
        view.surface.threads = threads;
        view.PasteEffect(&out, c.anchorX, c.anchorY);
    };
    replay(Isa::Scalar, 1, reference);
    ASSERT_FALSE(SameBits(reference, before));
    for (Isa isa : kIsas) {
        if (!IsaChoice::Supported(isa)) continue;
        for (int threads : kBandCounts) {
            replay(isa, threads, frame);
            EXPECT_TRUE(SameBits(frame, reference)) << PathName(isa, threads);
        }
    }
    EXPECT_EQ(view.surface.BuildCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SurfaceLanes,
    ::testing::Values(
        SurfaceLaneCase{"plainOneSample", 40, 30, 0, 0, 40, 30, 4, 3, 1, Kept::Plain, 0, 0, 1},
        SurfaceLaneCase{"plainFive", 37, 21, 0, 0, 37, 21, 5, 3, 5, Kept::Plain, 3, -7, 2},
        SurfaceLaneCase{"plainNine", 45, 19, 0, 0, 45, 19, 13, 7, 9, Kept::Plain, -100, 41, 3},
        // A tile narrower than a group of eight wraps inside a group.
        SurfaceLaneCase{"tinyTile", 29, 17, 0, 0, 29, 17, 1, 1, 9, Kept::Plain, 5, 5, 4},
        SurfaceLaneCase{"awkwardOne", 33, 20, 0, 0, 33, 20, 4, 3, 1, Kept::Awkward, 0, 0, 5},
        SurfaceLaneCase{"awkwardFive", 31, 18, 0, 0, 31, 18, 3, 5, 5, Kept::Awkward, 17, 2, 6},
        SurfaceLaneCase{"awkwardNine", 64, 24, 0, 0, 64, 24, 7, 4, 9, Kept::Awkward, -2147483647, 1000000, 7},
        // Areas at the right and bottom, and at the left and top, of a
        // larger frame.
        SurfaceLaneCase{"areaAtTheFarEdges", 50, 40, 41, 33, 20, 20, 4, 3, 9, Kept::Awkward, 1, 1, 8},
        SurfaceLaneCase{"areaAtTheNearEdges", 50, 40, -5, -3, 13, 9, 4, 3, 5, Kept::Plain, 0, 0, 9},
        SurfaceLaneCase{"widthEight", 8, 6, 0, 0, 8, 6, 4, 3, 9, Kept::Awkward, 0, 0, 10},
        SurfaceLaneCase{"whitePlanes", 27, 9, 0, 0, 27, 9, 4, 3, 9, Kept::Awkward, 0, 0, 11, 255},
        SurfaceLaneCase{"blackPlanes", 27, 9, 0, 0, 27, 9, 4, 3, 5, Kept::Plain, 0, 0, 12, 0},
        // Warps within a tile of the pixel, as most surfaces make them.
        SurfaceLaneCase{"nearOne", 61, 23, 0, 0, 61, 23, 40, 12, 1, Kept::Near, 3, 9, 13},
        SurfaceLaneCase{"nearNine", 43, 21, 0, 0, 43, 21, 24, 12, 9, Kept::Near, -5, 0, 14}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the map replay ---

namespace {
enum class MapSource { Tile, Picture, InPlace };
struct MapLaneCase {
    const char* name;
    MapSource source;
    int targetW, targetH;
    bool effectRect; // read and write the scene's effect rectangle
    int areaX, areaY, areaW, areaH;
    int cellW, cellH;
    int samples;
    Kept kept;
    unsigned seed;
    // Tile mode: the followed position and zoom (0: none).
    int positionX = 0, positionY = 0;
    float zoom = 0.0f;
    int flat = -1;
};
} // namespace

class MapLanes : public ::testing::TestWithParam<MapLaneCase> {};

TEST_P(MapLanes, EveryPathWritesTheReferenceBytes) {
    const MapLaneCase& c = GetParam();
    Numbers numbers{c.seed};
    StageView stage(c.targetW, c.targetH, c.cellW, c.cellH, numbers, c.flat);
    TEffView& view = stage.view;
    TScene& s = *view.scene;
    s.mapCode = 5511;
    s.mapAntialias = 2;
    s.areaX = c.areaX;
    s.areaY = c.areaY;
    s.areaWidth = c.areaW;
    s.areaHeight = c.areaH;
    if (c.positionX != 0 || c.positionY != 0) {
        s.mapFollowPosition = 1;
        view.currentRecord->centred = 0;
        view.currentRecord->positionX = c.positionX;
        view.currentRecord->positionY = c.positionY;
    }
    if (c.zoom != 0.0f) {
        s.mapFollowZoom = 1;
        view.currentRecord->zoomed = 1;
        view.currentRecord->zoom = c.zoom;
    }
    TDibImg target, before, reference, source;
    ASSERT_TRUE(target.Create(c.targetW, c.targetH, 0, 0));
    FillRandom(target, numbers);
    ASSERT_TRUE(before.CopyFrom(target));
    ASSERT_TRUE(source.Create(c.targetW, c.targetH, 0, 0));
    FillRandom(source, numbers, c.flat);
    const auto run = [&](TDibImg& out) {
        TDibImg* from =
            c.source == MapSource::Tile ? nullptr : (c.source == MapSource::InPlace ? &out : &source);
        view.ResampleToOutput(from, &out, c.effectRect, c.effectRect);
    };
    // A build with both sub-sample tables, then the kept values of the case.
    run(target);
    ASSERT_EQ(view.map.BuildCount(), 1);
    auto& tables = const_cast<MappingTables&>(view.map.Tables());
    ASSERT_NE(tables.SubB(), nullptr);
    const float spanX = float(c.targetW), spanY = float(c.targetH);
    FillTables(tables, numbers, c.kept, spanX, spanY, spanX, spanY);
    std::uint8_t level, coarse;
    LevelsFor(c.samples, level, coarse);
    s.mapAntialias = level;
    view.coarseLevel = coarse;

    const auto replay = [&](Isa isa, int threads, TDibImg& out) {
        ASSERT_TRUE(out.CopyFrom(before));
        view.map.isa = isa;
        view.map.threads = threads;
        run(out);
    };
    replay(Isa::Scalar, 1, reference);
    ASSERT_FALSE(SameBits(reference, before));
    for (Isa isa : kIsas) {
        if (!IsaChoice::Supported(isa)) continue;
        for (int threads : kBandCounts) {
            replay(isa, threads, target);
            EXPECT_TRUE(SameBits(target, reference)) << PathName(isa, threads);
        }
    }
    EXPECT_EQ(view.map.BuildCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MapLanes,
    ::testing::Values(
        MapLaneCase{"tileOne", MapSource::Tile, 40, 30, false, 0, 0, 0, 0, 4, 3, 1, Kept::Plain, 21},
        MapLaneCase{"tileFive", MapSource::Tile, 37, 23, false, 0, 0, 0, 0, 5, 2, 5, Kept::Plain, 22},
        MapLaneCase{"tileNine", MapSource::Tile, 45, 17, false, 0, 0, 0, 0, 9, 6, 9, Kept::Plain, 23},
        MapLaneCase{"tileNear", MapSource::Tile, 61, 23, false, 0, 0, 0, 0, 20, 12, 9, Kept::Near, 37, 5, -3},
        MapLaneCase{"tileAwkward", MapSource::Tile, 33, 19, false, 0, 0, 0, 0, 4, 3, 9, Kept::Awkward, 24},
        // A followed position far off, a zoom, a tile narrower than eight.
        MapLaneCase{"tileShiftedAndZoomed", MapSource::Tile, 29, 15, false, 0, 0, 0, 0, 3, 2, 9,
                    Kept::Awkward, 25, -2000000000, 1999999999, 0.37f},
        MapLaneCase{"tileInTheEffectRect", MapSource::Tile, 50, 40, true, 41, 33, 20, 20, 4, 3, 5,
                    Kept::Awkward, 26, 7, -9, 3.0f},
        MapLaneCase{"pictureOne", MapSource::Picture, 40, 30, false, 0, 0, 0, 0, 4, 3, 1, Kept::Plain, 27},
        MapLaneCase{"pictureNine", MapSource::Picture, 43, 21, false, 0, 0, 0, 0, 4, 3, 9, Kept::Plain, 28},
        MapLaneCase{"pictureAwkward", MapSource::Picture, 31, 19, false, 0, 0, 0, 0, 4, 3, 9, Kept::Awkward,
                    29},
        // Rectangles at the far and the near edges of the frame.
        MapLaneCase{"pictureFarEdges", MapSource::Picture, 50, 40, true, 37, 29, 30, 30, 4, 3, 9,
                    Kept::Awkward, 30},
        MapLaneCase{"pictureNearEdges", MapSource::Picture, 50, 40, true, -6, -2, 19, 13, 4, 3, 5,
                    Kept::Plain, 31},
        MapLaneCase{"inPlace", MapSource::InPlace, 35, 26, false, 0, 0, 0, 0, 4, 3, 9, Kept::Awkward, 32},
        MapLaneCase{"inPlaceRect", MapSource::InPlace, 50, 40, true, 3, 5, 17, 29, 4, 3, 5, Kept::Awkward,
                    33},
        MapLaneCase{"widthEight", MapSource::Picture, 8, 8, false, 0, 0, 0, 0, 4, 3, 9, Kept::Awkward, 34},
        // Extrapolated samples left of and above a tile of white push past 255.
        MapLaneCase{"whiteTile", MapSource::Tile, 27, 13, false, 0, 0, 0, 0, 4, 3, 9, Kept::Plain, 35, 0, 0,
                    0.0f, 255},
        MapLaneCase{"blackPicture", MapSource::Picture, 27, 13, false, 0, 0, 0, 0, 4, 3, 9, Kept::Awkward, 36,
                    0, 0, 0.0f, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the surface and map builds ---

namespace {

// The entries of the kept tables for the pixels of columns x0 .. x1 - 1 and
// rows y0 .. y1 - 1 (rows from the top; the tables keep them bottom-up), as
// bytes; none when nothing is kept. A build writes these entries only.
std::vector<std::uint8_t> TableBytes(const MappingTables& t, int x0, int y0, int x1, int y1) {
    std::vector<std::uint8_t> bytes;
    if (!t.HasCoords()) return bytes;
    const auto add = [&bytes](const void* data, std::int64_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    };
    for (int y = y0; y < y1; ++y) {
        const int row = t.Height() - 1 - y;
        add(t.CoordAt(x0, row), (x1 - x0) * MappingTables::kCoordBytes);
        if (t.SubA()) add(t.SubAAt(x0, row), (x1 - x0) * MappingTables::kSubBytes);
        if (t.SubB()) add(t.SubBAt(x0, row), (x1 - x0) * MappingTables::kSubBytes);
    }
    return bytes;
}

std::vector<std::uint8_t> TableBytes(const MappingTables& t) {
    return TableBytes(t, 0, 0, t.Width(), t.Height());
}

// What one build gave: the frame and the kept tables.
struct Built {
    TDibImg frame;
    std::vector<std::uint8_t> tables;
};

// Builds the reference (the scalar loop on this thread), then every
// instruction set the processor has at every band count, and compares the
// frames and the kept tables byte for byte.
template <class BuildFn> void ExpectEveryPathBuildsTheReference(BuildFn build) {
    Built reference;
    build(Isa::Scalar, 1, reference);
    for (Isa isa : kIsas) {
        if (!IsaChoice::Supported(isa)) continue;
        for (int threads : kBandCounts) {
            Built built;
            build(isa, threads, built);
            EXPECT_TRUE(SameBits(built.frame, reference.frame)) << PathName(isa, threads);
            EXPECT_TRUE(built.tables == reference.tables) << PathName(isa, threads);
        }
    }
}

struct SurfaceBuildCase {
    const char* name;
    int frameW, frameH;
    int areaX, areaY, areaW, areaH;
    int cellW, cellH;
    std::uint8_t level; // 0 and 1: five samples; 2: nine where the five differ
    int anchorX, anchorY;
    unsigned seed;
    int fill = kNoise; // the planes
    bool cache = true; // false: computed every frame, nothing kept
};

void PrintTo(const SurfaceBuildCase& c, std::ostream* os) {
    *os << c.name;
}

} // namespace

class SurfaceBuildLanes : public ::testing::TestWithParam<std::tuple<SurfaceBuildCase, int>> {};

TEST_P(SurfaceBuildLanes, EveryPathBuildsTheReferenceTablesAndBytes) {
    // Named, not bound, so the lambdas below may capture them with clang too.
    const SurfaceBuildCase& c = std::get<0>(GetParam());
    const int index = std::get<1>(GetParam());
    Numbers numbers{c.seed};
    StageView stage(c.frameW, c.frameH, c.cellW, c.cellH, numbers, c.fill);
    TEffView& view = stage.view;
    TScene& s = *view.scene;
    s.surfaceIndex = std::int16_t(index);
    s.areaX = c.areaX;
    s.areaY = c.areaY;
    s.areaWidth = c.areaW;
    s.areaHeight = c.areaH;
    stage.opts.qexOpts[QexOptsLayout::kSurfaceAntialias] = c.level;
    view.cacheEnabled = c.cache;
    TDibImg before;
    ASSERT_TRUE(before.Create(c.frameW, c.frameH, 0, 0));
    FillRandom(before, numbers);
    ExpectEveryPathBuildsTheReference([&](Isa isa, int threads, Built& out) {
        ASSERT_TRUE(out.frame.CopyFrom(before));
        view.surface.isa = isa;
        view.surface.threads = threads;
        view.surface.Discard();
        view.PasteEffect(&out.frame, c.anchorX, c.anchorY);
        out.tables = TableBytes(view.surface.Tables());
        ASSERT_FALSE(SameBits(out.frame, before));
        ASSERT_EQ(out.tables.empty(), !c.cache);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SurfaceBuildLanes,
    ::testing::Combine(
        ::testing::Values(
            SurfaceBuildCase{"noiseFive", 37, 21, 0, 0, 37, 21, 5, 3, 1, 3, -7, 51},
            SurfaceBuildCase{"noiseNine", 45, 19, 0, 0, 45, 19, 13, 7, 2, -100, 41, 52},
            // Some pixels take nine samples, their neighbours five.
            SurfaceBuildCase{"blocksNine", 64, 30, 0, 0, 64, 30, 20, 9, 2, 5, 5, 53, kBlocks},
            // No pixel takes more than five.
            SurfaceBuildCase{"flatNine", 27, 9, 0, 0, 27, 9, 4, 3, 2, 0, 0, 54, 200},
            // The smallest area, narrower than a group of eight.
            SurfaceBuildCase{"fourByFour", 4, 4, 0, 0, 4, 4, 1, 1, 2, 0, 0, 55},
            SurfaceBuildCase{"widthNine", 9, 7, 0, 0, 9, 7, 2, 2, 2, 0, 0, 56, kBlocks},
            // Areas at the far and the near edges of a larger frame.
            SurfaceBuildCase{"areaAtTheFarEdges", 50, 40, 41, 33, 20, 20, 4, 3, 2, 1, 1, 57},
            SurfaceBuildCase{"areaAtTheNearEdges", 50, 40, -5, -3, 13, 9, 4, 3, 1, 0, 0, 58},
            // Anchors at the ends of the int range.
            SurfaceBuildCase{"farAnchors", 33, 20, 0, 0, 33, 20, 7, 4, 2, -2147483647, 2147483647, 59},
            SurfaceBuildCase{"computedEveryFrame", 31, 18, 0, 0, 31, 18, 3, 5, 2, 17, 2, 60, kNoise, false}),
        ::testing::Range(1, TEffSurface::kSurfaceCount + 1)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::to_string(std::get<1>(info.param));
    });

namespace {
struct MapBuildCase {
    const char* name;
    MapSource source;
    int targetW, targetH;
    bool effectRect; // read and write the scene's effect rectangle
    int areaX, areaY, areaW, areaH;
    int cellW, cellH;
    std::uint8_t level;
    unsigned seed;
    int positionX = 0, positionY = 0; // tile mode: the followed position
    float zoom = 0.0f;                // and zoom (0: none)
    int fill = kNoise;
    bool cache = true;
};

// Every map, an unknown code and the half-scale mirror among them.
constexpr int kAllMapCodes[] = {5501, 5511, 5513, 5517, 5522, 5524, 5526, 5528,
                                5531, 5533, 5537, 5555, 5562, 5564, 5566, 4242};

void PrintTo(const MapBuildCase& c, std::ostream* os) {
    *os << c.name;
}
} // namespace

class MapBuildLanes : public ::testing::TestWithParam<std::tuple<MapBuildCase, int>> {};

TEST_P(MapBuildLanes, EveryPathBuildsTheReferenceTablesAndBytes) {
    const MapBuildCase& c = std::get<0>(GetParam());
    const int code = std::get<1>(GetParam());
    Numbers numbers{c.seed};
    StageView stage(c.targetW, c.targetH, c.cellW, c.cellH, numbers, c.fill);
    TEffView& view = stage.view;
    TScene& s = *view.scene;
    s.mapCode = std::int16_t(code);
    s.areaX = c.areaX;
    s.areaY = c.areaY;
    s.areaWidth = c.areaW;
    s.areaHeight = c.areaH;
    stage.opts.qexOpts[QexOptsLayout::kMapAntialias] = c.level;
    view.cacheEnabled = c.cache;
    if (c.positionX != 0 || c.positionY != 0) {
        s.mapFollowPosition = 1;
        view.currentRecord->centred = 0;
        view.currentRecord->positionX = c.positionX;
        view.currentRecord->positionY = c.positionY;
    }
    if (c.zoom != 0.0f) {
        s.mapFollowZoom = 1;
        view.currentRecord->zoomed = 1;
        view.currentRecord->zoom = c.zoom;
    }
    TDibImg before, source;
    ASSERT_TRUE(before.Create(c.targetW, c.targetH, 0, 0));
    FillRandom(before, numbers, c.source == MapSource::InPlace ? c.fill : kNoise);
    ASSERT_TRUE(source.Create(c.targetW, c.targetH, 0, 0));
    FillRandom(source, numbers, c.fill);
    ExpectEveryPathBuildsTheReference([&](Isa isa, int threads, Built& out) {
        ASSERT_TRUE(out.frame.CopyFrom(before));
        view.map.isa = isa;
        view.map.threads = threads;
        view.map.Discard();
        s.mapAntialias = c.level;
        TDibImg* from =
            c.source == MapSource::Tile ? nullptr : (c.source == MapSource::InPlace ? &out.frame : &source);
        view.ResampleToOutput(from, &out.frame, c.effectRect, c.effectRect);
        // The effect rectangle within the target, or all of it.
        const int x0 = c.effectRect ? std::clamp(c.areaX, 0, c.targetW) : 0;
        const int y0 = c.effectRect ? std::clamp(c.areaY, 0, c.targetH) : 0;
        const int x1 = c.effectRect ? std::clamp(c.areaX + c.areaW, x0, c.targetW) : c.targetW;
        const int y1 = c.effectRect ? std::clamp(c.areaY + c.areaH, y0, c.targetH) : c.targetH;
        out.tables = TableBytes(view.map.Tables(), x0, y0, x1, y1);
        ASSERT_EQ(out.tables.empty(), !c.cache);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MapBuildLanes,
    ::testing::Combine(
        ::testing::Values(
            MapBuildCase{"tileFive", MapSource::Tile, 37, 23, false, 0, 0, 0, 0, 5, 2, 1, 61},
            MapBuildCase{"tileNine", MapSource::Tile, 45, 17, false, 0, 0, 0, 0, 9, 6, 2, 62},
            MapBuildCase{"tileBlocks", MapSource::Tile, 61, 23, false, 0, 0, 0, 0, 20, 12, 2, 63, 0, 0, 0.0f,
                         kBlocks},
            // A followed position far off, a zoom, a tile narrower than eight.
            MapBuildCase{"tileShiftedAndZoomed", MapSource::Tile, 29, 15, false, 0, 0, 0, 0, 3, 2, 2, 64,
                         -2000000000, 1999999999, 0.37f},
            MapBuildCase{"tileInTheEffectRect", MapSource::Tile, 50, 40, true, 41, 33, 20, 20, 4, 3, 1, 65, 7,
                         -9, 3.0f},
            MapBuildCase{"pictureNine", MapSource::Picture, 43, 21, false, 0, 0, 0, 0, 4, 3, 2, 66},
            MapBuildCase{"pictureBlocks", MapSource::Picture, 40, 30, false, 0, 0, 0, 0, 4, 3, 2, 67, 0, 0,
                         0.0f, kBlocks},
            MapBuildCase{"pictureFlat", MapSource::Picture, 27, 13, false, 0, 0, 0, 0, 4, 3, 2, 68, 0, 0,
                         0.0f, 90},
            // Rectangles at the far and the near edges of the frame.
            MapBuildCase{"pictureFarEdges", MapSource::Picture, 50, 40, true, 37, 29, 30, 30, 4, 3, 2, 69},
            MapBuildCase{"pictureNearEdges", MapSource::Picture, 50, 40, true, -6, -2, 19, 13, 4, 3, 1, 70},
            // One pixel wide and high: every position folds.
            MapBuildCase{"pictureOnePixel", MapSource::Picture, 20, 20, true, 7, 7, 1, 1, 4, 3, 2, 71},
            MapBuildCase{"inPlaceRect", MapSource::InPlace, 50, 40, true, 3, 5, 17, 29, 4, 3, 2, 72, 0, 0,
                         0.0f, kBlocks},
            // A long strip: z reaches far along the real axis, where the
            // functions overflow.
            MapBuildCase{"longStrip", MapSource::Picture, 700, 3, false, 0, 0, 0, 0, 4, 3, 2, 73},
            MapBuildCase{"computedEveryFrame", MapSource::Tile, 35, 26, false, 0, 0, 0, 0, 4, 3, 2, 74, 0, 0,
                         0.0f, kNoise, false}),
        ::testing::ValuesIn(kAllMapCodes)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::to_string(std::get<1>(info.param));
    });

// --- the functions the builds place with ---

namespace {
using Function = StageBuildLanes::Function;

struct FunctionCase {
    Function function;
    const char* name;
};
constexpr FunctionCase kFunctions[] = {
    {Function::Sin, "sin"},   {Function::Cos, "cos"}, {Function::Tan, "tan"},   {Function::Atan, "atan"},
    {Function::Asin, "asin"}, {Function::Exp, "exp"}, {Function::Sinh, "sinh"}, {Function::Cosh, "cosh"},
};

// Arguments of every kind: the values the functions treat apart (signed
// zeros, subnormals, infinities, NaN, the ends of their ranges, the
// poles), then a sweep over many magnitudes.
std::vector<float> Arguments() {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> values = {0.0f,       -0.0f,      1e-40f,      -1e-40f,    1e-30f,     kNaN,
                                 -kNaN,      inf,        -inf,        3.4e38f,    -3.4e38f,   1.0f,
                                 -1.0f,      0.5f,       0.50001f,    1.0001f,    0.4142135f, 2.4142137f,
                                 0.7853982f, 1.5707964f, -1.5707964f, 3.1415927f, 88.72f,     88.73f,
                                 89.0f,      89.5f,      -87.5f,      -103.9f,    -104.0f,    -110.0f,
                                 399999.0f,  400000.0f,  400001.0f,   -1e6f,      12867.0f};
    Numbers numbers{99};
    for (int i = 0; i < 4000; ++i) {
        const float magnitude = std::ldexp(1.0f, numbers.Below(40) - 20);
        const float unit = float(numbers.Below(2000001)) / 1000000.0f - 1.0f;
        values.push_back(unit * magnitude);
    }
    return values;
}

} // namespace

class BuildFunctions : public ::testing::TestWithParam<FunctionCase> {};

TEST_P(BuildFunctions, EveryInstructionSetGivesTheScalarBits) {
    const Function function = GetParam().function;
    const std::vector<float> in = Arguments();
    std::vector<float> reference(in.size()), lanes(in.size());
    StageBuildLanes::FunctionScalar(function, in.data(), reference.data(), int(in.size()));
    // Counts that leave a part of a group of eight.
    for (int count : {int(in.size()), 13, 3}) {
        std::fill(lanes.begin(), lanes.end(), 7.0f);
        StageBuildLanes::FunctionSse2(function, in.data(), lanes.data(), count);
        EXPECT_TRUE(std::memcmp(lanes.data(), reference.data(), std::size_t(count) * sizeof(float)) == 0)
            << "sse2 " << count;
        if (count < int(in.size())) {
            EXPECT_EQ(lanes[std::size_t(count)], 7.0f) << "sse2 wrote past " << count;
        }
        if (!IsaChoice::Supported(Isa::Avx2)) continue;
        std::fill(lanes.begin(), lanes.end(), 7.0f);
        StageBuildLanes::FunctionAvx2(function, in.data(), lanes.data(), count);
        EXPECT_TRUE(std::memcmp(lanes.data(), reference.data(), std::size_t(count) * sizeof(float)) == 0)
            << "avx2 " << count;
        if (count < int(in.size())) {
            EXPECT_EQ(lanes[std::size_t(count)], 7.0f) << "avx2 wrote past " << count;
        }
    }
}

namespace {
// How far a function may stray from the double-precision library over a
// range: a result is good when within maxUlps units in the last place of
// the library's result rounded to a float, or within maxAbs of it.
struct AccuracyCase {
    Function function;
    const char* name;
    float low, high;
    double (*library)(double);
    int maxUlps;
    double maxAbs;
};

double (*const kSin)(double) = std::sin;
double (*const kCos)(double) = std::cos;
double (*const kTan)(double) = std::tan;
double (*const kAtan)(double) = std::atan;
double (*const kAsin)(double) = std::asin;
double (*const kExp)(double) = std::exp;
double (*const kSinh)(double) = std::sinh;
double (*const kCosh)(double) = std::cosh;

const AccuracyCase kAccuracy[] = {
    {Function::Sin, "sinNear", -100.0f, 100.0f, kSin, 2, 0.0},
    // Far out the reduction keeps the absolute error, not the relative one
    // at the zeros.
    {Function::Sin, "sinFar", -400000.0f, 400000.0f, kSin, 2, 1.2e-7},
    {Function::Cos, "cosNear", -100.0f, 100.0f, kCos, 2, 0.0},
    {Function::Cos, "cosFar", -400000.0f, 400000.0f, kCos, 2, 1.2e-7},
    {Function::Tan, "tan", -3.2f, 3.2f, kTan, 3, 0.0},
    {Function::Atan, "atanNear", -10.0f, 10.0f, kAtan, 3, 0.0},
    {Function::Atan, "atanFar", -1e7f, 1e7f, kAtan, 3, 0.0},
    {Function::Asin, "asin", -1.0f, 1.0f, kAsin, 2, 0.0},
    {Function::Exp, "exp", -104.0f, 88.7f, kExp, 2, 0.0},
    {Function::Sinh, "sinhNear", -2.0f, 2.0f, kSinh, 4, 0.0},
    {Function::Sinh, "sinh", -89.0f, 89.0f, kSinh, 4, 0.0},
    {Function::Cosh, "cosh", -89.0f, 89.0f, kCosh, 4, 0.0},
};

// Units in the last place between two floats of the same sign (their
// distance in representations), or across zero.
std::int64_t UlpsApart(float a, float b) {
    std::int32_t ia, ib;
    std::memcpy(&ia, &a, sizeof ia);
    std::memcpy(&ib, &b, sizeof ib);
    const std::int64_t ka = ia < 0 ? -std::int64_t(ia & 0x7FFFFFFF) : ia;
    const std::int64_t kb = ib < 0 ? -std::int64_t(ib & 0x7FFFFFFF) : ib;
    return ka > kb ? ka - kb : kb - ka;
}
} // namespace

class BuildFunctionAccuracy : public ::testing::TestWithParam<AccuracyCase> {};

TEST_P(BuildFunctionAccuracy, StaysNearTheLibrary) {
    const AccuracyCase& c = GetParam();
    constexpr int kSteps = 200000;
    std::vector<float> in(kSteps + 1), out(kSteps + 1);
    for (int i = 0; i <= kSteps; ++i)
        in[std::size_t(i)] = float(c.low + (double(c.high) - c.low) * i / kSteps);
    StageBuildLanes::FunctionScalar(c.function, in.data(), out.data(), kSteps + 1);
    int failures = 0;
    for (int i = 0; i <= kSteps && failures < 5; ++i) {
        const double exact = c.library(double(in[std::size_t(i)]));
        const float got = out[std::size_t(i)];
        const bool good = UlpsApart(got, float(exact)) <= c.maxUlps || std::fabs(got - exact) <= c.maxAbs;
        if (!good) ++failures;
        EXPECT_TRUE(good) << c.name << "(" << in[std::size_t(i)] << ") = " << got << ", library " << exact;
    }
}

INSTANTIATE_TEST_SUITE_P(Functions, BuildFunctionAccuracy, ::testing::ValuesIn(kAccuracy),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Functions, BuildFunctions, ::testing::ValuesIn(kFunctions),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the mask blend ---

namespace {
struct MaskLaneCase {
    const char* name;
    int w, h;
    bool blend;
    std::int16_t background; // colour, or the view's source picture
    int pictureW, pictureH;  // the source picture; it may limit the region
    bool effectRect;
    int areaX, areaY, areaW, areaH;
    std::uint8_t contrast, threshold;
    unsigned seed;
};
} // namespace

class MaskLanes : public ::testing::TestWithParam<MaskLaneCase> {};

TEST_P(MaskLanes, EveryPathWritesTheReferenceBytes) {
    const MaskLaneCase& c = GetParam();
    Numbers numbers{c.seed};
    TOptBlock opts(nullptr);
    TEffView view(1, &opts, nullptr, ' ');
    TDibImg grey, before, output, reference;
    ASSERT_TRUE(grey.Create(c.w, c.h, 0, 0));
    FillRandom(grey, numbers);
    ASSERT_TRUE(before.Create(c.w, c.h, 0, 0));
    FillRandom(before, numbers);
    TDibImg* source = view.OwnSource();
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->Create(c.pictureW, c.pictureH, 0, 0));
    FillRandom(*source, numbers);
    TScene& s = *view.scene;
    s.areaX = c.areaX;
    s.areaY = c.areaY;
    s.areaWidth = c.areaW;
    s.areaHeight = c.areaH;

    const auto apply = [&](Isa isa, int threads, TDibImg& out) {
        ASSERT_TRUE(out.CopyFrom(before));
        view.SetMaskFromImage(&grey, TEffMask::kMaskFromImage, false, true);
        TMaskRec& rec = *s.maskRec;
        rec.imageMode = c.blend ? 1 : 0;
        rec.imageContrast = c.contrast;
        rec.imageThreshold = c.threshold;
        rec.background = c.background;
        rec.maskColor = RGB(numbers.Channel(), numbers.Channel(), numbers.Channel());
        view.mask.isa = isa;
        view.mask.threads = threads;
        view.ApplyMask(&out, c.effectRect);
    };
    const std::uint32_t start = numbers.state;
    apply(Isa::Scalar, 1, reference);
    ASSERT_FALSE(SameBits(reference, before));
    for (Isa isa : kIsas) {
        if (!IsaChoice::Supported(isa)) continue;
        for (int threads : kBandCounts) {
            numbers.state = start; // the same mask colour
            apply(isa, threads, output);
            EXPECT_TRUE(SameBits(output, reference)) << PathName(isa, threads);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MaskLanes,
    ::testing::Values(
        MaskLaneCase{"onOffColor", 37, 21, false, TEffMask::kMaskColor, 37, 21, false, 0, 0, 0, 0, 100, 128,
                     41},
        MaskLaneCase{"blendColor", 37, 21, true, TEffMask::kMaskColor, 37, 21, false, 0, 0, 0, 0, 100, 128,
                     42},
        MaskLaneCase{"onOffPicture", 45, 19, false, TEffMask::kOriginalImage, 45, 19, false, 0, 0, 0, 0, 150,
                     1, 43},
        MaskLaneCase{"blendPicture", 45, 19, true, TEffMask::kOriginalImage, 45, 19, false, 0, 0, 0, 0, 60, 0,
                     44},
        // A smaller picture limits the region to a width that is no multiple of eight.
        MaskLaneCase{"smallPicture", 64, 30, true, TEffMask::kOriginalImage, 29, 17, false, 0, 0, 0, 0, 100,
                     9, 45},
        MaskLaneCase{"farEdges", 50, 40, true, TEffMask::kMaskColor, 50, 40, true, 37, 29, 30, 30, 200, 90,
                     46},
        MaskLaneCase{"nearEdges", 50, 40, false, TEffMask::kOriginalImage, 50, 40, true, -5, -3, 19, 13, 50,
                     127, 47},
        MaskLaneCase{"widthEight", 8, 5, true, TEffMask::kMaskColor, 8, 5, false, 0, 0, 0, 0, 100, 1, 48},
        MaskLaneCase{"narrow", 7, 5, false, TEffMask::kMaskColor, 7, 5, false, 0, 0, 0, 0, 100, 255, 49}),
    [](const auto& info) { return std::string(info.param.name); });
