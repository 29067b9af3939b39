/*
 * Checks that one call to ApplyUiStyle turns a colour scheme letter, a size letter and a button
 * flag into the matching process-wide values, fonts and palette. The results are read from three
 * places: the Ui globals, the application's font and palette, and the picture set. Because those
 * globals outlive a test, the fixture saves and restores them around the tests that change them.
 * The last two tests use no fixture, since they only read constants and returned values.
 */
#include "controls/UiLook.h"
#include "controls/BrvPix.h"
#include "platform/UiStyle.h"

#include <QApplication>
#include <QGuiApplication>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Every test leaves the process-wide style as it found it: the design size,
// the program's own colours, the application's font and palette.
class UiLookTest : public testing::Test {
  protected:
    void SetUp() override {
        savedFont = QApplication::font();
        savedPalette = QGuiApplication::palette();
        savedUiFont = UiFont;
        savedSystemPaper = UiSystemPaper;
    }
    // The order matters: ApplyUiStyle itself writes UiFont and the application's font and palette,
    // so the saved values have to go back after it, or they would be overwritten.
    void TearDown() override {
        ApplyUiStyle('W', 'n', false);
        UiFont = savedUiFont;
        UiSystemPaper = savedSystemPaper;
        QApplication::setFont(savedFont);
        QApplication::setPalette(savedPalette);
    }

    QFont savedFont;
    QPalette savedPalette;
    QFont savedUiFont;
    QColor savedSystemPaper;
};

struct SizeCase {
    char letter;
    int fontHeight;
    float scaleX;
    float scaleY;
    int markSize;
    int lineWidth;
    int pictureSize; // the button picture size the letter asks for
};

// Each row runs as its own test with the fixture's save and restore around it, so one letter's
// values can't leak into the next.
class UiSizeLetterCase : public UiLookTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(UiSizeLetterCase, SetsTheSizeValuesAndTheFonts) {
    const SizeCase& c = GetParam();
    ApplyUiStyle('W', c.letter, true);
    EXPECT_EQ(UiSizeLetter, c.letter);
    EXPECT_EQ(UiColorScheme, 'W');
    EXPECT_TRUE(UiAltButtons);
    EXPECT_EQ(UiFontHeight, c.fontHeight);
    // Exact comparison of floats is intended here: the y factors are sixteenths, which a float
    // holds exactly, and the x factors are rounded the same way by Nearest.
    EXPECT_EQ(UiScaleX, c.scaleX);
    EXPECT_EQ(UiScaleY, c.scaleY);
    EXPECT_EQ(UiMarkSize, c.markSize);
    EXPECT_EQ(UiLineWidth, c.lineWidth);
    // The scale of the pictures is their size over the design size of 16.
    EXPECT_EQ(UiScaleY * 16.0f, float(c.pictureSize));

    // The size is expected in both UiFont and the application's font, as widgets may take either.
    // For letter 'h' the height 18 gives 16 pixels in each.
    EXPECT_EQ(UiFont.pixelSize(), UiFontPixels(c.fontHeight));
    EXPECT_EQ(QApplication::font().pixelSize(), UiFontPixels(c.fontHeight));
    EXPECT_EQ(QApplication::font().styleHint(), QFont::SansSerif);
}

// The irregular x factors are the singles nearest to n/44.
constexpr float Nearest(double numerator) {
    // The division is done in double and rounded once to float. For 'g', 105 / 44 is about 2.386,
    // while its y factor is 38 / 16 = 2.375, so the two scales differ slightly.
    return float(numerator / 44.0);
}

// The letters 't', 'G' and the zero character give the same sizes as 'n', yet UiSizeLetter still
// keeps the letter that was passed. The match is case-sensitive: 'g' gives height 26 and 'G' gives
// 11.
INSTANTIATE_TEST_SUITE_P(
    Letters, UiSizeLetterCase,
    testing::Values(SizeCase{'c', 33, 3.0f, 3.0f, 16, 3, 48}, SizeCase{'e', 22, 2.0f, 2.0625f, 12, 2, 33},
                    SizeCase{'g', 26, Nearest(105), 2.375f, 12, 2, 38},
                    SizeCase{'h', 18, Nearest(72), 1.6875f, 9, 2, 27},
                    SizeCase{'j', 15, Nearest(61), 1.375f, 9, 2, 22},
                    SizeCase{'l', 13, Nearest(53), 1.1875f, 6, 1, 19},
                    SizeCase{'s', 44, 4.0f, 4.0f, 16, 3, 64}, SizeCase{'n', 11, 1.0f, 1.0f, 6, 1, 16},
                    SizeCase{'t', 11, 1.0f, 1.0f, 6, 1, 16}, SizeCase{'G', 11, 1.0f, 1.0f, 6, 1, 16},
                    SizeCase{'\0', 11, 1.0f, 1.0f, 6, 1, 16}),
    [](const testing::TestParamInfo<SizeCase>& info) {
        // The zero character can't be part of a test name, so it gets a word of its own.
        return info.param.letter ? std::string("letter_") + info.param.letter : std::string("letter_nul");
    });

// Where a letter has its own button pictures, they have the size its scale
// gives; 'c' and 's' scale the "G" pictures up instead.
TEST_F(UiLookTest, ButtonPicturesMatchTheScaleOfTheirLetter) {
    for (char letter : {'n', 'l', 'j', 'h', 'e', 'g'}) {
        ApplyUiStyle('W', letter, false);
        const int index = BrvPix::Iml().FindSized(u"VidStop", letter);
        // A negative index means no picture was found; the assert stops the test before Get is
        // called with it.
        ASSERT_GE(index, 0) << letter;
        EXPECT_EQ(float(BrvPix::Get(index).width()), UiScaleY * 16.0f) << letter;
    }
}

