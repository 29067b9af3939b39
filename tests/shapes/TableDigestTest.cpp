// The tables every mirror pattern and kaleidoscope code builds, held to
// digests taken from the straightforward one-loop builds: any change to the
// fills (bands, reordered loops, hoisted work) must leave every coordinate
// and sub-sample pair as it was. The funnel and 3D-mirror codes, and the
// mirrors with drawn distortions, are started and built through the
// controller as the show does, from the settings' antialias levels.
#include "MirrorTestEnv.h"

#include "data/TCfgRec.h"
#include "engine/TEffCatalogue.h"
#include "engine/TFunStr.h"
#include "engine/TM3DStr.h"
#include "platform/Random.h"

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

#include <array>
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
    // The state starts at the FNV offset basis and runs on through all the add calls below, so
    // their order is part of the digest. Moving one changes every stored value even when the
    // tables are the same.
    std::uint64_t h = 14695981039346656037ull;
    const auto add = [&h](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            // The byte goes in before the multiply, as the 1a variant has it; the unsigned product
            // wraps on overflow, which the hash relies on.
            h ^= bytes[i];
            h *= 1099511628211ull;
        }
    };
    const std::size_t pixels = std::size_t(t.PixelCount());
    // The sides are hashed first: 61 x 44 and 44 x 61 both hold 2684 pixels, and without this
    // equal bytes in either shape would give one digest.
    const int dims[2] = {t.Width(), t.Height()};
    add(dims, sizeof dims);
    // Floats are hashed as raw bytes, so there is no tolerance: a last-bit difference, or 0.0
    // turned into -0.0, counts as a change.
    add(t.Coords(), 2 * pixels * sizeof(float));
    // A null sub-sample table adds nothing, so a table set that gains or loses one also gets
    // another digest.
    if (t.SubA()) add(t.SubA(), 8 * pixels * sizeof(std::int16_t));
    if (t.SubB()) add(t.SubB(), 8 * pixels * sizeof(std::int16_t));
    return h;
}

// Set QSS_PRINT_DIGESTS to list the digests the current code builds.
bool Printing() {
    // Only the variable's presence counts: set to 0 or to nothing it still turns printing on. A
    // printing run compares no digests, so its passing says nothing about the tables.
    return std::getenv("QSS_PRINT_DIGESTS") != nullptr;
}

// Ties the letter that PendingMirror and MakeShape take to the rows of that kind. The span owns
// nothing, so the rows must outlive it.
struct MirrorTable {
    char kind;
    std::span<const TMirPattern> rows;
};

std::vector<int> CodesOf(std::span<const TMirPattern> rows) {
    std::vector<int> codes;
    // Only the last code kept is compared, so rows of one code must stand together: 101, 101, 102
    // gives 101, 102, but 101, 102, 101 would list 101 twice.
    for (const TMirPattern& row : rows)
        if (codes.empty() || codes.back() != row.code) codes.push_back(row.code);
    return codes;
}

// Digest of (code, antialias) for every mirror pattern.
const std::map<std::pair<int, int>, std::uint64_t>& MirrorDigests() {
    // Filled on the first call from an include that holds initialiser rows only. A map keeps the
    // first of two rows with equal keys, so a new digest must replace its old row; added below it,
    // it would be ignored.
    static const std::map<std::pair<int, int>, std::uint64_t> digests = {
#include "TableDigestMirror.inc"
    };
    return digests;
}

