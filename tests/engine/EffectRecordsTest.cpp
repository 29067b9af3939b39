// Effect records: construction from a block, copying (Clone, Assign),
// geometry write-back and rescaling, for every family.
#include "engine/TFunStr.h"
#include "engine/TM3DStr.h"
#include "engine/TMirStr.h"
#include "engine/TQuoStr.h"
#include "engine/TTileStr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Position minus offset is (460, 330), deliberately not the origin (400, 300), so a test can tell
// which of the two a constructor read.
TQuoParams QuoBlock() {
    TQuoParams b;
    b.SetOrigin(400, 300);
    b.SetWidth(400);
    b.SetHeight(350);
    b.SetPosition(500, 320);
    b.SetOffset(40, -10);
    b.SetFitFlag(1);
    b.SetSplitFlag(1);
    return b;
}

// Here position minus offset equals the origin (110 - 10 = 100, 60 - 10 = 50), unlike in QuoBlock.
TMirParams MirBlock() {
    TMirParams b;
    b.SetOrigin(100, 50);
    b.SetWidth(400);
    b.SetHeight(350);
    b.SetPosition(110, 60);
    b.SetOffset(10, 10);
    return b;
}

// Mirror height 40 and wavelength 24 are the inputs that ScaleFamilyExtras halves to 20 and 12, so
// changing them means changing those results.
TM3DParams M3DBlock() {
    TM3DParams b;
    b.SetOrigin(10, 20);
    b.SetWidth(300);
    b.SetHeight(200);
    b.SetMirrorHeight(40);
    b.SetWavelength(24);
    return b;
}

TFunParams FunBlock() {
    TFunParams b;
    b.SetOrigin(0, 0);
    b.SetWidth(400);
    b.SetHeight(350);
    b.SetBandWidth(50);
    return b;
}

// Step i carries X = i, so a test can recognise a step by its index after a copy. One step object
// is refilled for each call, which works only because AddStep stores its own copy.
std::unique_ptr<TTileStr> TileWithSteps(int steps) {
    auto tile = std::make_unique<TTileStr>();
    TTileStep step;
    for (int i = 0; i < steps; ++i) {
        step.SetInt16(TTileStep::kPositionX, i);
        // EXPECT, not ASSERT: a fatal gtest assertion returns void and does not compile in a
        // function that returns a value.
        EXPECT_TRUE(tile->AddStep(step));
    }
    return tile;
}

// One record of every family, made as a family driver would.
std::unique_ptr<TEffStr> MakeFamily(int family) {
    // The last constructor argument is false in all four cases, so geometry starts from the
    // block's origin. An id without a case of its own becomes a funnel, so a family added to the
    // suite below needs a case here too.
    switch (family) {
    case kFamilyKaleidoscope:
        return std::make_unique<TQuoStr>(QuoBlock(), 11, 1, false);
    case kFamilyMirror:
        return std::make_unique<TMirStr>(MirBlock(), 'R', 101, false);
    case kFamily3DMirror:
        return std::make_unique<TM3DStr>(M3DBlock(), 2100, false);
    default:
        return std::make_unique<TFunStr>(FunBlock(), 1101, 1, false);
    }
}

// The parameter is the family id, handed to MakeFamily; each TEST_P on this class runs once for
// each id in the INSTANTIATE list.
class EveryFamily : public ::testing::TestWithParam<int> {};

TEST_P(EveryFamily, NewRecordHasTheInitialHeader) {
    auto r = MakeFamily(GetParam());
    EXPECT_EQ(r->family, GetParam());
    EXPECT_EQ(r->colorPhase, 1);
    EXPECT_EQ(r->split, 1);
    EXPECT_EQ(r->centred, 1);
    EXPECT_EQ(r->reflect, 1);
    EXPECT_EQ(r->built, 0);
    EXPECT_EQ(r->laidOut, 0);
    EXPECT_EQ(r->stored, 0);
    EXPECT_EQ(r->zoom, 0.0f);
    EXPECT_EQ(r->tileRecord, nullptr);
}

