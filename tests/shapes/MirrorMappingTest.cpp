// The mirror mapping over real tables: where pixels of each cell sample the
// picture, the fall-backs of chains that leave the cell or never end, the
// distortions, the cells' treatment of pixels outside their diamond or
// triangle, and properties every pattern code keeps. Stored polygons that
// could not have been drawn are dropped before they index anything.
#include "MirrorTestEnv.h"

#include "engine/TableRenderer.h"
#include "shapes/mirror/MirrorDistortion.inc"
#include "shapes/mirror/TMirLanes.h"
#include "shapes/mirror/TMirPattern.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using mirrortest::MirrorEnv;

class MirrorMapping : public MirrorEnv {
  protected:
    void ExpectEntry(int x, int y, float wantX, float wantY, float tolerance = 1e-3f) {
        const auto [sx, sy] = Entry(x, y);
        EXPECT_NEAR(sx, wantX, tolerance) << "pixel " << x << "," << y;
        EXPECT_NEAR(sy, wantY, tolerance) << "pixel " << x << "," << y;
    }

    // Builds a record once more in its place of the history, as a re-apply
    // does, with a new shape of its kind.
    void Rebuild(char kind, TMirStr* record, int antialias) {
        const int index = view->scene->currentIndex;
        view->SetEffect(index - 1, view->scene->EffectAt(index - 1));
        view->BorrowPendingRecord(record);
        auto shape = MakeShape(kind);
        Build(*shape, antialias);
        shape.reset();
        view->ClearPendingRecord();
    }

    // Every distortion on in every polygon, with periods short enough for
    // several bands, teeth and waves to cross a small cell.
    static void DistortEveryPolygon(TMirStr& record) {
        for (int p = 0; p < TMirParams::kPolygons; ++p) {
            record.block.SetScaleOn(p, 1);
            record.block.SetScalePercent(p, 82);
            record.block.SetRippleOn(p, 1);
            record.block.SetRipplePeriod(p, 9);
            record.block.SetSawOn(p, 1);
            record.block.SetSawWidth(p, 5);
            record.block.SetSawAngle(p, -44);
            record.block.SetWaveOn(p, 1);
            record.block.SetWavePeriod(p, -13);
        }
    }

    std::vector<float> CopyCoords() {
        MappingTables& t = Tables();
        return std::vector<float>(t.Coords(), t.Coords() + t.PixelCount() * MappingTables::kCoordValues);
    }
    std::vector<std::int16_t> CopyPairs() {
        MappingTables& t = Tables();
        std::vector<std::int16_t> pairs;
        for (const std::int16_t* sub : {t.SubA(), t.SubB()})
            if (sub) pairs.insert(pairs.end(), sub, sub + t.PixelCount() * MappingTables::kSubValues);
        return pairs;
    }
};

// ---------------------------------------------------------------------------
// The rectangle

TEST_F(MirrorMapping, TheLeftHalfShowsOnTheRight) {
    PendingMirror('R', 101, 0, 0, 400, 300, true);
    auto shape = MakeShape('R');
    shape->LoadPattern();
    Build(*shape, 0);
    ASSERT_EQ(Tables().Width(), 400);
    ExpectEntry(250, 100, 150.0f, 100.0f);
    ExpectEntry(199, 100, 199.0f, 100.0f);
    // On the mirror line itself no polygon holds the point.
    ExpectEntry(200, 100, 200.0f, 100.0f);
    ExpectEntry(399, 299, 1.0f, 299.0f);
}

TEST_F(MirrorMapping, ScalingStretchesTheFirstReflection) {
    TMirStr* record = PendingMirror('R', 101, 0, 0, 400, 300, true);
    record->block.SetScaleOn(0, 1);
    record->block.SetScalePercent(0, 77);
    auto shape = MakeShape('R');
    shape->LoadPattern();
    Build(*shape, 0);
    ExpectEntry(250, 100, 200.0f - 50.0f * 100.0f / 77.0f, 100.0f, 2e-3f);
    // The left half is no mirror and stays as it is.
    ExpectEntry(150, 100, 150.0f, 100.0f);
}

