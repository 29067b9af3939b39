// Long paths shortened for labels: what fits stays, the rest keeps its
// head and the longest tail that fits.
#include "controls/CompactPathToWidth.h"

#include <QFontMetrics>
#include <gtest/gtest.h>

namespace {

class CompactPathTest : public ::testing::Test {
  protected:
    QFont font{"DejaVu Sans", 10};
    // Measures with the font that is passed to CompactPathToWidth, so the limits below are exact
    // to the pixel.
    int Width(const QString& text) const { return QFontMetrics(font).horizontalAdvance(text); }
};

TEST_F(CompactPathTest, ATextThatFitsIsReturnedUnchanged) {
    const QString path = "/home/user/Pictures/beads.jpg";
    // A width equal to the text's own still counts as fitting.
    EXPECT_EQ(CompactPathToWidth(path, Width(path), font), path);
    EXPECT_EQ(CompactPathToWidth(path, Width(path) + 50, font), path);
}

TEST_F(CompactPathTest, ALongPathKeepsItsHeadAndTheLongestTailThatFits) {
    const QString path = "/home/user/Pictures/Holidays/2026/Summer/beads-and-gems.jpg";
    const int width = Width(path) / 2;
    const QString shown = CompactPathToWidth(path, width, font);
    // Fatal, because mid(6) yields the tail only behind a prefix of three characters and three
    // dots.
    ASSERT_TRUE(shown.startsWith("/ho...")) << shown.toStdString();
    const QString tail = shown.mid(6);
    EXPECT_TRUE(path.endsWith(tail));
    EXPECT_LE(Width(shown), width);
    // One character more of the tail would not fit.
    const QString longer = path.right(tail.size() + 1);
    EXPECT_GT(Width("/ho..." + longer), width);
}

TEST_F(CompactPathTest, WhenNoTailFitsTheLastCharacterStands) {
    const QString path = "/home/user/picture.jpg";
    // The last character is kept even though the result is wider than asked, so a caller cannot
    // count on the width limit.
    EXPECT_EQ(CompactPathToWidth(path, 1, font), "/ho...g");
}

TEST_F(CompactPathTest, AShortTextThatDoesNotFitGetsTheDotsOnly) {
    // Three characters or fewer are all head, so no tail follows.
    EXPECT_EQ(CompactPathToWidth("ab", 1, font), "ab...");
    EXPECT_EQ(CompactPathToWidth("abc", 1, font), "abc...");
}

} // namespace