// Live and start geometry are given different values so that the clones show which one they kept.
// A shallow clone copies live into start (70 replaces -1); a deep clone of a record with tiles
// keeps the stored start.
TEST_P(EveryFamily, ShallowCloneDropsTheTileRecordAndRestartsItsGeometry) {
    auto r = MakeFamily(GetParam());
    r->positionX = 70;
    r->positionY = 80;
    r->offsetX = 5;
    r->offsetY = 6;
    r->startPositionX = -1;
    r->startOffsetY = -2;
    r->rotation = 33;
    r->tileRecord = TileWithSteps(3);

    auto shallow = r->Clone(false);
    ASSERT_NE(shallow, nullptr);
    EXPECT_EQ(shallow->family, r->family);
    EXPECT_EQ(shallow->type, r->type);
    EXPECT_EQ(shallow->rotation, 33);
    EXPECT_EQ(shallow->tileRecord, nullptr);
    EXPECT_EQ(shallow->startPositionX, 70);
    EXPECT_EQ(shallow->startPositionY, 80);
    EXPECT_EQ(shallow->startOffsetX, 5);
    EXPECT_EQ(shallow->startOffsetY, 6);

    // The start values -1 and -2 survive here because the clone is deep and a tile record exists;
    // both conditions are needed, as the next test shows.
    auto deep = r->Clone(true);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->startPositionX, -1);
    EXPECT_EQ(deep->startOffsetY, -2);
    ASSERT_NE(deep->tileRecord, nullptr);
    // Distinct pointers prove that the clone owns its tile record, so changing or freeing one
    // leaves the other intact.
    EXPECT_NE(deep->tileRecord.get(), r->tileRecord.get());
    EXPECT_EQ(deep->tileRecord->StepCount(), 3);
    EXPECT_EQ(deep->tileRecord->Step(2)->Int16(TTileStep::kPositionX), 2);
}

// Asking for a deep clone is not enough to keep the start geometry: with no tile record the start
// is taken from the live position, 9, and the stored 1 is lost.
TEST_P(EveryFamily, DeepCloneWithoutTileRecordRestartsTheGeometryToo) {
    auto r = MakeFamily(GetParam());
    r->positionX = 9;
    r->startPositionX = 1;
    auto deep = r->Clone(true);
    EXPECT_EQ(deep->startPositionX, 9);
}

TEST_P(EveryFamily, AssignFromAnotherFamilyChangesNothing) {
    auto r = MakeFamily(GetParam());
    r->rotation = 12;
    r->tileRecord = TileWithSteps(1);
    // Picks the funnel as the foreign family, except when the funnel itself is under test, so the
    // two families differ in each run.
    const int other = GetParam() == kFamilyFunnel ? kFamilyKaleidoscope : kFamilyFunnel;
    auto foreign = MakeFamily(other);
    foreign->rotation = 99;
    foreign->positionX = 1234;

    // An independent snapshot taken before Assign; comparing with r itself afterwards would prove
    // nothing.
    auto before = r->Clone(true);
    r->Assign(*foreign);
    EXPECT_EQ(r->family, GetParam());
    EXPECT_EQ(r->rotation, 12);
    EXPECT_EQ(r->positionX, before->positionX);
    ASSERT_NE(r->tileRecord, nullptr);
    EXPECT_EQ(r->tileRecord->StepCount(), 1);
}

// Unlike a shallow Clone, Assign carries the start geometry over as it is: 55 arrives although the
// live position is 77.
TEST_P(EveryFamily, AssignFromTheSameFamilyCopiesHeaderStartGeometryAndTile) {
    auto r = MakeFamily(GetParam());
    r->tileRecord = TileWithSteps(1);
    auto src = MakeFamily(GetParam());
    src->positionX = 77;
    src->startPositionX = 55;
    src->colorPhase = 9;
    src->type = 42;
    // Four steps against the target's one: a count of 4 shows that the old tile record was
    // replaced, where appending would give 5.
    src->tileRecord = TileWithSteps(4);

    r->Assign(*src);
    EXPECT_EQ(r->positionX, 77);
    EXPECT_EQ(r->startPositionX, 55);
    EXPECT_EQ(r->colorPhase, 9);
    EXPECT_EQ(r->type, 42);
    ASSERT_NE(r->tileRecord, nullptr);
    EXPECT_NE(r->tileRecord.get(), src->tileRecord.get());
    EXPECT_EQ(r->tileRecord->StepCount(), 4);

    // A source without tiles must clear the target's tile record, or the target would keep steps
    // that belong to its earlier contents.
    src->tileRecord.reset();
    r->Assign(*src);
    EXPECT_EQ(r->tileRecord, nullptr);
}