TEST_F(MirrorMapping, SamplesLeftOfAndAboveTheCellAreFoldedToo) {
    PendingMirror('R', 102, 0, 0, 400, 300, true);
    auto shape = MakeShape('R');
    shape->LoadPattern();
    Build(*shape, 2);
    ExpectEntry(0, 0, 400.0f, 0.0f);
    // Sample 1 lies a third of a pixel up and left, further into the mirror.
    EXPECT_EQ(Pair(0, 0, 1), (std::pair<int, int>{33, -33}));
    EXPECT_EQ(Pair(0, 0, 2), (std::pair<int, int>{-33, -33}));
    EXPECT_EQ(Pair(0, 0, 6), (std::pair<int, int>{33, 0}));
}

TEST_F(MirrorMapping, AClippedReflectionLeavingTheBoxTakesTheNeighbourTowardTheCentre) {
    TMirStr* record = PendingMirror('R', 990, 0, 0, 40, 30, true);
    PutPolygon(*record, 0, {{0.125f, 0.0f}, {0.125f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}});
    record->block.SetClipFlag(0, 1);
    auto shape = MakeShape('R');
    Build(*shape, 0);
    // The centre pixel (19, 14) falls back to itself; pixels of the
    // polygon beyond it take the finished neighbour's entry, which leads
    // back to the centre.
    ExpectEntry(19, 14, 19.0f, 14.0f);
    ExpectEntry(30, 14, 19.0f, 14.0f);
    ExpectEntry(39, 29, 19.0f, 14.0f);
    // Close to the mirror line the reflection stays inside.
    ExpectEntry(6, 14, 2.5f, 14.0f);
    ExpectEntry(2, 14, 2.0f, 14.0f);
}

TEST_F(MirrorMapping, FacingMirrorsEndInTheNeighboursEntry) {
    TMirStr* record = PendingMirror('R', 990, 0, 0, 40, 30, true);
    // The left half reflected across x = 20, and everything right of
    // x = 16 reflected across that line: a point never leaves the two.
    PutPolygon(*record, 0, {{0.5f, 0.0f}, {0.5f, 1.0f}, {0.0f, 1.0f}, {0.0f, 0.0f}});
    PutPolygon(*record, 1, {{0.4f, 1.0f}, {0.4f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}});
    auto shape = MakeShape('R');
    Build(*shape, 0);
    const TMirMapping mapping(&shape->Lines(0), record->polygonCount, 40, 30);
    const TMirMapping::Result trace = mapping.Map({19.0f, 14.0f});
    EXPECT_TRUE(trace.fallBack);
    EXPECT_EQ(trace.reflections, TMirMapping::kMaxReflections);
    for (const auto& [x, y] : {std::pair{19, 14}, std::pair{20, 14}, std::pair{5, 3}, std::pair{39, 29}})
        ExpectEntry(x, y, 19.0f, 14.0f);
}

// ---------------------------------------------------------------------------
// The diamond and the right triangle

TEST_F(MirrorMapping, PixelsOutsideTheDiamondKeepTheirPlaceUnlessSplit) {
    PendingMirror('D', 110, 0, 0, 100, 100, false);
    auto shape = MakeShape('D');
    Build(*shape, 0);
    ExpectEntry(5, 5, 5.0f, 5.0f);
    ExpectEntry(10, 90, 10.0f, 90.0f);

    PendingMirror('D', 110, 0, 0, 100, 100, true);
    shape = MakeShape('D');
    Build(*shape, 0);
    ExpectEntry(5, 5, 45.0f, 45.0f);
    ExpectEntry(10, 90, 41.0f, 60.0f);
    ExpectEntry(50, 50, 50.0f, 50.0f);
    EXPECT_EQ(view->scene->latticeLetter, 'd');
}