const std::map<std::pair<int, int>, std::uint64_t>& KaleidoDigests() {
    // The first number of a key is the case's position in the kaleidoscope test, not its code,
    // because codes such as 11 and 60 come up with several split modes.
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
        // The sides are part of the digest, so changing either one calls for new rows for every
        // code of that kind.
        const int height = t.kind == 'R' ? 44 : 47;
        for (const int code : CodesOf(t.rows)) {
            // Level 1 is not built here, so each code needs exactly two rows.
            for (const int antialias : {0, 2}) {
                SCOPED_TRACE(testing::Message() << code << " antialias " << antialias);
                // The record must be pending before the shape loads its pattern, and the pattern
                // loaded before the tables are built.
                PendingMirror(t.kind, std::int16_t(code), 0, 0, width, height, true);
                auto shape = MakeShape(t.kind);
                shape->LoadPattern();
                Build(*shape, antialias);
                ASSERT_TRUE(Tables().HasCoords());
                const std::uint64_t digest = Digest(Tables());
                if (Printing()) {
                    // printf has no escape for braces, so both are printed and the row comes out
                    // as {{code, antialias}, 0x...ull}, ready for the include. The cast fits the
                    // argument to the format where uint64_t is a plain unsigned long.
                    std::printf("{{%d, %d}, 0x%016llxull},\n", code, antialias, (unsigned long long)digest);
                } else {
                    const auto found = MirrorDigests().find({code, antialias});
                    ASSERT_NE(found, MirrorDigests().end());
                    // EXPECT lets the loop go on, so one run names every code whose tables
                    // changed; the ASSERT checks above end the whole test.
                    EXPECT_EQ(digest, found->second);
                }
                // Drops this round's record so that the next build starts from its own.
                view->ClearPendingRecord();
            }
        }
    }
}

