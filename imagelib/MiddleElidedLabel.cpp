#include "imagelib/MiddleElidedLabel.h"

#include <QScreen>

#include <algorithm>

namespace BrvImgUt {

namespace {

// What a dialog needs around the label (its frame, margins and layout
// spacing) stays free of the screen's width.
constexpr int kRoomAroundOnScreen = 120;
// The narrowest the label may be squeezed: the dots and a few letters.
constexpr int kMinimumCharacters = 12;

} // namespace

MiddleElidedLabel::MiddleElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MiddleElidedLabel::SetFullText(const QString& text) {
    fullText = text;
    setToolTip(text);
    Elide();
    updateGeometry();
}

QSize MiddleElidedLabel::sizeHint() const {
    const int frame = width() - contentsRect().width();
    int wanted = fontMetrics().horizontalAdvance(fullText) + frame + 2 * margin() + 2;
    if (const QScreen* shown = screen())
        wanted = std::min(wanted, shown->availableGeometry().width() - kRoomAroundOnScreen);
    return {std::max(wanted, minimumSizeHint().width()), QLabel::sizeHint().height()};
}

QSize MiddleElidedLabel::minimumSizeHint() const {
    return {fontMetrics().averageCharWidth() * kMinimumCharacters, QLabel::minimumSizeHint().height()};
}

void MiddleElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void MiddleElidedLabel::Elide() {
    const int room = contentsRect().width() - 2 * margin();
    const bool fits = fontMetrics().horizontalAdvance(fullText) <= room;
    setText(fits ? fullText : fontMetrics().elidedText(fullText, Qt::ElideMiddle, room));
}

} // namespace BrvImgUt
