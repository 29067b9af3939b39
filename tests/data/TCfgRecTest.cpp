// The configuration record: its defaults, the defaults of a new
// configuration, and the family lists and weights derived from them.
#include "CfgTestEnv.h"

#include "platform/LeBytes.h"

namespace cfgtest {
namespace {

// Checks how TCfgRec fills its fields and what it derives from them. Each test builds a record on
// the fixture's engine, changes raw block bytes, enabled flags, scripts or map records, and then
// reads back the lists, weights and totals. Derived values follow such changes only after
// BuildFamilyLists runs, so the tests call it after their edits; SetNewDefaults leaves them
// already derived. The parameterized suites run one test body over small tables of versions,
// weight bytes and selection settings.
struct DefaultByte {
    char block; // 'A' or 'B'
    int offset;
    int width; // 1, 2 (int16) or 4 (int32)
    int value;
};

// The documented defaults, byte by byte; every byte not listed is 0.
const DefaultByte kDefaults[] = {
    {'A', 0, 1, 1},    {'A', 1, 1, 's'}, {'A', 2, 1, 1},    {'A', 3, 1, 1},    {'A', 4, 1, 1},
    {'A', 5, 1, 4},    {'A', 7, 1, 1},   {'A', 8, 1, 2},    {'A', 10, 1, 1},   {'A', 11, 1, 1},
    {'A', 14, 1, 1},   {'A', 15, 1, 1},  {'A', 18, 1, 1},   {'A', 19, 1, 1},   {'A', 20, 2, 16},
    {'A', 22, 2, 6},   {'A', 24, 1, 1},  {'A', 25, 1, 'G'}, {'A', 26, 1, 'S'}, {'A', 27, 1, 8},
    {'A', 28, 4, 2},   {'A', 32, 1, 2},  {'A', 35, 1, 1},   {'A', 36, 1, 1},   {'A', 38, 1, 1},
    {'A', 40, 1, 1},   {'A', 41, 1, 1},  {'A', 42, 1, 1},   {'A', 43, 1, 1},   {'A', 44, 1, 1},
    {'A', 45, 1, 'Y'}, {'A', 46, 1, 1},  {'A', 47, 1, 1},   {'A', 48, 1, 1},   {'A', 49, 1, 1},
    {'A', 50, 1, 1},   {'A', 51, 1, 1},  {'A', 52, 1, 'P'}, {'A', 53, 1, 1},   {'A', 54, 1, 1},
    {'A', 56, 1, 1},   {'A', 57, 1, 1},  {'B', 0, 2, 11},   {'B', 2, 2, 2},    {'B', 6, 1, 1},
    {'B', 7, 1, 1},    {'B', 8, 1, 1},   {'B', 9, 1, 1},    {'B', 11, 1, 1},   {'B', 12, 1, 1},
    {'B', 13, 1, 1},   {'B', 14, 1, 1},  {'B', 15, 1, 1},   {'B', 16, 2, 11},  {'B', 19, 1, 1},
    {'B', 20, 1, 1},   {'B', 21, 1, 1},  {'B', 22, 1, 1},   {'B', 24, 2, 22},  {'B', 26, 1, 1},
    {'B', 27, 1, 1},   {'B', 28, 1, 1},  {'B', 29, 1, 1},   {'B', 30, 2, 33},  {'B', 32, 2, 11},
    {'B', 34, 2, 22},
};

using CfgRecTest = CfgEnvTest;

TEST_F(CfgRecTest, BlocksHoldTheDocumentedDefaultsAndZeroElsewhere) {
    TCfgRec rec(engine.get());
    // Both arrays start zeroed, so comparing whole blocks also catches a byte that is set but
    // missing from the table.
    std::array<std::uint8_t, kCfgBlockSize> a{}, b{};
    for (const DefaultByte& d : kDefaults) {
        auto& block = d.block == 'A' ? a : b;
        if (d.width == 1) block[d.offset] = std::uint8_t(d.value);
        // A width of 2 or 4 spans several bytes: the entry at A 20 covers 20 and 21, and the next
        // entry starts at 22.
        if (d.width == 2) LePut16(block.data(), d.offset, d.value);
        if (d.width == 4) LePut32(block.data(), d.offset, d.value);
    }
    EXPECT_EQ(rec.blockA, a);
    EXPECT_EQ(rec.blockB, b);
}

TEST_F(CfgRecTest, NewRecordHoldsEveryCatalogueMapAndNoEffect) {
    TCfgRec rec(engine.get());
    ASSERT_EQ(Cat().mapCodes.size(), 14u);
    EXPECT_EQ(rec.mapCapacity, 18);
    // Fatal on mismatch, because the loop below uses the same index into the records and the
    // catalogue's codes.
    ASSERT_EQ(rec.mapRecords.size(), 14u);
    for (std::size_t i = 0; i < rec.mapRecords.size(); ++i) {
        EXPECT_EQ(rec.mapRecords[i].code, Cat().mapCodes[i]);
        EXPECT_EQ(rec.mapRecords[i].frequency, 1);
        EXPECT_EQ(rec.mapRecords[i].enabled, 1);
    }
    EXPECT_EQ(rec.enabledCount, 0);
    // Walks the whole array, not just the first mainCount entries.
    for (std::uint8_t flag : rec.enabled)
        EXPECT_EQ(flag, 0);
    EXPECT_EQ(rec.wanderInterval, 8);
    EXPECT_EQ(rec.roomInterval, 30);
    EXPECT_EQ(rec.wanderCount, 0);
    EXPECT_EQ(rec.roomCount, 0);
    EXPECT_EQ(rec.marker, 'w');
    EXPECT_TRUE(rec.gallery.empty());
    EXPECT_TRUE(rec.surfaces.empty());
}

TEST_F(CfgRecTest, NewDefaultsEnableEverySwitchableEffectWanderRoomAndSurface) {
    TCfgRec rec(engine.get());
    rec.SetNewDefaults();

    int switchable = 0;
    for (int i = 0; i < Cat().mainCount; ++i) {
        // The class is the group without its last digit, so groups 80 to 89 all belong to class 8.
        const int cls = Cat().mainGroups[i] / 10;
        const bool on = TCfgRec::IsSwitchableClass(cls);
        switchable += on;
        EXPECT_EQ(rec.enabled[i], on ? 1 : 0) << "entry " << i << " code " << Cat().mainCodes[i];
    }
    // The seven custom-pattern entries stay off.
    EXPECT_EQ(switchable, Cat().mainCount - 7);
    // The expected flags above come from IsSwitchableClass itself; the fixed count of seven
    // exclusions is what would expose a change in that rule.
    EXPECT_EQ(rec.enabledCount, switchable);
    EXPECT_EQ(rec.quoCodes.size(), 14u);
    // The full mirror list is as long as its four shape lists together: 45 + 37 + 44 + 46 = 172.
    EXPECT_EQ(rec.mirCodes.size(), 172u);
    EXPECT_EQ(rec.mirRectCodes.size(), 45u);
    EXPECT_EQ(rec.mirDiamCodes.size(), 37u);
    EXPECT_EQ(rec.mirRtTriCodes.size(), 44u);
    EXPECT_EQ(rec.mirEqTriCodes.size(), 46u);
    EXPECT_EQ(rec.m3dCodes.size(), 14u);
    EXPECT_EQ(rec.funCodes, Cat().funCodes);

    ASSERT_EQ(rec.wanderCount, 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(rec.wanderCodes[i], Cat().wanderCodes[i]);
    ASSERT_EQ(rec.roomCount, 12);
    for (int n = 0; n < 12; ++n)
        EXPECT_EQ(rec.roomIds[n], 9000 + n);
    ASSERT_EQ(rec.surfaces.size(), 18u);
    for (int n = 0; n < 18; ++n)
        EXPECT_EQ(rec.surfaces[n], n);

    // Four families share this total and a family with entries weighs at least 1, so 4 means a
    // weight of 1 each.
    EXPECT_EQ(rec.familyWeightTotal, 4);
    EXPECT_EQ(rec.effectsWeight, 4);
    EXPECT_EQ(rec.scriptsWeight, 0);
    // Effects 4 plus scripts 0, as the record lists no script.
    EXPECT_EQ(rec.selectionTotal, 4);
    // Fourteen enabled map records with frequency 1 each.
    EXPECT_EQ(rec.mapWeightSum, 14);
    EXPECT_EQ(rec.distortionsFlag, 1);
}

struct UpgradeCase {
    int version;
    int clearedClass;
    bool expectChanged;
};

class CfgRecUpgradeTest : public CfgEnvTest, public ::testing::WithParamInterface<UpgradeCase> {};

// Starts from a record with every switchable effect on, empties one class by hand and rebuilds
// with the given file version. The class must come back whole or stay empty, and the return value
// must tell which happened.
TEST_P(CfgRecUpgradeTest, OldFilesGetAnEmptyTrianglePatternClassEnabled) {
    const UpgradeCase c = GetParam();
    TCfgRec rec(engine.get());
    rec.SetNewDefaults();
    int classSize = 0;
    for (int i = 0; i < Cat().mainCount; ++i) {
        if (Cat().mainGroups[i] / 10 == c.clearedClass) {
            rec.enabled[i] = 0;
            ++classSize;
        }
    }
    // The value passed in comes back unless the upgrade changed something.
    EXPECT_EQ(rec.BuildFamilyLists(c.version, false), c.expectChanged);
    // Picks between two lists only, so a case with a class other than the two triangle ones would
    // be checked against the wrong list.
    const auto& list = c.clearedClass == kClassMirrorEqTri ? rec.mirEqTriCodes : rec.mirRtTriCodes;
    EXPECT_EQ(int(list.size()), c.expectChanged ? classSize : 0);
    // A true passed in comes back true even when this call has nothing to upgrade.
    EXPECT_TRUE(rec.BuildFamilyLists(c.version, true));
}

// Versions 55 and 56 sit on either side of the limit: 55 and older refill an empty class, 56 and
// newer accept it as the user's choice.
INSTANTIATE_TEST_SUITE_P(Versions, CfgRecUpgradeTest,
                         ::testing::Values(UpgradeCase{55, kClassMirrorEqTri, true},
                                           UpgradeCase{55, kClassMirrorRtTri, true},
                                           UpgradeCase{20, kClassMirrorEqTri, true},
                                           UpgradeCase{56, kClassMirrorEqTri, false},
                                           UpgradeCase{57, kClassMirrorRtTri, false}));

TEST_F(CfgRecTest, UpgradeLeavesAClassThatHasOneEnabledPattern) {
    TCfgRec rec(engine.get());
    // A new record has nothing enabled, so this leaves one triangle class with a single pattern
    // and the other empty. The flags are indexed by catalogue entry, not by code, hence the
    // lookup.
    rec.enabled[Entry(801)] = 1;                  // one equilateral-triangle pattern
    EXPECT_TRUE(rec.BuildFamilyLists(50, false)); // the right-triangle class was empty
    EXPECT_EQ(rec.mirEqTriCodes, std::vector<std::int16_t>{801});
    // All 44 patterns, the same number the new defaults enable.
    EXPECT_EQ(rec.mirRtTriCodes.size(), 44u);
}

struct WeightCase {
    std::uint8_t byteValue;
    bool listEmpty;
    int expected;
};

class CfgRecWeightTest : public CfgEnvTest, public ::testing::WithParamInterface<WeightCase> {};

TEST_P(CfgRecWeightTest, FamilyWeightsComeFromBlockAAndAreZeroForEmptyFamilies) {
    const WeightCase c = GetParam();
    TCfgRec rec(engine.get());
    rec.SetNewDefaults();
    rec.blockA[kAKaleidoWeight] = c.byteValue;
    rec.blockA[kAMirrorWeight] = c.byteValue;
    rec.blockA[kAFunnelWeight] = c.byteValue;
    rec.blockA[kAMirror3DWeight] = c.byteValue;
    // Version 57 matters here: with 55 or older the rebuild would refill the emptied triangle
    // classes, and the mirror weight would not be 0.
    if (c.listEmpty) rec.enabled.fill(0);
    rec.BuildFamilyLists(57, false);
    EXPECT_EQ(rec.kaleidoWeight, c.expected);
    EXPECT_EQ(rec.mirrorWeight, c.expected);
    EXPECT_EQ(rec.funnelWeight, c.expected);
    EXPECT_EQ(rec.mirror3DWeight, c.expected);
    EXPECT_EQ(rec.familyWeightTotal, 4 * c.expected);
}

// Bytes 1 to 8 count as they are and others count as 1. The character '3' is byte 51, so it also
// gives 1, not 3. An empty family weighs 0 even with a valid byte.
INSTANTIATE_TEST_SUITE_P(Bytes, CfgRecWeightTest,
                         ::testing::Values(WeightCase{5, false, 5}, WeightCase{8, false, 8},
                                           WeightCase{0, false, 1}, WeightCase{9, false, 1},
                                           WeightCase{'3', false, 1}, WeightCase{5, true, 0}));

struct SelectionCase {
    std::uint8_t randomEffects, effectsWeight, scriptsOn, scriptsWeight;
    bool haveScript;
    int effects, scripts, total;
};

class CfgRecSelectionTest : public CfgEnvTest, public ::testing::WithParamInterface<SelectionCase> {};

// No effect is enabled in these records, yet effects still get their weight: this choice depends
// on the switches, the weight bytes and whether a script is listed, not on the family lists.
TEST_P(CfgRecSelectionTest, EffectsAgainstScripts) {
    const SelectionCase c = GetParam();
    TCfgRec rec(engine.get());
    rec.blockA[kARandomEffects] = c.randomEffects;
    rec.blockA[kAEffectsWeight] = c.effectsWeight;
    rec.blockA[kAScriptsOn] = c.scriptsOn;
    rec.blockA[kAScriptsWeight] = c.scriptsWeight;
    if (c.haveScript) rec.scripts.push_back("/s/one.qsc");
    rec.BuildFamilyLists(57, false);
    EXPECT_EQ(rec.effectsWeight, c.effects);
    EXPECT_EQ(rec.scriptsWeight, c.scripts);
    EXPECT_EQ(rec.selectionTotal, c.total);
}

// With both sides on, the total is the plain sum, as in 2 + 5 = 7. In the last case 0 and 9 both
// become 1, giving 2.
INSTANTIATE_TEST_SUITE_P(Cases, CfgRecSelectionTest,
                         ::testing::Values(SelectionCase{1, 4, 0, 1, false, 4, 0, 4},
                                           // Scripts on but none listed: only effects.
                                           SelectionCase{1, 4, 1, 3, false, 4, 0, 4},
                                           // Random effects off, scripts on and listed: only scripts.
                                           SelectionCase{0, 4, 1, 3, true, 0, 3, 3},
                                           // Random effects off while scripts are off still plays effects.
                                           SelectionCase{0, 4, 0, 3, true, 4, 0, 4},
                                           SelectionCase{1, 2, 1, 5, true, 2, 5, 7},
                                           // Weights outside 1..8 count as 1.
                                           SelectionCase{1, 0, 1, 9, true, 1, 1, 2}));

TEST_F(CfgRecTest, MaskShapesAndColorMethodsFollowBlockBAndNeverComeOutEmpty) {
    TCfgRec rec(engine.get());
    for (int i = 0; i < 5; ++i) {
        rec.blockB[kBMaskShapes + i] = 0;
        rec.blockB[kBColorMethods + i] = 0;
    }
    rec.BuildFamilyLists(57, false);
    // With all five bytes clear, each list falls back to a single entry: shape 0 and method 1.
    EXPECT_EQ(rec.maskShapeCount, 1);
    EXPECT_EQ(rec.maskShapes[0], 0);
    EXPECT_EQ(rec.colorMethodCount, 1);
    EXPECT_EQ(rec.colorMethods[0], 1);

    rec.blockB[kBMaskShapes + 1] = 1;
    rec.blockB[kBMaskShapes + 4] = 1;
    rec.blockB[kBColorMethods + 0] = 1;
    rec.blockB[kBColorMethods + 4] = 1;
    // The second build has to replace the fallback entries; appending to them would give counts of
    // 3.
    rec.BuildFamilyLists(57, false);
    ASSERT_EQ(rec.maskShapeCount, 2);
    EXPECT_EQ(rec.maskShapes[0], 1);
    // A shape is not always its byte's position: the byte at position 4 stands for shape 100,
    // while color methods keep their positions.
    EXPECT_EQ(rec.maskShapes[1], 100);
    ASSERT_EQ(rec.colorMethodCount, 2);
    EXPECT_EQ(rec.colorMethods[0], 0);
    EXPECT_EQ(rec.colorMethods[1], 4);
}

TEST_F(CfgRecTest, DistortionsFlagAndMapWeightSum) {
    TCfgRec rec(engine.get());
    for (int i = 0; i < 4; ++i)
        rec.blockB[kBDistortions + i] = 0;
    rec.mapRecords[0].frequency = 5;
    // A disabled record adds nothing whatever its frequency, so its 7 must be absent from the sum.
    rec.mapRecords[1].enabled = 0;
    rec.mapRecords[1].frequency = 7;
    rec.BuildFamilyLists(57, false);
    EXPECT_EQ(rec.distortionsFlag, 0);
    EXPECT_EQ(rec.mapWeightSum, 5 + 12); // and the twelve other records, frequency 1 each

    // One set byte out of the four, here the last, is enough to raise the flag.
    rec.blockB[kBDistortions + 3] = 1;
    // Frequencies from a damaged file cannot wrap the sum.
    rec.mapRecords[2].frequency = 30000;
    // The true sum is now 5 + 30000 + 30000 + 10 = 60015, which stops at 32767, the largest 16-bit
    // signed value.
    rec.mapRecords[3].frequency = 30000;
    rec.BuildFamilyLists(57, false);
    EXPECT_EQ(rec.distortionsFlag, 1);
    EXPECT_EQ(rec.mapWeightSum, 32767);
}

} // namespace
} // namespace cfgtest
