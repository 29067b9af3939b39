/*
 * Checks that one call to ApplyUiStyle fills the global interface values from a size letter, and
 * that a registered hook runs once those values are in place. The values outlive each test, so
 * both tests finish by applying 'W', 'n', false.
 */
#include "platform/UiStyle.h"

#include <gtest/gtest.h>

namespace {

struct StyleRow {
    char letter;
    int fontHeight;
    float scaleX, scaleY;
    int markSize, lineWidth;
};

class UiStyleTest : public ::testing::TestWithParam<StyleRow> {};

TEST_P(UiStyleTest, SizeLetterSetsTheInterfaceValues) {
    const StyleRow& row = GetParam();
    ApplyUiStyle('S', row.letter, true);
    EXPECT_EQ(UiColorScheme, 'S');
    EXPECT_EQ(UiSizeLetter, row.letter);
    EXPECT_TRUE(UiAltButtons);
    EXPECT_EQ(UiFontHeight, row.fontHeight);
    // Compared exactly, so the scale must be the very float the row's division gives, such as
    // 105/44 for 'g'.
    EXPECT_EQ(UiScaleX, row.scaleX);
    EXPECT_EQ(UiScaleY, row.scaleY);
    EXPECT_EQ(UiMarkSize, row.markSize);
    EXPECT_EQ(UiLineWidth, row.lineWidth);
    ApplyUiStyle('W', 'n', false);
}

// 't' and the null letter expect the numbers of 'n', yet UiSizeLetter must still hold the letter
// passed.
INSTANTIATE_TEST_SUITE_P(
    Letters, UiStyleTest,
    ::testing::Values(StyleRow{'c', 33, 3.0f, 3.0f, 16, 3}, StyleRow{'e', 22, 2.0f, 2.0625f, 12, 2},
                      StyleRow{'g', 26, 105.0f / 44.0f, 38.0f / 16.0f, 12, 2},
                      StyleRow{'h', 18, 72.0f / 44.0f, 27.0f / 16.0f, 9, 2},
                      StyleRow{'j', 15, 61.0f / 44.0f, 22.0f / 16.0f, 9, 2},
                      StyleRow{'l', 13, 53.0f / 44.0f, 19.0f / 16.0f, 6, 1},
                      StyleRow{'s', 44, 4.0f, 4.0f, 16, 3}, StyleRow{'n', 11, 1.0f, 1.0f, 6, 1},
                      StyleRow{'t', 11, 1.0f, 1.0f, 6, 1}, StyleRow{'\0', 11, 1.0f, 1.0f, 6, 1}));

// Globals because the hook's lambda captures nothing.
int gHookCalls = 0;
int gHeightSeenByHook = 0;

TEST(UiStyleHook, RunsAfterTheValuesAreSet) {
    SetUiStyleHook([] {
        ++gHookCalls;
        gHeightSeenByHook = UiFontHeight;
    });
    // 'h' gives height 18 where 'n' gives 11, so a hook run too early would be noticed.
    ApplyUiStyle('W', 'h', false);
    SetUiStyleHook(nullptr);
    EXPECT_EQ(gHookCalls, 1);
    EXPECT_EQ(gHeightSeenByHook, 18);
    ApplyUiStyle('W', 'n', false);
    EXPECT_EQ(gHookCalls, 1);
}

} // namespace