TEST_F(MirrorMapping, RightTrianglePixelsBeyondTheDiagonalStartFromTheirMirrorImage) {
    // Custom codes 992 and 994 are the orientations 1 and 3.
    PendingMirror('T', 992, 0, 0, 100, 100, true);
    auto shape = MakeShape('T');
    Build(*shape, 0);
    ExpectEntry(20, 20, 21.0f, 20.0f);
    EXPECT_EQ(view->scene->latticeLetter, 'w');

    TMirStr* record = PendingMirror('T', 994, 0, 0, 100, 100, true);
    shape = MakeShape('T');
    Build(*shape, 0);
    ExpectEntry(20, 20, 20.0f, 20.0f);
    EXPECT_EQ(view->scene->latticeLetter, 'u');
    // The framing polygon beyond the hypotenuse joined the record.
    EXPECT_EQ(record->polygonCount, 1);
    EXPECT_EQ(record->polygons[0].Style(), 0);
}

TEST_F(MirrorMapping, ARightTriangleWithTenPolygonsGetsNoFramingPolygon) {
    TMirStr* record = PendingMirror('T', 991, 0, 0, 40, 40, true);
    for (int p = 0; p < 10; ++p)
        PutPolygon(*record, p, {{0.0f, 0.1f}, {0.1f, 0.0f}, {0.0f, 0.0f}});
    auto shape = MakeShape('T');
    Build(*shape, 0);
    EXPECT_EQ(record->polygonCount, 10);
}

TEST_F(MirrorMapping, TheRightTriangleReflectsWhatLeavesItBack) {
    PendingMirror('T', 711, 0, 0, 100, 100, true);
    auto shape = MakeShape('T');
    shape->LoadPattern();
    Build(*shape, 0);
    // Every entry ends inside the triangle (x + y < 100) or on its edge.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const auto [sx, sy] = Entry(x, y);
            ASSERT_LE(sx + sy, 100.5f) << x << "," << y;
        }
}

// ---------------------------------------------------------------------------
// The equilateral triangle

class MirrorEquilateral : public MirrorMapping {
  protected:
    static constexpr float kSide = 100.0f;
    static constexpr float kHeight = 87.0f;
    float c = float(std::cos(double(float(-2.0 * 3.14159265358979323846 / 3.0))));
    float n = float(std::sin(double(float(-2.0 * 3.14159265358979323846 / 3.0))));
};

TEST_F(MirrorEquilateral, SamplesLeftOfTheTriangleStayUnlessSplit) {
    PendingMirror('E', 800, 0, 0, 100, 100, false);
    auto shape = MakeShape('E');
    Build(*shape, 0);
    EXPECT_EQ(Tables().Width(), 100);
    EXPECT_EQ(Tables().Height(), 87);
    ExpectEntry(10, 10, 10.0f, 10.0f);
    EXPECT_EQ(view->scene->latticeLetter, 'e');
}

TEST_F(MirrorEquilateral, SplitSamplesAreFoldedIntoTheTriangle) {
    TMirStr* record = PendingMirror('E', 800, 0, 0, 100, 100, true);
    auto shape = MakeShape('E');
    Build(*shape, 0);
    ASSERT_EQ(Tables().Width(), 150);
    // Left of the left side: reflected across it.
    ExpectEntry(10, 10, 61.68f, 39.84f, 0.01f);
    // Far right, near the top: across the right side.
    {
        const float u = kHeight - 5.0f, w = kSide - 140.0f;
        ExpectEntry(140, 5, kSide - (w * c - u * n), kHeight + w * n + u * c, 0.01f);
    }
    // Far right, near the base: the next triangle turned about the corner.
    {
        const float px = 140.0f - 150.0f, py = 80.0f;
        ExpectEntry(140, 80, px * c - py * n, kHeight + px * n + py * c, 0.01f);
    }
    // Three framing polygons joined the record.
    EXPECT_EQ(record->polygonCount, 3);
}

TEST_F(MirrorEquilateral, FramingPolygonsJoinOnlyWhileThereIsRoom) {
    for (const int own : {5, 8}) {
        SCOPED_TRACE(own);
        TMirStr* record = PendingMirror('E', 996, 0, 0, 60, 60, true);
        for (int p = 0; p < own; ++p)
            PutPolygon(*record, p, {{0.4f, 0.5f}, {0.6f, 0.5f}, {0.5f, 0.3f}});
        auto shape = MakeShape('E');
        Build(*shape, 0);
        EXPECT_EQ(record->polygonCount, 8);
    }
}