TEST_F(UiLookTest, InterfaceFontKeepsItsFaceAndFlags) {
    // Bold and underline are set first so that a style change which built a new font, instead of
    // resizing this one, would lose them and be noticed.
    UiFont.setBold(true);
    UiFont.setUnderline(true);
    const QString family = UiFont.family();
    ApplyUiStyle('W', 'h', false);
    EXPECT_EQ(UiFont.pixelSize(), UiFontPixels(18));
    EXPECT_TRUE(UiFont.bold());
    EXPECT_TRUE(UiFont.underline());
    EXPECT_EQ(UiFont.family(), family);
}

struct SchemeCase {
    char scheme;
    bool system;
};

class UiColorSchemeCase : public UiLookTest, public testing::WithParamInterface<SchemeCase> {};

TEST_P(UiColorSchemeCase, WritesItsColorSet) {
    const SchemeCase& c = GetParam();
    // A paper colour unlike the grey 171 makes the two sources distinguishable and keeps the
    // result independent of the desktop's palette.
    UiSystemPaper = QColor(240, 236, 228);
    const QColor paper = c.system ? QColor(240, 236, 228) : QColor(171, 171, 171);
    // The face doesn't follow the system paper: the system scheme uses a fixed 191 grey, the
    // others the same 171 as their paper.
    const QColor face = c.system ? QColor(191, 191, 191) : QColor(171, 171, 171);

    const UiColorSet set = UiColorsForScheme(c.scheme);
    EXPECT_EQ(set.paper, paper);
    EXPECT_EQ(set.light, paper);
    EXPECT_EQ(set.face, face);
    EXPECT_EQ(set.highlight, QColor(77, 101, 131));

    ApplyUiStyle(c.scheme, 'n', false);
    EXPECT_EQ(UiColorScheme, c.scheme);
    const QPalette palette = QGuiApplication::palette();
    EXPECT_EQ(palette.color(QPalette::Base), paper);
    EXPECT_EQ(palette.color(QPalette::Light), paper);
    EXPECT_EQ(palette.color(QPalette::Window), face);
    EXPECT_EQ(palette.color(QPalette::Button), face);
    EXPECT_EQ(palette.color(QPalette::Highlight), QColor(77, 101, 131));
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Base), paper);
}

// Only the capital 'S' selects the system colours; 's', unknown letters and zero get the program's
// grey.
INSTANTIATE_TEST_SUITE_P(Schemes, UiColorSchemeCase,
                         testing::Values(SchemeCase{'S', true}, SchemeCase{'W', false},
                                         SchemeCase{'C', false}, SchemeCase{'s', false},
                                         SchemeCase{'x', false}, SchemeCase{'\0', false}));

// Switching back from the system colours restores the program's own grey.
TEST_F(UiLookTest, LaterStyleReplacesEarlierColors) {
    UiSystemPaper = QColor(250, 250, 250);
    ApplyUiStyle('S', 'n', false);
    ApplyUiStyle('W', 'n', false);
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Base), QColor(171, 171, 171));
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), QColor(171, 171, 171));
}

TEST_F(UiLookTest, StartRemembersTheSystemPaperBeforePaintingItGrey) {
    QPalette system = QGuiApplication::palette();
    system.setColor(QPalette::Base, QColor(250, 249, 248));
    QApplication::setPalette(system);
    // A height other than 11 is set beforehand, so the later check shows that UiStartLook replaces
    // the font size.
    UiFont = UiSansFont(30);

    UiStartLook();
    EXPECT_EQ(UiSystemPaper, QColor(250, 249, 248));
    EXPECT_EQ(UiPaper, QColor(171, 171, 171));
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Base), QColor(171, 171, 171));
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Light), QColor(171, 171, 171));
    EXPECT_EQ(UiFont.pixelSize(), UiFontPixels(11));
    EXPECT_FALSE(UiFont.bold());
    EXPECT_EQ(QApplication::font().pixelSize(), UiFontPixels(11));

    // The remembered paper must still be usable after the start has painted the palette grey.
    ApplyUiStyle('S', 'n', false);
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Base), QColor(250, 249, 248));
}

TEST(UiLookConstants, SchemeCColorsAndTheStartFont) {
    EXPECT_EQ(UiSchemeCPaper, QColor(171, 171, 171));
    EXPECT_EQ(UiSchemeCInk, QColor(0, 0, 0));
    const QFont start = UiSansFont(11);
    EXPECT_EQ(start.pixelSize(), UiFontPixels(11));
    EXPECT_EQ(start.styleHint(), QFont::SansSerif);
    EXPECT_FALSE(start.bold() || start.italic() || start.underline());
}

// A height is drawn at ten elevenths of it in pixels, rounded: the sizes
// of every interface size letter.
TEST(UiLookConstants, FontPixelsForEveryHeight) {
    const std::pair<int, int> heights[] = {{8, 7},   {11, 10}, {13, 12}, {14, 13}, {15, 14},
                                           {18, 16}, {22, 20}, {26, 24}, {33, 30}, {44, 40}};
    for (const auto& [height, pixels] : heights)
        EXPECT_EQ(UiFontPixels(height), pixels) << height;
    // Ten elevenths of 0 is 0, but the result is held at 1 or more, because Qt doesn't accept a
    // pixel size of 0.
    EXPECT_EQ(UiFontPixels(0), 1);
}

} // namespace
