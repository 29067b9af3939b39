/*
 * Checks the built-in picture list of BrvPix against a table built here by rule: names, sizes and
 * order on one side, the pixels themselves on the other. The table feeds the parameterized tests,
 * which run once per picture, while the plain tests look at what certain groups must show, such as
 * discs, arrow directions and transparent fillers. Order matters throughout, because the six sizes
 * of a group lie next to each other and the tests reach a size by adding 0 to 5 to the group's
 * first index. Lookups with bad indexes, unknown names and size letters are covered at the end.
 */
#include "controls/BrvPix.h"

#include <QImage>
#include <climits>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

// What one place in the list must hold; it is also the parameter of the per-picture tests.
struct Expected {
    int index;
    std::string name;
    int width;
    int height;
};

// The list as the windows expect it: eight groups of round buttons, two of
// flat arrows (each group in the sizes of the suffixes ""/L/J/H/E/G), then the
// cursor, the filler and the icon.
std::vector<Expected> ExpectedPictures() {
    const char* suffixes[] = {"", "L", "J", "H", "E", "G"};
    const int squares[] = {16, 19, 22, 27, 33, 38};
    // Flat arrows are wider than high, so they need two size rows; the smallest is 16 by 9 and the
    // largest 38 by 20.
    const int arrowWidths[] = {16, 20, 23, 27, 33, 38};
    const int arrowHeights[] = {9, 11, 13, 15, 18, 20};
    std::vector<Expected> rows;
    // The order of the groups fixes the indexes, as each row takes the number of rows before it.
    // VidStop is the fifth group, so it starts at 4 * 6 = 24 and its "J" size is 26. The eight
    // groups fill 0 to 47.
    for (const char* group : {"rightRnBRB", "leftRnBRB", "VidPlyOf", "VidPlyOn", "VidStop", "VidReset",
                              "leftRnBGY", "rightRnBGY"})
        for (int size = 0; size < 6; ++size)
            rows.push_back(
                {int(rows.size()), std::string(group) + suffixes[size], squares[size], squares[size]});
    // These two groups take 48 to 59, which leaves 60, 61 and 62 for the three single pictures
    // below.
    for (const char* group : {"ArrLfGr", "ArrRtGr"})
        for (int size = 0; size < 6; ++size)
            rows.push_back({int(rows.size()), std::string(group) + suffixes[size], arrowWidths[size],
                            arrowHeights[size]});
    rows.push_back({int(rows.size()), "emptycur", 32, 32});
    rows.push_back({int(rows.size()), "Trans", 4, 4});
    rows.push_back({int(rows.size()), "QuoIcon32", 32, 32});
    return rows;
}

class BrvPixPicture : public testing::TestWithParam<Expected> {};

// The table's own length is compared too: a picture added to BrvPix but not to the table would
// otherwise go without the per-picture tests.
TEST(BrvPixList, HoldsSixtyThreePictures) {
    EXPECT_EQ(BrvPix::Count, 63);
    EXPECT_EQ(BrvPix::Iml().GetCount(), 63);
    EXPECT_EQ(ExpectedPictures().size(), 63u);
}

TEST_P(BrvPixPicture, HasItsNameSizeAndIndex) {
    const Expected& expected = GetParam();
    const BrvPix& list = BrvPix::Iml();
    EXPECT_EQ(list.Name(expected.index), QString::fromStdString(expected.name));
    // The lookup must work both ways, from index to name and from name back to the same index,
    // which also means no earlier picture may answer to this name.
    EXPECT_EQ(list.Find(QString::fromStdString(expected.name)), expected.index);
    const QImage picture = BrvPix::Get(expected.index);
    ASSERT_FALSE(picture.isNull()) << expected.name;
    EXPECT_EQ(picture.width(), expected.width);
    EXPECT_EQ(picture.height(), expected.height);
    EXPECT_EQ(picture.format(), QImage::Format_ARGB32);
}

// The framework's resource system knows every picture by its list name.
TEST_P(BrvPixPicture, IsReachableByResourceName) {
    const Expected& expected = GetParam();
    // Loads the picture straight from its resource path without going through BrvPix, so a wrong
    // alias in the resources shows up here.
    const QImage direct(QStringLiteral(":/BrvPix/") + QString::fromStdString(expected.name) +
                        QStringLiteral(".png"));
    EXPECT_FALSE(direct.isNull()) << expected.name;
}

// A picture that shows something has visible pixels of more than one colour;
// the two pictures meant to be (nearly) invisible are checked on their own.
TEST_P(BrvPixPicture, IsDrawn) {
    const Expected& expected = GetParam();
    if (expected.index == BrvPix::EmptyCur || expected.index == BrvPix::Trans) GTEST_SKIP();
    const QImage picture = BrvPix::Get(expected.index);
    std::set<QRgb> colors;
    int visible = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            // Pixels less than about half opaque count as not visible, which leaves out soft
            // edges.
            if (qAlpha(pixel) < 128) continue;
            ++visible;
            colors.insert(pixel);
        }
    // More than a quarter of the area must be visible: for the 16 by 9 arrow that is at least 37
    // of its 144 pixels.
    EXPECT_GT(visible, picture.width() * picture.height() / 4) << expected.name;
    EXPECT_GT(colors.size(), 3u) << expected.name;
}