TEST_F(MirrorEquilateral, AReflectionBelowTheBaseComesBack) {
    TMirStr* record = PendingMirror('E', 996, 0, 0, 100, 100, false);
    const float line = 80.0f / kHeight;
    PutPolygon(*record, 0, {{0.0f, line}, {1.0f, line}, {1.0f, 0.0f}, {0.0f, 0.0f}});
    auto shape = MakeShape('E');
    Build(*shape, 0);
    // (50, 70) reflects to (50, 90) below the base, then back to (50, 84).
    ExpectEntry(50, 70, 50.0f, 84.0f, 0.01f);
}

// ---------------------------------------------------------------------------
// Properties of every pattern code

struct Kind {
    char kind;
    std::span<const TMirPattern> rows;
};

const Kind kKinds[] = {
    {'R', MirRctPatterns}, {'D', MirDimPatterns}, {'T', MirTriPatterns}, {'E', MirEqTriPatterns}};

std::vector<int> CodesOf(std::span<const TMirPattern> rows) {
    std::vector<int> codes;
    for (const TMirPattern& row : rows)
        if (codes.empty() || codes.back() != row.code) codes.push_back(row.code);
    return codes;
}

// The nine sample offsets of the highest antialias level.
constexpr float kThird = 1.0f / 3.0f;
constexpr float kOffX[9] = {0, -kThird, kThird, -kThird, kThird, 0, -kThird, kThird, 0};
constexpr float kOffY[9] = {0, -kThird, -kThird, kThird, kThird, -kThird, 0, 0, kThird};

// The four kinds' cells for one pattern; Of gives the one of its kind.
struct KindCells {
    KindCells(int side, int height, int tableWidth, int orientation, bool split)
        : diamond(side, split), triangle(side, orientation, split),
          equilateral(side, height, tableWidth, split) {}
    const TMirMapping::Cell& Of(char kind) const {
        if (kind == 'R') return rectangle;
        if (kind == 'D') return diamond;
        if (kind == 'T') return triangle;
        return equilateral;
    }
    const TMirRct::Cell rectangle;
    const TMirDim::Cell diamond;
    const TMirTri::Cell triangle;
    const TMirEqTri::Cell equilateral;
};

// The mapping of a built mirror's first polygon and the cell of its kind,
// sized as the build sized them.
struct BuiltMirror {
    BuiltMirror(const TMirObj& shape, const TMirStr& record, char kind, const MappingTables& built, bool split)
        : side(record.block.Width()), height(kind == 'E' ? built.Height() : record.block.Height()),
          mapping(&shape.Lines(0), record.polygonCount, side, height),
          cells(side, height, built.Width(), record.orientation, split), cell(cells.Of(kind)) {}
    const int side, height;
    const TMirMapping mapping;
    const KindCells cells;
    const TMirMapping::Cell& cell;
};

TEST_F(MirrorMapping, WithoutPolygonsEveryPixelSamplesItself) {
    const std::pair<char, bool> cases[] = {
        {'R', true}, {'R', false}, {'D', false}, {'T', false}, {'E', false}};
    for (const auto& [kind, split] : cases) {
        SCOPED_TRACE(testing::Message() << kind << split);
        // Codes without rows: no pattern polygons (the triangles add their
        // framing polygons outside themselves).
        PendingMirror(kind, kind == 'T' ? 990 : 105, 0, 0, 31, 23, split);
        auto shape = MakeShape(kind);
        shape->LoadPattern();
        Build(*shape, 2);
        MappingTables& t = Tables();
        for (int y = 0; y < t.Height(); ++y)
            for (int x = 0; x < t.Width(); ++x) {
                const auto [sx, sy] = Entry(x, y);
                ASSERT_EQ(sx, float(x));
                ASSERT_EQ(sy, float(y));
                for (int k = 1; k <= 8; ++k) {
                    const auto [dx, dy] = Pair(x, y, k);
                    ASSERT_TRUE(dx == 0 || dx == 33 || dx == -33) << x << "," << y << " " << k;
                    ASSERT_TRUE(dy == 0 || dy == 33 || dy == -33) << x << "," << y << " " << k;
                }
            }
    }
}

