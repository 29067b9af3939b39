// The library's font chooser, driven as a user would.
#include "DialogDriver.h"
#include "imagelib/TImgIO.h"

#include <QFontDialog>

#include <gtest/gtest.h>

using namespace BrvImgUt;
using DialogDriver::WhenShown;

namespace {

TEST(FontDialogTest, OkWritesBackTheChosenFont) {
    std::string face = "DejaVu Sans";
    short points = 12, weight = 400;
    uint8 italic = 0, charset = 0;
    QFont started, shown;
    WhenShown<QFontDialog>([&](QFontDialog* d) {
        started = d->currentFont();
        QFont chosen = d->currentFont();
        chosen.setPointSize(18);
        chosen.setWeight(QFont::Bold);
        chosen.setItalic(true);
        d->setCurrentFont(chosen);
        // What the dialog shows after the choice: its styles come from the
        // fonts installed, so the test takes them from there.
        shown = d->currentFont();
        d->accept();
    });
    ASSERT_TRUE(TImgIO::ChooseFontDialog(nullptr, face, points, weight, italic, charset, 0));
    EXPECT_EQ(started.pointSize(), 12);
    EXPECT_EQ(started.family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(points, 18);
    EXPECT_EQ(weight, short(shown.weight()));
    EXPECT_EQ(italic, shown.italic() ? 1 : 0);
    EXPECT_EQ(charset, 0);
    EXPECT_EQ(face, "DejaVu Sans");
}

TEST(FontDialogTest, CancelChangesNothing) {
    std::string face = "Serif";
    short points = 9, weight = 700;
    uint8 italic = 1, charset = 2;
    WhenShown<QFontDialog>([](QFontDialog* d) { d->reject(); });
    EXPECT_FALSE(TImgIO::ChooseFontDialog(nullptr, face, points, weight, italic, charset, 0));
    EXPECT_EQ(face, "Serif");
    EXPECT_EQ(points, 9);
    EXPECT_EQ(weight, 700);
    EXPECT_EQ(italic, 1);
    EXPECT_EQ(charset, 2);
}

} // namespace