// The first argument of Scale decides whether positions move. With true, X would become 101 * 2 +
// 10 = 212; with false the factors still reach the block's sizes, as ScaleFamilyExtras checks.
TEST_P(EveryFamily, ScaleWithoutMoveKeepsEveryPosition) {
    auto r = MakeFamily(GetParam());
    r->positionX = 101;
    r->positionY = -7;
    r->offsetX = 3;
    r->originX = 98;
    r->Scale(false, 2.0f, 0.5f, 0, 0, 10, 10);
    EXPECT_EQ(r->positionX, 101);
    EXPECT_EQ(r->positionY, -7);
    EXPECT_EQ(r->offsetX, 3);
    EXPECT_EQ(r->originX, 98);
}

// The values agree with each other (321 - 21 = 300, -12 - 8 = -20), so the expected origin is the
// same whether the block stores it or derives it from position and offset.
TEST_P(EveryFamily, RememberStartWritesTheLiveGeometryIntoTheBlock) {
    auto r = MakeFamily(GetParam());
    r->positionX = 321;
    r->positionY = -12;
    r->offsetX = 21;
    r->offsetY = 8;
    r->originX = 300;
    r->originY = -20;
    r->quarterTurns = 3;
    r->RememberStart();

    // A generic lambda, so one list of checks serves the four different block types.
    auto check = [](const auto& block) {
        EXPECT_EQ(block.PositionX(), 321);
        EXPECT_EQ(block.PositionY(), -12);
        EXPECT_EQ(block.OffsetX(), 21);
        EXPECT_EQ(block.OffsetY(), 8);
        EXPECT_EQ(block.OriginX(), 300);
        EXPECT_EQ(block.OriginY(), -20);
        EXPECT_EQ(block.QuarterTurns(), 3);
    };
    // The casts choose the block to check. A record matching none of them would pass this test
    // without a single check, so a new family needs its own line.
    if (auto* q = dynamic_cast<TQuoStr*>(r.get())) check(q->block);
    if (auto* m = dynamic_cast<TMirStr*>(r.get())) check(m->block);
    if (auto* d = dynamic_cast<TM3DStr*>(r.get())) check(d->block);
    if (auto* f = dynamic_cast<TFunStr*>(r.get())) check(f->block);
}

INSTANTIATE_TEST_SUITE_P(Records, EveryFamily,
                         ::testing::Values(kFamilyKaleidoscope, kFamilyMirror, kFamily3DMirror,
                                           kFamilyFunnel));

// With true, the header takes position and offset from the block and computes the origin as their
// difference: 500 - 40 = 460 and 320 - (-10) = 330. With false, the position is the block's origin
// and the offset is zero.
TEST(EffectRecords, GeometryFromTheBlockOrFromItsOrigin) {
    TQuoStr fromBlock(QuoBlock(), 33, 1, true);
    EXPECT_EQ(fromBlock.positionX, 500);
    EXPECT_EQ(fromBlock.positionY, 320);
    EXPECT_EQ(fromBlock.offsetX, 40);
    EXPECT_EQ(fromBlock.offsetY, -10);
    EXPECT_EQ(fromBlock.originX, 460);
    EXPECT_EQ(fromBlock.originY, 330);
    EXPECT_EQ(fromBlock.blockFlag, 1);

    TQuoStr fromOrigin(QuoBlock(), 33, 1, false);
    EXPECT_EQ(fromOrigin.positionX, 400);
    EXPECT_EQ(fromOrigin.positionY, 300);
    EXPECT_EQ(fromOrigin.offsetX, 0);
    EXPECT_EQ(fromOrigin.offsetY, 0);
    EXPECT_EQ(fromOrigin.originX, 400);
    EXPECT_EQ(fromOrigin.originY, 300);
    EXPECT_EQ(fromOrigin.block.TypeCode(), 33);
    EXPECT_EQ(fromOrigin.latticeLetter, 'r');
}