TEST_F(MirrorMapping, EveryCodeBuildsTheSameTablesTwice) {
    for (const Kind& k : kKinds) {
        for (const int code : CodesOf(k.rows)) {
            SCOPED_TRACE(code);
            TMirStr* record = PendingMirror(k.kind, std::int16_t(code), 0, 0, 23, 17, true);
            record->block.SetRippleOn(0, 1);
            record->block.SetWaveOn(1, 1);
            auto shape = MakeShape(k.kind);
            shape->LoadPattern();
            Build(*shape, 2);
            shape.reset();
            view->ClearPendingRecord();
            const std::vector<float> coords = CopyCoords();
            const std::vector<std::int16_t> pairs = CopyPairs();
            ASSERT_FALSE(coords.empty());
            for (float v : coords)
                ASSERT_TRUE(std::isfinite(v));
            Rebuild(k.kind, record, 2);
            EXPECT_EQ(std::memcmp(coords.data(), Tables().Coords(), coords.size() * sizeof(float)), 0);
            EXPECT_EQ(CopyPairs(), pairs);
        }
    }
}

TEST_F(MirrorMapping, EveryChainEndsWithinTwentyTwoReflections) {
    for (const Kind& k : kKinds) {
        for (const int code : CodesOf(k.rows)) {
            SCOPED_TRACE(code);
            TMirStr* record = PendingMirror(k.kind, std::int16_t(code), 0, 0, 30, 30, true);
            auto shape = MakeShape(k.kind);
            shape->LoadPattern();
            Build(*shape, 0);
            MappingTables& t = Tables();
            const BuiltMirror m(*shape, *record, k.kind, t, true);
            const TMirMapping& mapping = m.mapping;
            const TMirMapping::Cell& cell = m.cell;
            for (int y = 0; y < t.Height(); ++y)
                for (int x = 0; x < t.Width(); ++x) {
                    TMirMapping::Point start;
                    if (cell.Start(x, y, 0.0f, 0.0f, start) == TMirMapping::StartKind::Fixed) continue;
                    const TMirMapping::Result r = mapping.Map(start);
                    ASSERT_LE(r.reflections, TMirMapping::kMaxReflections);
                    if (!r.fallBack) {
                        ExpectEntry(x, y, r.point.x, r.point.y, 0.0f);
                    }
                }
        }
    }
}

// Filling over row bands gives the one loop's tables, neighbour fall-backs
// included (those are finished from the centre outward after the bands).
TEST_F(MirrorMapping, BandsFillTheTablesOfTheOneLoop) {
    for (const Kind& k : kKinds) {
        for (const int code : CodesOf(k.rows)) {
            SCOPED_TRACE(code);
            TMirStr* record = PendingMirror(k.kind, std::int16_t(code), 0, 0, 41, 37, true);
            record->block.SetRippleOn(0, 1);
            auto shape = MakeShape(k.kind);
            shape->LoadPattern();
            Build(*shape, 0);
            const MappingTables& built = Tables();
            const BuiltMirror m(*shape, *record, k.kind, built, true);
            const TMirMapping& mapping = m.mapping;
            const TMirMapping::Cell& cell = m.cell;
            MappingTables results[4];
            const int bandCounts[4] = {1, 0, 4, 37};
            for (int i = 0; i < 4; ++i) {
                ASSERT_TRUE(results[i].Allocate(built.Width(), built.Height(), 2));
                mapping.Fill(results[i], kOffX, kOffY, 9, cell, bandCounts[i]);
            }
            const std::size_t n = std::size_t(results[0].PixelCount());
            for (int i = 1; i < 4; ++i) {
                EXPECT_EQ(std::memcmp(results[0].Coords(), results[i].Coords(), 2 * n * sizeof(float)), 0)
                    << bandCounts[i];
                EXPECT_EQ(std::memcmp(results[0].SubA(), results[i].SubA(), 8 * n * 2), 0) << bandCounts[i];
                EXPECT_EQ(std::memcmp(results[0].SubB(), results[i].SubB(), 8 * n * 2), 0) << bandCounts[i];
            }
            shape.reset();
            view->ClearPendingRecord();
        }
    }
}