TEST_F(TableDigest, EveryKaleidoscopeCodeBuildsItsKnownTables) {
    engine->centreRequests[0] = 0;
    struct Case {
        std::int16_t code;
        // Codes 30, 33 and 50 are given a height of 25; the other cases pass 0.
        int width, height, splitMode;
    };
    // Position is the digest key: the case for code 10 is 0 and the one for 88 is 19. Add new
    // cases at the end, since one put in the middle shifts the keys of all that follow.
    const Case cases[] = {{10, 41, 0, 0},  {11, 41, 0, 1},  {11, 41, 0, 2}, {20, 31, 0, 0}, {21, 31, 0, 1},
                          {30, 31, 25, 0}, {33, 31, 25, 3}, {40, 31, 0, 0}, {44, 31, 0, 1}, {44, 31, 0, 4},
                          {50, 31, 25, 1}, {50, 31, 25, 4}, {60, 31, 0, 1}, {60, 31, 0, 3}, {60, 31, 0, 0},
                          {70, 31, 0, 0},  {70, 31, 0, 3},  {77, 31, 0, 2}, {80, 31, 0, 0}, {88, 31, 0, 0}};
    int index = 0;
    for (const Case& c : cases) {
        for (int antialias = 0; antialias <= 2; ++antialias) {
            SCOPED_TRACE(testing::Message()
                         << c.code << " split " << c.splitMode << " antialias " << antialias);
            // The pointer is only borrowed for this round, and must not be used once the pending
            // record is cleared below. The split is set here so that Layout and Build both find
            // it.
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

// Digest of (code, set-up, antialias) for the codes started through the
// controller.
using StartKey = std::array<int, 3>;
using StartDigests = std::map<StartKey, std::uint64_t>;

const StartDigests& FunnelDigests() {
    static const StartDigests digests = {
#include "TableDigestFunnel.inc"
    };
    return digests;
}

const StartDigests& Mirror3DDigests() {
    static const StartDigests digests = {
#include "TableDigestMirror3D.inc"
    };
    return digests;
}

const StartDigests& RandomMirrorDigests() {
    // These rows share the three-part key, but the mirrors have a single set-up, so the middle
    // number is 0 in the keys looked up.
    static const StartDigests digests = {
#include "TableDigestRandomMirror.inc"
    };
    return digests;
}

// The antialias levels the settings allow (QexOpts bytes 0-4 hold 0 to 2).
constexpr int kAntialiasLevels[] = {0, 1, 2};

// Each round here has the same steps: Prepare fixes the seed and the engine's switches, the
// controller starts and builds the code, and Check holds the view's base tables to the known
// digest.
class StartedDigest : public MirrorEnv {
  protected:
    void SetUp() override {
        MirrorEnv::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so it is asked for
        // here before the engine is used.
        if (HasFatalFailure()) return;
        ctl = std::make_unique<TEffCtl>(engine.get());
        ctl->refresh = 0;
        cfg = std::make_unique<TCfgRec>(engine.get());
        // The engine gets a plain pointer; the fixture keeps the ownership.
        engine->cfgRec = cfg.get();
    }
    void TearDown() override {
        // The order matters: the engine lets go of the record, the base tears down, and only then
        // is the record freed, so the engine never holds a dangling pointer.
        engine->cfgRec = nullptr;
        MirrorEnv::TearDown();
        cfg.reset();
    }
    // A failed ASSERT in here returns from Check alone, so unlike the tests above the calling loop
    // goes on to the next key.
    void Check(const StartDigests& known, const StartKey& key) {
        ASSERT_TRUE(view->BaseTables().HasCoords());
        const std::uint64_t digest = Digest(view->BaseTables());
        if (Printing()) {
            std::printf("{{%d, %d, %d}, 0x%016llxull},\n", key[0], key[1], key[2],
                        (unsigned long long)digest);
            return;
        }
        const auto found = known.find(key);
        ASSERT_NE(found, known.end());
        EXPECT_EQ(digest, found->second);
    }
    // The set-ups a code is started in: 0 and 1 randomised (two seeds), 2
    // from the saved geometry as the show's first effect (centred), 3 fitted
    // to the picture, 4 as a later effect with the funnels' other split.
    static constexpr int kSetUps = 5;
    // Must run before the start, which draws from the seeded generator. For base 1100, set-up 1
    // seeds 1107 and the other four seed 1101.
    void Prepare(int setUp, std::uint32_t seedBase) {
        SeedRandom(setUp == 1 ? seedBase + 7 : seedBase + 1);
        // Every switch is written on every call, the off value too, so nothing is left over from
        // the set-up before.
        engine->fitNewEffects = setUp == 3 ? 1 : 0;
        engine->funSplitMode = setUp == 4 ? 2 : 1;
        for (int i = 0; i < 4; ++i)
            engine->centreRequests[i] = setUp == 2 ? 1 : 0;
    }
    std::unique_ptr<TCfgRec> cfg;
};

TEST_F(StartedDigest, EveryFunnelCodeBuildsItsKnownTables) {
    const std::int16_t codes[] = {1100, 1101, 1110, 1111, 1200, 1202, 1220, 1222,
                                  1300, 1303, 1330, 1333, 1400, 1404, 1500, 1550};
    {
        // Load comes first so that the parameters not set below keep the block's present values
        // when Store writes them back.
        TFunParams saved;
        saved.Load(engine->optBlock->savedFunParams.data());
        saved.SetOrigin(12, 8);
        saved.SetWidth(97);
        saved.SetHeight(61);
        saved.SetBandWidth(13);
        saved.SetWedgeCount(7);
        saved.SetSplitFlag(1);
        saved.Store(engine->optBlock->savedFunParams.data());
    }
    // Taken after Store and copied back before every start, so geometry that one start leaves in
    // the block cannot reach the next.
    const std::vector<std::uint8_t> saved(engine->optBlock->savedFunParams.begin(),
                                          engine->optBlock->savedFunParams.end());
    for (const std::int16_t code : codes) {
        // 16 codes in 5 set-ups at 3 levels need 240 rows.
        for (int setUp = 0; setUp < kSetUps; ++setUp) {
            for (const int antialias : kAntialiasLevels) {
                SCOPED_TRACE(testing::Message() << code << " set-up " << setUp << " antialias " << antialias);
                std::copy(saved.begin(), saved.end(), engine->optBlock->savedFunParams.begin());
                Prepare(setUp, std::uint32_t(code));
                // BuildFunnel takes no level; it comes from this byte. The 3D mirrors use byte 3
                // and the mirrors byte 1.
                engine->optBlock->qexOpts[4] = std::uint8_t(antialias);
                ctl->StartFunnel(code, setUp < 2);
                // Checked before the build, since a code without a shape leaves this null.
                ASSERT_NE(ctl->funShape, nullptr);
                ctl->BuildFunnel();
                Check(FunnelDigests(), {code, setUp, antialias});
            }
        }
    }
}

TEST_F(StartedDigest, Every3DMirrorCodeBuildsItsKnownTables) {
    const std::int16_t codes[] = {2100, 2110, 2200, 2300, 2303, 2404, 2408,
                                  2414, 2418, 2424, 2434, 2438, 2442, 2500};
    {
        TM3DParams saved;
        saved.Load(engine->optBlock->savedM3DParams.data());
        saved.SetOrigin(14, 9);
        saved.SetWidth(91);
        saved.SetHeight(67);
        saved.SetCurvature(0.45f);
        saved.SetTilt(0.3f);
        saved.SetMirrorHeight(12);
        saved.SetWavelength(21);
        saved.SetAmplitude(17);
        saved.SetRippleCentre(40, 60);
        saved.SetSplitFlag(1);
        saved.Store(engine->optBlock->savedM3DParams.data());
    }
    const std::vector<std::uint8_t> saved(engine->optBlock->savedM3DParams.begin(),
                                          engine->optBlock->savedM3DParams.end());
    for (const std::int16_t code : codes) {
        // 14 codes in 5 set-ups at 3 levels need 210 rows.
        for (int setUp = 0; setUp < kSetUps; ++setUp) {
            for (const int antialias : kAntialiasLevels) {
                SCOPED_TRACE(testing::Message() << code << " set-up " << setUp << " antialias " << antialias);
                std::copy(saved.begin(), saved.end(), engine->optBlock->savedM3DParams.begin());
                Prepare(setUp, std::uint32_t(code));
                engine->optBlock->qexOpts[3] = std::uint8_t(antialias);
                ctl->Start3DMirror(code, setUp < 2);
                ASSERT_NE(ctl->m3dShape, nullptr);
                ctl->Build3DMirror();
                Check(Mirror3DDigests(), {code, setUp, antialias});
            }
        }
    }
}

// Randomised mirrors with every distortion kind allowed: the distortions
// drawn, and the tables they give.
TEST_F(StartedDigest, EveryRandomMirrorBuildsItsKnownTables) {
    for (int kind = 0; kind < 4; ++kind)
        cfg->blockB[kBDistortions + kind] = 1;
    cfg->distortionsFlag = 1;
    const TEffCatalogue& catalogue = engine->catalogue;
    int started = 0;
    for (int i = 0; i < catalogue.mainCount; ++i) {
        // Integer division drops the last digit, so groups 20 to 29 would all count as class 2.
        const int group = catalogue.mainGroups[i] / 10;
        if (group != kClassMirrorRect && group != kClassMirrorDiam && group != kClassMirrorRtTri &&
            group != kClassMirrorEqTri)
            continue;
        const std::int16_t code = catalogue.mainCodes[i];
        for (const int antialias : {0, 2}) {
            SCOPED_TRACE(testing::Message() << code << " antialias " << antialias);
            // The seed depends on the code alone (101 gives 3136), so both antialias levels start
            // from the same random sequence.
            SeedRandom(std::uint32_t(code) * 31u + 5u);
            engine->optBlock->qexOpts[1] = std::uint8_t(antialias);
            ctl->StartMirror(code, true);
            ASSERT_NE(ctl->mirShape, nullptr);
            ctl->BuildMirror();
            Check(RandomMirrorDigests(), {code, 0, antialias});
            ++started;
        }
    }
    // Guards against a pass with nothing checked, should the catalogue or the class filter let too
    // little through. Each code counts twice, once for each level, so at least 51 codes are
    // needed.
    EXPECT_GT(started, 100);
}

} // namespace