// The constructor is given split mode 3 throughout; the first list of codes stores 0 instead, the
// second keeps the 3. A final zero is not the rule, since 50 keeps its mode.
TEST(EffectRecords, PlainKaleidoscopesAlwaysStartUnsplit) {
    for (std::int16_t code : {10, 20, 30, 40}) {
        TQuoStr r(QuoBlock(), code, 3, false);
        EXPECT_EQ(r.block.SplitMode(), 0) << code;
    }
    for (std::int16_t code : {11, 21, 33, 44, 50, 88}) {
        TQuoStr r(QuoBlock(), code, 3, false);
        EXPECT_EQ(r.block.SplitMode(), 3) << code;
    }
}

// Same idea as for the kaleidoscopes, with split mode 1 passed in: 1400 drops it, while 1500 and
// 1550 keep it.
TEST(EffectRecords, PlainFunnelsAlwaysStartUnsplit) {
    for (std::int16_t code : {1100, 1110, 1200, 1220, 1300, 1330, 1400}) {
        TFunStr r(FunBlock(), code, 1, false);
        EXPECT_EQ(r.block.SplitMode(), 0) << code;
        EXPECT_EQ(r.block.TypeCode(), code);
    }
    for (std::int16_t code : {1101, 1111, 1202, 1500, 1550}) {
        TFunStr r(FunBlock(), code, 1, false);
        EXPECT_EQ(r.block.SplitMode(), 1) << code;
    }
    TFunStr r(FunBlock(), 1101, 1, false);
    EXPECT_EQ(r.latticeLetter, 'r');
}

TEST(EffectRecords, MirrorConstructorMarksTheBlockAndOrientation) {
    struct Case {
        std::int16_t code;
        std::int16_t orientation;
    };
    // Codes 991 to 994 give orientation code - 991; 101 stands for a code outside that range and
    // gets 0.
    for (Case c : {Case{991, 0}, Case{992, 1}, Case{993, 2}, Case{994, 3}, Case{101, 0}}) {
        TMirParams block = MirBlock();
        // Zeroed first, so the 206 expected below can only have been written by the constructor.
        block.SetSizeMarker(0);
        TMirStr r(block, 'T', c.code, false);
        EXPECT_EQ(r.orientation, c.orientation) << c.code;
        EXPECT_EQ(r.block.KindLetter(), 'T');
        EXPECT_EQ(r.block.SizeMarker(), 206);
        EXPECT_EQ(r.block.PatternCode(), c.code);
        EXPECT_EQ(r.patternComplete, 0);
        EXPECT_EQ(r.polygonOpen, 0);
    }
}

TEST(EffectRecords, ThreeDMirrorConstructorMarksTheBlock) {
    TM3DStr r(M3DBlock(), 2300, false);
    EXPECT_EQ(r.block.LeadByte(), ' ');
    EXPECT_EQ(r.block.TypeCode(), 2300);
    EXPECT_EQ(r.rippleCentreX, -1);
}

// Cloning through the base interface must yield the full family type, hence the dynamic_casts. The
// funnel uses a shallow clone to show that family fields survive that form as well.
TEST(EffectRecords, CloneKeepsTheFamilyData) {
    TMirStr mirror(MirBlock(), 'E', 996, false);
    mirror.polygonCount = 2;
    mirror.polygons[1].SetNormX(3, 0.75f);
    auto copy = mirror.Clone(true);
    auto* m = dynamic_cast<TMirStr*>(copy.get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->polygonCount, 2);
    EXPECT_EQ(m->polygons[1].NormX(3), 0.75f);
    EXPECT_EQ(m->block, mirror.block);

    TFunStr funnel(FunBlock(), 1500, 0, false);
    funnel.spikeSlope = 2.5f;
    funnel.orientationLetter = 'u';
    auto f = funnel.Clone(false);
    EXPECT_EQ(dynamic_cast<TFunStr*>(f.get())->spikeSlope, 2.5f);
    EXPECT_EQ(dynamic_cast<TFunStr*>(f.get())->orientationLetter, 'u');
}

