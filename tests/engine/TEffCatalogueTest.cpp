/*
 * Checks how catalogue text becomes the tables that effects are looked up in. A line holds a
 * four-digit group, a four-digit code and a name; Parse picks the table from the group and, for
 * main groups, the code as well, and builds the family lists and class counts along the way.
 * MakeEffectTitle later combines a code's prefixes with the name from the main table. The first
 * tests pin the contents of the shipped resource, so they change with it, while the parsing tests
 * feed short texts of their own.
 */
#include "engine/TEffCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// GoogleTest builds a new fixture object for each test, so the resource is parsed afresh and no
// test sees another's changes.
class ShippedCatalogue : public ::testing::Test {
  protected:
    void SetUp() override { catalogue_.LoadFromResource(); }
    TEffCatalogue catalogue_;
};

TEST_F(ShippedCatalogue, ResourceIsPresentAndEndsWithClosingLine) {
    const std::string text = TEffCatalogue::ResourceText();
    // This has to stop the test: on an empty text, size() - 12 below would wrap round and substr
    // would throw.
    ASSERT_FALSE(text.empty());
    // Group 1010, code 0010, then the start of the name.
    EXPECT_EQ(text.substr(0, 10), "10100010Eq");
    EXPECT_EQ(text.substr(text.size() - 12), "99999999xx\r\n");
}

TEST_F(ShippedCatalogue, MainTableHoldsEveryEffectIncludingSpike) {
    // With 223 rows the last index is 222, which the checks on Spike use.
    EXPECT_EQ(catalogue_.mainCount, 223);
    EXPECT_EQ(catalogue_.mainCodes[222], 1550);
    EXPECT_EQ(catalogue_.mainGroups[222], 4040);
    EXPECT_EQ(catalogue_.mainNames[222], "Spike");
    EXPECT_EQ(catalogue_.funCodes.size(), 16u);
    EXPECT_EQ(catalogue_.funCodes.back(), 1550);
    std::string title;
    catalogue_.MakeEffectTitle(1550, title, true);
    EXPECT_EQ(title, "Funnel - Spike");
}

TEST_F(ShippedCatalogue, ClassListAndCounts) {
    // A class is the group without its last digit: 4040 gives 404. The counts add up to 216; the 7
    // custom-pattern entries make up the rest of the 223 main rows.
    EXPECT_EQ(catalogue_.classList, (std::vector<std::int16_t>{101, 212, 222, 233, 244, 303, 333, 404}));
    EXPECT_EQ(catalogue_.classCounts, (std::vector<std::int16_t>{14, 45, 37, 44, 46, 6, 8, 16}));
}

TEST_F(ShippedCatalogue, FamilyLists) {
    EXPECT_EQ(catalogue_.quoCodes.size(), 14u);
    EXPECT_EQ(catalogue_.quoCodes.front(), 10);
    EXPECT_EQ(catalogue_.quoCodes.back(), 88);
    EXPECT_EQ(catalogue_.mirRectCodes.size(), 45u);
    EXPECT_EQ(catalogue_.mirDiamCodes.size(), 37u);
    EXPECT_EQ(catalogue_.mirRtTriCodes.size(), 44u);
    EXPECT_EQ(catalogue_.mirEqTriCodes.size(), 46u);
    // The four mirror lists together: 45 + 37 + 44 + 46 = 172.
    EXPECT_EQ(catalogue_.mirCodes.size(), 172u);
    EXPECT_EQ(catalogue_.mirCodes.front(), 101);
    // The 14 codes match classes 303 and 333 (6 + 8). They are not in numeric order, 2500 coming
    // before 2300, so nothing may rely on a sorted list.
    EXPECT_EQ(catalogue_.m3dCodes, (std::vector<std::int16_t>{2100, 2110, 2200, 2500, 2300, 2303, 2404, 2408,
                                                              2414, 2418, 2424, 2434, 2438, 2442}));
    // The custom-pattern entries are in the main table but in no family list.
    for (std::int16_t custom : {990, 991, 992, 993, 994, 996, 999}) {
        EXPECT_GE(catalogue_.FindMainEntry(custom), 0) << custom;
        EXPECT_EQ(std::count(catalogue_.mirCodes.begin(), catalogue_.mirCodes.end(), custom), 0) << custom;
    }
}