// The picture's name becomes part of the test's name. GoogleTest wants these unique and made of
// letters, digits and underscores, so a new picture's name has to keep to that.
INSTANTIATE_TEST_SUITE_P(AllPictures, BrvPixPicture, testing::ValuesIn(ExpectedPictures()),
                         [](const testing::TestParamInfo<Expected>& info) { return info.param.name; });

TEST(BrvPixList, EmptyCursorIsClearButForOneFaintDarkPixel) {
    const QImage cursor = BrvPix::Get(BrvPix::EmptyCur);
    ASSERT_EQ(cursor.size(), QSize(32, 32));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QRgb pixel = cursor.pixel(x, y);
            // The one pixel that is not fully clear. It is not the hot spot, which is checked
            // apart below and lies at (15, 14).
            if (x == 17 && y == 13) {
                EXPECT_EQ(qAlpha(pixel), 24);
                EXPECT_LT(qRed(pixel) + qGreen(pixel) + qBlue(pixel), 96);
            } else {
                EXPECT_EQ(qAlpha(pixel), 0) << x << "," << y;
            }
        }
    EXPECT_EQ(BrvPix::Iml().HotSpot(BrvPix::EmptyCur), QPoint(15, 14));
}

// Compares whole pixel values, so the colour channels must be zero as well as the alpha.
TEST(BrvPixList, TransIsFullyTransparentZero) {
    const QImage filler = BrvPix::Get(BrvPix::Trans);
    ASSERT_EQ(filler.size(), QSize(4, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(filler.pixel(x, y), 0u);
}

TEST(BrvPixList, IconIsOpaque) {
    const QImage icon = BrvPix::Get(BrvPix::QuoIcon32);
    // The bounds come from the picture itself; that it exists and is 32 by 32 is checked by
    // HasItsNameSizeAndIndex.
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            ASSERT_EQ(qAlpha(icon.pixel(x, y)), 255) << x << "," << y;
}

// Round buttons: clear corners and a solid middle.
TEST(BrvPixList, RoundButtonsAreDiscs) {
    // The round buttons come before the first flat arrow, so its index ends the loop.
    for (int index = 0; index < BrvPix::ArrLfGr; ++index) {
        const QImage button = BrvPix::Get(index);
        const int last = button.width() - 1;
        EXPECT_EQ(qAlpha(button.pixel(0, 0)), 0) << index;
        EXPECT_EQ(qAlpha(button.pixel(last, last)), 0) << index;
        EXPECT_EQ(qAlpha(button.pixel(last / 2, last / 2)), 255) << index;
    }
}

// Which way an arrow points: its head, the wider part, puts more of the
// arrow's colour on that side.
int ArrowMassRightOfCentre(const QImage& picture, bool (*isArrow)(QRgb)) {
    int balance = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            if (!isArrow(picture.pixel(x, y))) continue;
            // Compares the pixel's centre with the picture's middle, both doubled to stay in whole
            // numbers. At width 16, column 7 gives 15 and counts left, column 8 gives 17 and
            // counts right. At width 19, column 9 gives exactly 19 and counts for neither side, so
            // a symmetric shape balances to 0.
            if (2 * x + 1 > picture.width()) ++balance;
            if (2 * x + 1 < picture.width()) --balance;
        }
    return balance;
}

bool IsRedArrow(QRgb p) {
    // Red must lead both other channels by more than 60, which rules out white, grey and yellow;
    // the alpha limit drops blended edge pixels.
    return qAlpha(p) > 200 && qRed(p) > qGreen(p) + 60 && qRed(p) > qBlue(p) + 60;
}
bool IsYellowArrow(QRgb p) {
    // Red and green both high with blue held low: white fails on its blue, and red fails on its
    // green.
    return qAlpha(p) > 200 && qRed(p) > 150 && qGreen(p) > 150 && qBlue(p) < 120;
}

// A flat arrow ends in a point on the side it points to and in the square
// end of its shaft on the other: the point's end column holds far less ink.
int AlphaOfColumn(const QImage& picture, int x) {
    // Adds up alpha rather than counting pixels, so a faint edge pixel weighs little. The column
    // must lie inside the picture.
    int sum = 0;
    for (int y = 0; y < picture.height(); ++y)
        sum += qAlpha(picture.pixel(x, y));
    return sum;
}

TEST(BrvPixList, ArrowsPointTheWayTheirNamesSay) {
    for (int size = 0; size < 6; ++size) {
        EXPECT_GT(ArrowMassRightOfCentre(BrvPix::Get(BrvPix::RightRnBRB + size), IsRedArrow), 0) << size;
        EXPECT_LT(ArrowMassRightOfCentre(BrvPix::Get(BrvPix::LeftRnBRB + size), IsRedArrow), 0) << size;
        EXPECT_GT(ArrowMassRightOfCentre(BrvPix::Get(BrvPix::RightRnBGY + size), IsYellowArrow), 0) << size;
        EXPECT_LT(ArrowMassRightOfCentre(BrvPix::Get(BrvPix::LeftRnBGY + size), IsYellowArrow), 0) << size;
        const QImage right = BrvPix::Get(BrvPix::ArrRtGr + size);
        const QImage left = BrvPix::Get(BrvPix::ArrLfGr + size);
        // The right arrow's shaft ends at column 0 and its point at the last column; the left
        // arrow is the mirror case. The factor of 2 keeps a nearly even shape from passing.
        EXPECT_GT(AlphaOfColumn(right, 0), 2 * AlphaOfColumn(right, right.width() - 1)) << size;
        EXPECT_GT(AlphaOfColumn(left, left.width() - 1), 2 * AlphaOfColumn(left, 0)) << size;
    }
}

TEST(BrvPixList, StopShowsARedSquareInTheMiddle) {
    for (int size = 0; size < 6; ++size) {
        const QImage stop = BrvPix::Get(BrvPix::VidStop + size);
        // The middle pixel belongs to the square, so the red test written for the arrows serves
        // here as well.
        const QRgb middle = stop.pixel(stop.width() / 2, stop.height() / 2);
        EXPECT_TRUE(IsRedArrow(middle)) << size;
    }
}

TEST(BrvPixList, PlayingDiffersFromIdle) {
    // Compares the pictures' contents at equal size, so a button drawn the same in both states
    // fails.
    for (int size = 0; size < 6; ++size)
        EXPECT_NE(BrvPix::Get(BrvPix::VidPlyOf + size), BrvPix::Get(BrvPix::VidPlyOn + size)) << size;
}

TEST(BrvPixList, IndexOutsideTheListGivesNoPicture) {
    const BrvPix& list = BrvPix::Iml();
    // The nearest index on either side of the valid 0 to 62, one more beyond, and the two extremes
    // of int, where a check that did arithmetic on the index could overflow.
    for (int index : {-1, 63, 64, INT_MIN, INT_MAX}) {
        EXPECT_TRUE(BrvPix::Get(index).isNull()) << index;
        EXPECT_TRUE(list.Name(index).isEmpty()) << index;
        EXPECT_EQ(list.HotSpot(index), QPoint(0, 0)) << index;
        EXPECT_TRUE(BrvPix::ResourcePath(index).isEmpty()) << index;
    }
}

TEST(BrvPixList, UnknownNamesAreNotFound) {
    const BrvPix& list = BrvPix::Iml();
    // Only the sign is checked: callers can rely on a negative result for "not found", not on a
    // certain number.
    EXPECT_LT(list.Find(u"NoSuchPicture"), 0);
    EXPECT_LT(list.Find(u""), 0);
    EXPECT_LT(list.Find(u"vidstop"), 0); // names are case-sensitive
    // The extension belongs to the resource path and is not part of the name.
    EXPECT_LT(list.Find(u"VidStop.png"), 0);
}

// A size letter, the name suffix it selects and the index at which VidStop is then found.
struct SizedCase {
    char letter;
    const char* suffix;
    int vidStopIndex;
};

class BrvPixSized : public testing::TestWithParam<SizedCase> {};

TEST_P(BrvPixSized, PicksTheSizeVariantOfTheLetter) {
    const SizedCase& c = GetParam();
    EXPECT_STREQ(BrvPix::SizeSuffix(c.letter), c.suffix);
    EXPECT_EQ(BrvPix::Iml().FindSized(u"VidStop", c.letter), c.vidStopIndex);
}

// VidStop starts at 24, so the expected index is 24 plus the suffix's place in the order of sizes:
// "H" is fourth and gives 27. The letters 'c' and 's' share the largest size with 'g'. A letter
// without a size of its own, a capital 'G' included, gets the plain name.
INSTANTIATE_TEST_SUITE_P(Letters, BrvPixSized,
                         testing::Values(SizedCase{'n', "", 24}, SizedCase{'l', "L", 25},
                                         SizedCase{'j', "J", 26}, SizedCase{'h', "H", 27},
                                         SizedCase{'e', "E", 28}, SizedCase{'g', "G", 29},
                                         SizedCase{'c', "G", 29}, SizedCase{'s', "G", 29},
                                         SizedCase{'t', "", 24}, SizedCase{'G', "", 24},
                                         SizedCase{'\0', "", 24}));

// These two pictures exist in one size only. With 'g' the suffixed name "emptycurG" is not in the
// list, so the plain name is used; a name unknown in both forms still gives a negative index.
TEST(BrvPixList, SizedLookupFallsBackToThePlainName) {
    const BrvPix& list = BrvPix::Iml();
    EXPECT_EQ(list.FindSized(u"emptycur", 'g'), BrvPix::EmptyCur);
    EXPECT_EQ(list.FindSized(u"Trans", 'l'), BrvPix::Trans);
    EXPECT_LT(list.FindSized(u"NoSuchPicture", 'g'), 0);
    EXPECT_LT(list.FindSized(u"NoSuchPicture", 'n'), 0);
}

} // namespace
