/*
 * Sizes, places and styles the caption of a group box. SetTitle unpacks its two codes, measures
 * the text at design size and centres or aligns the caption within design.cx, so the box needs its
 * design rectangle first. Rescale later rebuilds the font from the stored captionStyle and
 * fontDelta.
 */
#include "controls/BvTitleBox.h"

#include "controls/BvFrame.h"
#include "controls/BvText.h"
#include "controls/UiLook.h"
#include "platform/UiStyle.h"

#include <QFontMetrics>

namespace {

constexpr int kDesignFontHeight = 11;

} // namespace

BvTitleBox::BvTitleBox(QWidget* parent) : BvPanel(parent), caption(new BvText(this)) {}

QFont BvTitleBox::CaptionFont(int height) const {
    QFont font = UiFont;
    font.setBold(captionStyle == 1 || captionStyle == 3);
    font.setUnderline(captionStyle == 2);
    font.setPixelSize(UiFontPixels(height));
    return font;
}

void BvTitleBox::SetTitle(const QString& text, const QColor& captionPaper, const QColor& captionInk,
                          int frameAlign, int fontCode) {
    // 205 gives alignment 2 and kind 5; a plain 5 gives alignment 0, which centres.
    const int alignment = frameAlign < 100 ? 0 : frameAlign / 100;
    const int kind = frameAlign < 100 ? frameAlign : frameAlign % 100;
    // 301 gives style 1 and a font height 3 above the design height.
    const int style = fontCode < 100 ? fontCode : fontCode % 100;
    const int delta = fontCode < 100 ? 0 : fontCode / 100;
    captionStyle = style;
    if (delta > 0) caption->fontDelta = delta;

    const QFont font = CaptionFont(kDesignFontHeight + delta);
    const QFontMetrics metrics(font);
    const int textWidth = metrics.horizontalAdvance(text);
    const int textHeight = metrics.height();
    const int width = textWidth + 6;
    const int height = textHeight + (kind <= 3 ? 1 : 3);
    int x = (design.cx - width) / 2;
    if (alignment == 2) x = design.cx - width;
    if (alignment == 1) x = 0;
    caption->SetDesignRect(x, 0, width, height);

    caption->SetPaper(captionPaper, true);
    caption->ink = captionInk;
    caption->SetInk(captionInk);
    caption->setFont(font);
    caption->setAlignment(Qt::AlignCenter);
    // A kind outside this range leaves the caption's frame as it was.
    if (kind >= kBvThinSunken && kind <= kBvSeparators) caption->SetFrameKind(kind);
    caption->setText(text);
}

void BvTitleBox::Rescale(bool placeSelf) {
    BvPanel::Rescale(placeSelf);
    // Set after the base pass, so the caption's own style and size delta have the last word.
    caption->setFont(CaptionFont(UiFontHeight + caption->fontDelta));
}