// The chains run over lanes, plain or distorted; the tables must be those of
// the chains run one by one, for every code, split or not, at every sample
// count.
TEST_F(MirrorMapping, LanesFillTheTablesOfTheOneByOneChains) {
    for (const Kind& k : kKinds) {
        for (const int code : CodesOf(k.rows)) {
            for (const bool split : {true, false}) {
                for (const bool distorted : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << code << (split ? " split" : "") << (distorted ? " distorted" : ""));
                    TMirStr* record = PendingMirror(k.kind, std::int16_t(code), 0, 0, 53, 39, split);
                    if (distorted) DistortEveryPolygon(*record);
                    auto shape = MakeShape(k.kind);
                    shape->LoadPattern();
                    Build(*shape, 0);
                    const MappingTables& built = Tables();
                    const BuiltMirror m(*shape, *record, k.kind, built, split);
                    const TMirMapping& mapping = m.mapping;
                    ASSERT_EQ(mapping.AnyDistorted(), distorted);
                    const TMirMapping::Cell& cell = m.cell;
                    for (const int samples : {1, 5, 9}) {
                        MappingTables lanes, oneByOne;
                        const int subTables = samples == 9 ? 2 : (samples == 5 ? 1 : 0);
                        ASSERT_TRUE(lanes.Allocate(built.Width(), built.Height(), subTables));
                        ASSERT_TRUE(oneByOne.Allocate(built.Width(), built.Height(), subTables));
                        mapping.Fill(lanes, kOffX, kOffY, samples, cell, 0, TMirMapping::Way::Lanes);
                        mapping.Fill(oneByOne, kOffX, kOffY, samples, cell, 0, TMirMapping::Way::OneByOne);
                        const std::size_t n = std::size_t(lanes.PixelCount());
                        EXPECT_EQ(std::memcmp(lanes.Coords(), oneByOne.Coords(), 2 * n * sizeof(float)), 0)
                            << samples;
                        if (subTables >= 1) {
                            EXPECT_EQ(std::memcmp(lanes.SubA(), oneByOne.SubA(), 8 * n * 2), 0);
                        }
                        if (subTables >= 2) {
                            EXPECT_EQ(std::memcmp(lanes.SubB(), oneByOne.SubB(), 8 * n * 2), 0);
                        }
                    }
                    shape.reset();
                    view->ClearPendingRecord();
                }
            }
        }
    }
}