// The base Clone returns null, so a caller holding a plain TEffStr must check the result. Scale
// leaves the position at 5 even with moving switched on.
TEST(EffectRecords, BaseRecordHasNoFamilyOperations) {
    TEffStr base(kFamilyTile, 2000);
    EXPECT_EQ(base.Clone(true), nullptr);
    base.positionX = 5;
    base.Scale(true, 2.0f, 2.0f, 0, 0, 0, 0);
    EXPECT_EQ(base.positionX, 5);
}

TEST(EffectRecords, ScaleMapsPointsAndOffsetsRoundingHalfAwayFromZero) {
    TQuoStr r(QuoBlock(), 11, 1, false);
    r.positionX = 105; // (105 - 100) * 1.5 = 7.5 -> 8
    r.positionY = 97;  // (97 - 100) * 0.5 = -1.5 -> -2
    r.offsetX = -3;    // -4.5 -> -5
    r.offsetY = 5;     // 2.5 -> 3
    r.originX = 99;    // -1.5 -> -2
    r.originY = 100;
    // Points map as (p - from) * factor + to, here from (100, 100) to (10, 20); offsets are only
    // multiplied. So X is 8 + 10 = 18 and Y is -2 + 20 = 18.
    r.Scale(true, 1.5f, 0.5f, 100, 100, 10, 20);
    EXPECT_EQ(r.positionX, 18);
    EXPECT_EQ(r.positionY, 18);
    EXPECT_EQ(r.offsetX, -5);
    EXPECT_EQ(r.offsetY, 3);
    // Origin X 99 maps to -2 + 10 = 8, whereas the block's origin below is 18 - (-5) = 23: after
    // rounding, the two need not agree.
    EXPECT_EQ(r.originX, 8);
    EXPECT_EQ(r.originY, 20);
    // The block takes the new position and offset and derives its origin
    // from them; the header origin keeps its own mapped value.
    EXPECT_EQ(r.block.PositionX(), 18);
    EXPECT_EQ(r.block.OffsetX(), -5);
    EXPECT_EQ(r.block.OriginX(), 23);
    // Mapped position minus mapped offset: 18 - 3 = 15.
    EXPECT_EQ(r.block.OriginY(), 15);
    EXPECT_EQ(r.block.Width(), 600);  // 400 * 1.5
    EXPECT_EQ(r.block.Height(), 175); // 350 * 0.5
}

TEST(EffectRecords, ScaleFamilyExtras) {
    TFunStr funnel(FunBlock(), 1101, 1, false);
    funnel.Scale(false, 2.0f, 0.5f, 0, 0, 0, 0);
    // Band width follows the horizontal factor: 50 * 2 = 100.
    EXPECT_EQ(funnel.block.BandWidth(), 100);

    // Both values follow the vertical factor for this type: 40 becomes 20 and 24 becomes 12.
    TM3DStr sphere(M3DBlock(), 2100, false);
    sphere.Scale(false, 2.0f, 0.5f, 0, 0, 0, 0);
    EXPECT_EQ(sphere.block.MirrorHeight(), 20);
    EXPECT_EQ(sphere.block.Wavelength(), 12);

    // Type 2500 scales only its mirror height; the wavelength stays 24.
    TM3DStr cone(M3DBlock(), 2500, false);
    cone.Scale(false, 2.0f, 0.5f, 0, 0, 0, 0);
    EXPECT_EQ(cone.block.MirrorHeight(), 20);
    EXPECT_EQ(cone.block.Wavelength(), 24);

    TMirStr mirror(MirBlock(), 'R', 101, false);
    mirror.block.SetRipplePeriod(0, 88);
    mirror.block.SetSawWidth(9, 33);
    mirror.block.SetWavePeriod(4, -99);
    // The periods and the saw width use the horizontal factor 1.5, not 3: 88 becomes 132.
    mirror.Scale(false, 1.5f, 3.0f, 0, 0, 0, 0);
    EXPECT_EQ(mirror.block.RipplePeriod(0), 132);
    EXPECT_EQ(mirror.block.SawWidth(9), 50);     // 49.5 rounds up
    EXPECT_EQ(mirror.block.WavePeriod(4), -149); // the direction keeps its size: -148.5 -> -149
}