TEST_F(ShippedCatalogue, OtherKindsOfLines) {
    EXPECT_EQ(catalogue_.wanderCount, 11);
    EXPECT_EQ(catalogue_.wanderCodes[0], 8100);
    EXPECT_EQ(catalogue_.wanderNames[10], "Constant Rotation");
    ASSERT_EQ(catalogue_.roomNames.size(), 12u);
    EXPECT_EQ(catalogue_.roomNames.front(), "Big Room");
    EXPECT_EQ(catalogue_.roomNames.back(), "Carousel");
    // Codes and names are parallel lists: an index into one is valid in the other only while their
    // sizes agree.
    ASSERT_EQ(catalogue_.roomMotionCodes.size(), catalogue_.roomMotionNames.size());
    EXPECT_EQ(catalogue_.roomMotionCodes.front(), 1);
    EXPECT_EQ(catalogue_.roomMotionCodes[2], 2);
    EXPECT_EQ(catalogue_.roomMotionNames[2], "\"") << "a repeat line keeps its code";
    EXPECT_EQ(catalogue_.roomMotionCodes.back(), 1173);
    ASSERT_EQ(catalogue_.surfaceNames.size(), 18u);
    EXPECT_EQ(catalogue_.surfaceNames[11], "Worm Holes");
    ASSERT_EQ(catalogue_.mapCodes.size(), 14u);
    EXPECT_EQ(catalogue_.mapCodes.front(), 5501);
    EXPECT_EQ(catalogue_.mapNames.back(), "(z+i)/(z-i)");
}

// The prefix flag governs the family part alone. Code 111 without it still reads "Diam - U-L
// Half", because the shape belongs to the rest of the title.
struct TitleCase {
    std::int16_t code;
    bool prefix;
    const char* title;
};

class EffectTitle : public ShippedCatalogue, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(EffectTitle, IsBuiltFromPrefixesAndName) {
    std::string out = "stale";
    catalogue_.MakeEffectTitle(GetParam().code, out, GetParam().prefix);
    EXPECT_EQ(out, GetParam().title);
}

// Custom codes do not follow the hundreds: 990, 993, 996 and 999 each get a shape of their own.
// Code 5000 has no name, which is no error: the title is then the bare prefix, or empty without
// it.
INSTANTIATE_TEST_SUITE_P(Titles, EffectTitle,
                         ::testing::Values(TitleCase{30, true, "Quorel - Rectangle"},
                                           TitleCase{101, true, "Mirror - Rect - Left Half"},
                                           TitleCase{111, false, "Diam - U-L Half"},
                                           TitleCase{701, true, "Mirror - Rt Tri - U/L Central Angle"},
                                           TitleCase{801, true, "Mirror - Eq Tri - L/L Split Upper"},
                                           TitleCase{2404, true, "3DMirr - Fun House - Stretch-Squeeze"},
                                           TitleCase{2100, true, "3DMirr - Spherical"},
                                           TitleCase{1200, false, "Square"},
                                           TitleCase{1100, true, "Funnel - Ring"},
                                           TitleCase{990, true, "Mirror - Rect - Custom Created"},
                                           TitleCase{993, true, "Mirror - Rt Tri - Custom Created"},
                                           TitleCase{996, false, "Eq Tri - Custom Created"},
                                           TitleCase{999, true, "Mirror - Diam - Custom Created"},
                                           TitleCase{5000, true, "3DMirr - "}, TitleCase{5000, false, ""}));

