// The tables every mirror pattern and kaleidoscope code builds, held to
// digests taken from the straightforward one-loop builds: any change to the
// fills (bands, reordered loops, hoisted work) must leave every coordinate
// and sub-sample pair as it was.
#include "MirrorTestEnv.h"

#include "shapes/kaleido/QuoAltTri.h"
#include "shapes/kaleido/QuoDiam.h"
#include "shapes/kaleido/QuoDiamPie.h"
#include "shapes/kaleido/QuoEquiTri.h"
#include "shapes/kaleido/QuoRect.h"
#include "shapes/kaleido/QuoRtTri.h"
#include "shapes/kaleido/QuoSqrBurst.h"
#include "shapes/kaleido/QuoSqrPie.h"
#include "shapes/kaleido/QuoTriStar12.h"
#include "shapes/kaleido/QuoTriStar8.h"
#include "shapes/mirror/TMirPattern.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

using mirrortest::MirrorEnv;

// FNV-1a over the bytes of every table of the view's base set.
std::uint64_t Digest(const MappingTables& t) {
    std::uint64_t h = 14695981039346656037ull;
    const auto add = [&h](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            h ^= bytes[i];
            h *= 1099511628211ull;
        }
    };
    const std::size_t pixels = std::size_t(t.PixelCount());
    const int dims[2] = {t.Width(), t.Height()};
    add(dims, sizeof dims);
    add(t.Coords(), 2 * pixels * sizeof(float));
    if (t.SubA()) add(t.SubA(), 8 * pixels * sizeof(std::int16_t));
    if (t.SubB()) add(t.SubB(), 8 * pixels * sizeof(std::int16_t));
    return h;
}

// Set QSS_PRINT_DIGESTS to list the digests the current code builds.
bool Printing() {
    return std::getenv("QSS_PRINT_DIGESTS") != nullptr;
}

struct MirrorTable {
    char kind;
    std::span<const TMirPattern> rows;
};

std::vector<int> CodesOf(std::span<const TMirPattern> rows) {
    std::vector<int> codes;
    for (const TMirPattern& row : rows)
        if (codes.empty() || codes.back() != row.code) codes.push_back(row.code);
    return codes;
}

// Digest of (code, antialias) for every mirror pattern.
const std::map<std::pair<int, int>, std::uint64_t>& MirrorDigests() {
    static const std::map<std::pair<int, int>, std::uint64_t> digests = {
#include "TableDigestMirror.inc"
    };
    return digests;
}

const std::map<std::pair<int, int>, std::uint64_t>& KaleidoDigests() {
    static const std::map<std::pair<int, int>, std::uint64_t> digests = {
#include "TableDigestKaleido.inc"
    };
    return digests;
}

class TableDigest : public MirrorEnv {};

TEST_F(TableDigest, EveryMirrorPatternBuildsItsKnownTables) {
    const MirrorTable tables[] = {
        {'R', MirRctPatterns}, {'D', MirDimPatterns}, {'T', MirTriPatterns}, {'E', MirEqTriPatterns}};
    for (const MirrorTable& t : tables) {
        // Odd and even sides, split cells, distortions and clipping all
        // appear across the codes.
        const int width = t.kind == 'R' ? 61 : 47;
        const int height = t.kind == 'R' ? 44 : 47;
        for (const int code : CodesOf(t.rows)) {
            for (const int antialias : {0, 2}) {
                SCOPED_TRACE(testing::Message() << code << " antialias " << antialias);
                PendingMirror(t.kind, std::int16_t(code), 0, 0, width, height, true);
                auto shape = MakeShape(t.kind);
                shape->LoadPattern();
                Build(*shape, antialias);
                ASSERT_TRUE(Tables().HasCoords());
                const std::uint64_t digest = Digest(Tables());
                if (Printing()) {
                    std::printf("{{%d, %d}, 0x%016llxull},\n", code, antialias, (unsigned long long)digest);
                } else {
                    const auto found = MirrorDigests().find({code, antialias});
                    ASSERT_NE(found, MirrorDigests().end());
                    EXPECT_EQ(digest, found->second);
                }
                view->ClearPendingRecord();
            }
        }
    }
}

TEST_F(TableDigest, EveryKaleidoscopeCodeBuildsItsKnownTables) {
    engine->centreRequests[0] = 0;
    struct Case {
        std::int16_t code;
        int width, height, splitMode;
    };
    const Case cases[] = {{10, 41, 0, 0},  {11, 41, 0, 1},  {11, 41, 0, 2}, {20, 31, 0, 0}, {21, 31, 0, 1},
                          {30, 31, 25, 0}, {33, 31, 25, 3}, {40, 31, 0, 0}, {44, 31, 0, 1}, {44, 31, 0, 4},
                          {50, 31, 25, 1}, {50, 31, 25, 4}, {60, 31, 0, 1}, {60, 31, 0, 3}, {60, 31, 0, 0},
                          {70, 31, 0, 0},  {70, 31, 0, 3},  {77, 31, 0, 2}, {80, 31, 0, 0}, {88, 31, 0, 0}};
    int index = 0;
    for (const Case& c : cases) {
        for (int antialias = 0; antialias <= 2; ++antialias) {
            SCOPED_TRACE(testing::Message()
                         << c.code << " split " << c.splitMode << " antialias " << antialias);
            TQuoStr* r = Pending(c.code, c.width, c.height, c.splitMode);
            r->split = 1;
            auto shape = kaleidotest::MakeKaleidoShape(c.code, engine.get(), view);
            shape->Layout();
            shape->Build(view->frame.get(), true, std::uint8_t(antialias));
            ASSERT_TRUE(view->BaseTables().HasCoords());
            const std::uint64_t digest = Digest(view->BaseTables());
            if (Printing()) {
                std::printf("{{%d, %d}, 0x%016llxull},\n", index, antialias, (unsigned long long)digest);
            } else {
                const auto found = KaleidoDigests().find({index, antialias});
                ASSERT_NE(found, KaleidoDigests().end());
                EXPECT_EQ(digest, found->second);
            }
            view->ClearPendingRecord();
        }
        ++index;
    }
}

} // namespace