// The sign of a period carries its direction, so even a scale by one must not turn -40 into 40.
TEST(EffectRecords, ScaleByOneKeepsNegativeMirrorPeriods) {
    TMirStr mirror(MirBlock(), 'R', 101, false);
    mirror.block.SetWavePeriod(2, -40);
    mirror.Scale(true, 1.0f, 1.0f, 0, 0, 0, 0);
    EXPECT_EQ(mirror.block.WavePeriod(2), -40);
}

TEST(EffectRecords, ScaleByHostileFactorsStaysInRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    TQuoStr r(QuoBlock(), 11, 1, false);
    r.positionX = 2000000000;
    // Converting an out-of-range or NaN float to an integer is undefined in C++, so Scale has to
    // limit results first: too large becomes the type's maximum, NaN becomes 0.
    r.Scale(true, 1e30f, nan, 0, 0, 2000000000, 0);
    EXPECT_EQ(r.positionX, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(r.block.Width(), 32767);
    EXPECT_EQ(r.block.Height(), 0);
    EXPECT_EQ(r.positionY, 0);
}

// Capacity grows by 128 steps at a time: the first step allocates 128, the 129th raises it to 256.
TEST(TileRecords, GrowInChunksAndBoundTheirCount) {
    TTileStr tile;
    EXPECT_EQ(tile.StepCount(), 0);
    EXPECT_EQ(tile.Step(0), nullptr);
    TTileStep step;
    ASSERT_TRUE(tile.AddStep(step));
    EXPECT_EQ(tile.Capacity(), 128);
    for (int i = 1; i < 129; ++i)
        ASSERT_TRUE(tile.AddStep(step));
    EXPECT_EQ(tile.StepCount(), 129);
    EXPECT_EQ(tile.Capacity(), 256);
    // Step is bounded by the count, not the capacity: 129 is null although 256 slots exist.
    EXPECT_EQ(tile.Step(129), nullptr);
    EXPECT_EQ(tile.Step(-1), nullptr);

    EXPECT_FALSE(tile.SetStepCount(-1));
    // Widened to 64 bits before adding one, so the sum cannot overflow an int. A refused count
    // leaves the existing steps untouched.
    EXPECT_FALSE(tile.SetStepCount(std::int64_t(TTileStr::kMaxSteps) + 1));
    EXPECT_EQ(tile.StepCount(), 129);
    ASSERT_TRUE(tile.SetStepCount(5));
    EXPECT_EQ(tile.StepCount(), 5);
    // Shrinking also gives back whole chunks: 5 steps need only one chunk of 128.
    EXPECT_EQ(tile.Capacity(), 128);
    EXPECT_EQ(tile.family, kFamilyTile);
    EXPECT_EQ(tile.type, kFamilyTile);
}

TEST(TileRecords, CopyIsDeep) {
    auto tile = TileWithSteps(3);
    tile->block.SetByte(TTileParams::kCentred, 1);
    TTileStr copy(*tile);
    // Step 0 was created with X = 0; editing the original after the copy must leave that 0 in the
    // copy.
    tile->Step(0)->SetInt16(TTileStep::kPositionX, 99);
    EXPECT_EQ(copy.Step(0)->Int16(TTileStep::kPositionX), 0);
    EXPECT_EQ(copy.block.Byte(TTileParams::kCentred), 1);
    EXPECT_EQ(copy.Capacity(), tile->Capacity());
}

} // namespace