// Each build of the lanes against Map itself, plain and distorted, from
// starts anywhere: inside and far outside the cell, on the mirror lines and
// at the cell's edges.
TEST_F(MirrorMapping, EveryLaneBuildEndsEachChainAsMapDoes) {
    std::vector<float> xs, ys;
    for (int i = 0; i < 61; ++i)
        for (int j = 0; j < 47; ++j) {
            xs.push_back(float(i) * 1.37f - 20.0f);
            ys.push_back(float(j) * 1.21f - 15.0f);
        }
    for (const float edge : {0.0f, 20.0f, 40.0f, 39.999996f}) {
        xs.push_back(edge);
        ys.push_back(edge);
    }
    const int n = int(xs.size());
    for (const Kind& k : kKinds) {
        for (const int code : CodesOf(k.rows)) {
            for (const bool distorted : {false, true}) {
                SCOPED_TRACE(testing::Message() << code << (distorted ? " distorted" : ""));
                TMirStr* record = PendingMirror(k.kind, std::int16_t(code), 0, 0, 40, 30, true);
                if (distorted) DistortEveryPolygon(*record);
                auto shape = MakeShape(k.kind);
                shape->LoadPattern();
                Build(*shape, 0);
                const int height = k.kind == 'E' ? Tables().Height() : record->block.Height();
                const TMirMapping mapping(&shape->Lines(0), record->polygonCount, 40, height);
                const TMirLanes::Context context{
                    &shape->Lines(0), record->polygonCount,         40.0f,
                    float(height),    TMirMapping::kMaxReflections, mapping.AnyDistorted()};
                ASSERT_EQ(context.distorted, distorted);
                const struct {
                    void (*map)(const TMirLanes::Context&, const float*, const float*, int, float*, float*,
                                std::uint8_t*);
                    TableRenderer::Isa isa;
                    const char* name;
                } builds[] = {{&TMirLanes::MapSse2, TableRenderer::Isa::Sse2, "SSE2"},
                              {&TMirLanes::MapAvx2, TableRenderer::Isa::Avx2, "AVX2"},
                              {&TMirLanes::MapAvx512, TableRenderer::Isa::Avx512, "AVX-512"}};
                for (const auto& build : builds) {
                    if (!IsaChoice::Supported(build.isa)) continue;
                    SCOPED_TRACE(build.name);
                    const auto map = build.map;
                    std::vector<float> outX(xs.size()), outY(xs.size());
                    std::vector<std::uint8_t> lost(xs.size());
                    map(context, xs.data(), ys.data(), n, outX.data(), outY.data(), lost.data());
                    for (int i = 0; i < n; ++i) {
                        const TMirMapping::Result one = mapping.Map({xs[std::size_t(i)], ys[std::size_t(i)]});
                        ASSERT_EQ(lost[std::size_t(i)] != 0, one.fallBack) << "start " << i;
                        if (one.fallBack) continue;
                        ASSERT_EQ(std::memcmp(&outX[std::size_t(i)], &one.point.x, sizeof(float)), 0)
                            << "start " << i;
                        ASSERT_EQ(std::memcmp(&outY[std::size_t(i)], &one.point.y, sizeof(float)), 0)
                            << "start " << i;
                    }
                }
                shape.reset();
                view->ClearPendingRecord();
            }
        }
    }
}