TEST(CatalogueParsing, DispatchesEachKindOfLine) {
    TEffCatalogue c;
    // The lines mix CRLF and LF endings and sit on the edges of the rules, such as groups 1000,
    // 6000 and 7000 and code 3000. The first eight characters are the number columns, even where
    // they hold letters.
    c.Parse("10100010Alpha\r\n"   // main
            "40401100Ring\n"      // main, LF only
            "10003000Bigcode\r\n" // group 1000: a map
            "10103000Beyond\r\n"  // main group but code >= 3000: a map
            "55005501z\r\n"       // map
            "60608100Bounce\r\n"  // wander
            "70700000Room\r\n"    // room
            "77700001Walk\r\n"    // room motion
            "80800000Flat\r\n"    // surface
            "60000001Dropped\r\n" // group 6000 exactly: dropped
            "70000001Dropped\r\n" // group 7000 exactly: dropped
            "99999999xx\r\n"      // closing line: dropped
            "1010001\r\n"         // 7 characters: skipped
            "10100012\r\n"        // 8 characters, no name: skipped
            "10100013\"\r\n"      // 9 characters: an entry named "
            "1a1b0c0d4Digits\r\n" // non-digits are skipped
    );
    // Alpha, Ring and the entry named by a quote mark; Bigcode and Beyond went to the maps.
    EXPECT_EQ(c.mainCount, 3);
    EXPECT_EQ(c.mainCodes[0], 10);
    EXPECT_EQ(c.mainCodes[1], 1100);
    EXPECT_EQ(c.mainNames[2], "\"");
    EXPECT_EQ(c.mainCodes[2], 13);
    // "1a1b" gives 11, "0c0d" gives 0: group 11 is below 1001, so a map line.
    EXPECT_EQ(c.mainGroups[3], 0) << "unused row stays zero";
    // Order follows the text and duplicates are kept: Bigcode, Beyond, z, then Digits with code 0.
    EXPECT_EQ(c.mapCodes, (std::vector<std::int16_t>{3000, 3000, 5501, 0}));
    EXPECT_EQ(c.mapNames.back(), "4Digits");
    EXPECT_EQ(c.wanderCount, 1);
    EXPECT_EQ(c.roomNames, (std::vector<std::string>{"Room"}));
    EXPECT_EQ(c.roomMotionCodes, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(c.surfaceNames, (std::vector<std::string>{"Flat"}));
    // A class that comes back after another opens a second entry instead of adding to the first:
    // groups 1010, 4040, 1010 give three entries of one effect each. A catalogue must keep the
    // lines of a class together to get one total.
    EXPECT_EQ(c.classList, (std::vector<std::int16_t>{101, 404, 101}));
    EXPECT_EQ(c.classCounts, (std::vector<std::int16_t>{1, 1, 1}));
}

TEST(CatalogueParsing, TablesStopAtTheirLimits) {
    std::string text;
    // Counting from 1000 keeps the code at exactly four digits, as the columns require. Codes from
    // 3000 up would land in the maps instead.
    for (int i = 0; i < kMainTableSize + 5; ++i)
        text += "1010" + std::to_string(1000 + i) + "Name\r\n";
    for (int i = 0; i < kWanderTableSize + 3; ++i)
        text += "6060" + std::to_string(8000 + i) + "W\r\n";
    TEffCatalogue c;
    c.Parse(text);
    EXPECT_EQ(c.mainCount, kMainTableSize);
    EXPECT_EQ(c.mainNames.size(), std::size_t(kMainTableSize));
    // The family list stops with the main table, so a line past the limit leaves no code there
    // without a row.
    EXPECT_EQ(c.quoCodes.size(), std::size_t(kMainTableSize));
    EXPECT_EQ(c.wanderCount, kWanderTableSize);
    EXPECT_EQ(c.wanderNames.size(), std::size_t(kWanderTableSize));
}

TEST(CatalogueParsing, ClassWithoutListedEffectsIsNotCounted) {
    TEffCatalogue c;
    // Classes 202 and 220 hold only the custom codes 990 and 999, which no family list takes, so
    // neither class appears. Only 212, with code 101, is counted.
    c.Parse("20200990Custom\r\n21200101Left\r\n22000999Custom\r\n");
    EXPECT_EQ(c.classList, (std::vector<std::int16_t>{212}));
    EXPECT_EQ(c.classCounts, (std::vector<std::int16_t>{1}));
}

TEST(CatalogueParsing, EmptyTextLeavesEverythingEmpty) {
    TEffCatalogue c;
    c.Parse("");
    EXPECT_EQ(c.mainCount, 0);
    EXPECT_TRUE(c.classList.empty());
    std::string title;
    // The family prefix comes from the code itself, so it appears even with no table loaded.
    c.MakeEffectTitle(30, title, true);
    EXPECT_EQ(title, "Quorel - ");
}

} // namespace
