// The outside note: its box, frame, text and the point it hands back.
#include "engine/TOutsideNote.h"
#include "imagelib/DibPainter.h"
#include "platform/UiStyle.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>

namespace {

// Right and bottom lie one past the last painted column and row; the larger-note test finds the
// red frame at right - 1.
struct Box {
    int left, top, right, bottom;
};

// The box as the note lays it out for the current interface values.
Box ExpectedBox(int width, int height) {
    // Every edge follows from this font's metrics, so it must match the one the note draws with.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(UiFontHeight);
    font.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics metrics(font);
    const int tw = metrics.horizontalAdvance(QString::fromLatin1(TOutsideNote::kText));
    const int th = metrics.height();
    // The two halves are rounded separately. With width 500 and tw 101, left is 250 - 55 = 195,
    // while (500 - 111) / 2 would give 194.
    const int left = width / 2 - (tw + 10) / 2;
    const int top = (height - th - 10) / 2;
    return {left, top, left + tw + 10, top + th + 10};
}

// Pixels are stored blue, green, red, so red is read from p[2].
bool IsColor(const BrvImgUt::TDibImg& img, int x, int y, int r, int g, int b) {
    const std::uint8_t* p = img.PixelAt(x, y);
    return p[2] == r && p[1] == g && p[0] == b;
}

TEST(OutsideNote, DrawsAGreyBoxFramedInRedWithBlackText) {
    ApplyUiStyle('W', 'n', false);
    BrvImgUt::TDibImg frame;
    ASSERT_TRUE(frame.Create(500, 200, 0, 0));
    // Draw overwrites both; -1 would show a value left unset.
    int x = -1, y = -1;
    {
        BrvImgUt::DibPainter painter(frame);
        TOutsideNote::Draw(painter, 500, 200, x, y);
    }
    const Box box = ExpectedBox(500, 200);
    EXPECT_EQ(x, 250);
    EXPECT_EQ(y, box.bottom - UiMarkSize - 4);

    EXPECT_TRUE(IsColor(frame, box.left + 3, box.top + 3, 192, 192, 192));
    EXPECT_TRUE(IsColor(frame, box.right - 3, box.bottom - 3, 192, 192, 192));
    EXPECT_TRUE(IsColor(frame, 250, box.top, 255, 0, 0));
    EXPECT_TRUE(IsColor(frame, box.left, (box.top + box.bottom) / 2, 255, 0, 0));
    // Outside the box nothing is drawn.
    EXPECT_TRUE(IsColor(frame, box.left - 5, box.top - 5, 0, 0, 0));
    EXPECT_TRUE(IsColor(frame, 2, 2, 0, 0, 0));

    int black = 0;
    // The background is black too, so the count stays inside the frame, where black can come only
    // from the text.
    for (int yy = box.top + 4; yy < box.bottom - 3; ++yy)
        for (int xx = box.left + 5; xx < box.right - 5; ++xx)
            black += IsColor(frame, xx, yy, 0, 0, 0);
    EXPECT_GT(black, 20);
}

TEST(OutsideNote, LargerInterfaceDrawsALargerNote) {
    ApplyUiStyle('W', 'e', false);
    // ExpectedBox reads the current interface values, so the large box is measured before the
    // style changes back to 'n'.
    const Box large = ExpectedBox(900, 600);
    int x = 0, y = 0;
    BrvImgUt::TDibImg frame;
    ASSERT_TRUE(frame.Create(900, 600, 0, 0));
    {
        BrvImgUt::DibPainter painter(frame);
        TOutsideNote::Draw(painter, 900, 600, x, y);
    }
    EXPECT_EQ(y, large.bottom - UiMarkSize - 4);
    EXPECT_TRUE(IsColor(frame, large.right - 1, (large.top + large.bottom) / 2, 255, 0, 0));
    ApplyUiStyle('W', 'n', false);
    const Box normal = ExpectedBox(900, 600);
    EXPECT_GT(large.right - large.left, normal.right - normal.left);
}

} // namespace