// The distortions' own sine keeps within two units in the last place of the
// library's over the arguments a ripple or wave makes; near its zeros, where
// the value is far below the argument's own precision, within a few parts in
// 10^30 of the argument. Beyond its reduction, and for what is no number, it
// is the library's.
TEST(MirrorSine, FollowsTheLibraryToTheLastBits) {
    using Sine = MirrorDistortionOf<MirrorScalarOps>;
    std::vector<double> xs;
    for (int i = -20000; i <= 20000; ++i)
        xs.push_back(double(i) * 0.0137);
    for (int k = -2000; k <= 2000; ++k)
        for (const double near : {-1e-9, 0.0, 1e-9})
            xs.push_back(double(k) * 1.5707963267948966 + near);
    for (const double x : {1e5 + 0.3, 9.4e5, -9.4e5, 1e-300, -0.0})
        xs.push_back(x);
    for (const double x : xs) {
        const double want = std::sin(x);
        const double got = Sine::Sin(x);
        const double ulp = std::nextafter(std::fabs(want), 2.0) - std::fabs(want);
        ASSERT_LE(std::fabs(got - want), 2.0 * ulp + 1e-30 * std::fabs(x)) << x;
    }
    const double inf = std::numeric_limits<double>::infinity();
    for (const double x : {1e7, -3e12, 1e300, inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
        const double want = std::sin(x), got = Sine::Sin(x);
        EXPECT_TRUE(std::memcmp(&want, &got, sizeof want) == 0 || (std::isnan(want) && std::isnan(got))) << x;
    }
}

TEST_F(MirrorMapping, ClippedPatternsStayInsideTheBox) {
    for (const int code : {511, 512, 513, 514}) {
        SCOPED_TRACE(code);
        PendingMirror('R', std::int16_t(code), 0, 0, 33, 24, true);
        auto shape = MakeShape('R');
        shape->LoadPattern();
        Build(*shape, 2);
        MappingTables& t = Tables();
        for (int y = 0; y < t.Height(); ++y)
            for (int x = 0; x < t.Width(); ++x) {
                const auto [sx, sy] = Entry(x, y);
                ASSERT_TRUE(sx >= 0.0f && sx < 33.0f && sy >= 0.0f && sy < 24.0f) << x << "," << y;
                for (int k = 1; k <= 8; ++k) {
                    const auto [dx, dy] = Pair(x, y, k);
                    const float px = sx + dx / 100.0f, py = sy + dy / 100.0f;
                    ASSERT_TRUE(px > -0.34f && px < 33.0f && py > -0.34f && py < 24.0f) << x << "," << y;
                }
            }
    }
}

// ---------------------------------------------------------------------------
// Stored polygons that could not have been made here

TEST_F(MirrorMapping, UnsoundStoredPolygonsAreDroppedWithTheirEntries) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    TMirStr* record = PendingMirror('R', 990, 0, 0, 40, 30, true);
    PutPolygon(*record, 0, {{0.5f, 0.0f}, {0.5f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}});
    PutPolygon(*record, 1, {{0.1f, 0.1f}, {0.5f, 0.1f}, {0.5f, 0.5f}});
    record->polygons[1].SetPointCount(11); // more points than a polygon holds
    PutPolygon(*record, 2, {{0.1f, 0.1f}, {nan, 0.1f}, {0.5f, 0.5f}});
    PutPolygon(*record, 3, {{0.1f, 0.1f}, {0.5f, 0.1f}, {0.5f, 0.5f}});
    record->polygons[3].SetNormX(3, 0.9f); // not closed
    PutPolygon(*record, 4, {{0.1f, 0.1f}, {inf, 0.1f}, {0.5f, 0.5f}});
    PutPolygon(*record, 5, {{0.1f, 0.1f}, {1e30f, 0.1f}, {0.5f, 0.5f}});
    PutPolygon(*record, 6, {{0.1f, 0.1f}, {0.5f, 0.1f}, {0.5f, 0.5f}});
    record->polygons[6].SetPointCount(-3);
    PutPolygon(*record, 7, {{0.0f, 0.5f}, {1.0f, 0.5f}, {1.0f, 1.0f}, {0.0f, 1.0f}});
    record->block.SetClipFlag(7, 1);
    record->block.SetRippleOn(7, 1);
    record->block.SetRipplePeriod(7, 40);
    auto shape = MakeShape('R');
    Build(*shape, 1);
    ASSERT_EQ(record->polygonCount, 2);
    EXPECT_FLOAT_EQ(record->polygons[1].NormY(0), 0.5f);
    // The kept polygon's clip flag and ripple moved with it.
    EXPECT_EQ(record->block.ClipFlag(1), 1);
    EXPECT_EQ(record->block.RippleOn(1), 1);
    EXPECT_EQ(record->block.RipplePeriod(1), 40);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const auto [sx, sy] = Entry(x, y);
            ASSERT_TRUE(std::isfinite(sx) && std::isfinite(sy));
        }
}

TEST_F(MirrorMapping, DamagedCountsNeverIndexPastThePolygons) {
    TMirStr* record = PendingMirror('R', 990, 0, 0, 40, 30, true);
    PutPolygon(*record, 0, {{0.5f, 0.0f}, {0.5f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}});
    record->polygonCount = 50;
    record->currentPolygon = 77;
    record->polygonOpen = 1;
    auto shape = MakeShape('R');
    shape->ClosePolygon();
    shape->AddVertex(3, 3);
    Build(*shape, 0);
    EXPECT_EQ(record->polygonCount, 1);
    EXPECT_EQ(record->polygonOpen, 0);
    ExpectEntry(30, 10, 10.0f, 10.0f);

    // An open polygon whose point count runs past the entries is dropped.
    record = PendingMirror('D', 999, 0, 0, 40, 40, true);
    PutPolygon(*record, 0, {{0.5f, 0.0f}, {0.5f, 1.0f}, {1.0f, 1.0f}});
    record->polygons[0].SetPointCount(30);
    record->polygonOpen = 1;
    record->currentPolygon = 0;
    shape = MakeShape('D');
    shape->ClosePolygon();
    EXPECT_EQ(record->polygonCount, 0);
    Build(*shape, 0);
    EXPECT_TRUE(Tables().HasCoords());
}

} // namespace
