/*
 * A check box that paints its own paper, label and focus mark and asks the style only for the
 * indicator. BoxRect derives the box from the control's height, font and caption, LabelRect starts
 * from the box's width, and paintEvent draws into both, so a change of layout belongs in those two
 * methods. A click anywhere in the control toggles it.
 */
#include "controls/BvOpt.h"

#include "controls/UiLook.h"
#include "platform/UiStyle.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionButton>

#include <algorithm>

namespace {

constexpr int kDesignBoxSize = 13;
constexpr int kLabelGap = 4;
// The style draws a box's edge a shade darker than this colour.
const QColor kBoxEdgeSource(48, 48, 48);

} // namespace

BvOpt::BvOpt(QWidget* parent) : BvOpt(QString(), parent) {}

BvOpt::BvOpt(const QString& caption, QWidget* parent) : QCheckBox(caption, parent) {
    setFocusPolicy(Qt::NoFocus);
    setFont(UiFont);
}

void BvOpt::SetDesignRect(int x, int y, int cx, int cy) {
    design = {x, y, cx, cy};
    setGeometry(design.Rect());
}

// Changes only the picture: the control still toggles as a check box.
void BvOpt::SetSwitchLook(bool on) {
    switchLook = on;
    update();
}

int BvOpt::BoxSize() {
    // The horizontal scale sets both sides, so the box stays square. At 1.5 the sum is 19.5 + 0.5,
    // giving 20.
    return static_cast<int>(static_cast<float>(kDesignBoxSize) * UiScaleX + 0.5f);
}

QRect BvOpt::LabelRect() const {
    const QRect area = contentsRect();
    const int box = BoxRect().width();
    const int textHeight = QFontMetrics(font()).size(0, text()).height();
    return QRect(area.left() + box + kLabelGap, area.top() + (area.height() - textHeight) / 2,
                 area.width() - box - kLabelGap, textHeight);
}

QRect BvOpt::BoxRect() const {
    const QRect area = contentsRect();
    // A control that has no height yet keeps the full box size instead of shrinking it to nothing.
    const int box = area.height() > 0 ? std::min(BoxSize(), area.height()) : BoxSize();
    if (text().isEmpty())
        return QRect(area.left() + (area.width() - box) / 2, area.top() + (area.height() - box) / 2, box,
                     box);
    const int textHeight = QFontMetrics(font()).size(0, text()).height();
    const int labelTop = area.top() + (area.height() - textHeight) / 2;
    const int centred = labelTop + (textHeight - box) / 2;
    // For height 20, text 16 and box 13, the label starts at 2 and the box at 3, within the
    // allowed 0 to 7. std::clamp needs its lower bound no greater than its upper one, so the
    // height is tested first.
    const int top = area.height() >= box ? std::clamp(centred, area.top(), area.bottom() + 1 - box) : centred;
    return QRect(area.left(), top, box, box);
}

// The whole control toggles, label included, as the framework's option does.
bool BvOpt::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void BvOpt::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!transparent) painter.fillRect(rect(), paper);
    QStyleOptionButton option;
    option.initFrom(this);
    // The box keeps the interface paper whatever the row or panel behind it,
    // and a dark edge, so an empty box shows on grey rows and panels too.
    option.palette.setColor(QPalette::Base, QApplication::palette().color(QPalette::Base));
    option.palette.setColor(QPalette::Window, kBoxEdgeSource);
    option.palette.setColor(QPalette::Text, QApplication::palette().color(QPalette::Text));
    // The focus mark is drawn around the label below, so the style must not add one to the box.
    option.state &= ~QStyle::State_HasFocus;
    option.state |= isChecked() ? QStyle::State_On : QStyle::State_Off;
    // initFrom knows nothing of a button being held down, so that state is added by hand.
    if (isDown()) option.state |= QStyle::State_Sunken;
    const QStyle::PrimitiveElement element =
        switchLook ? QStyle::PE_IndicatorRadioButton : QStyle::PE_IndicatorCheckBox;

    option.rect = BoxRect();
    style()->drawPrimitive(element, &option, &painter, this);
    if (text().isEmpty()) return;
    const QRect label = LabelRect();

    painter.setFont(font());
    painter.setPen(isEnabled() ? ink : palette().color(QPalette::Disabled, QPalette::WindowText));
    painter.drawText(label, Qt::AlignLeft | Qt::AlignTop, text());
    // The constructor's NoFocus policy keeps Tab and clicks from giving focus, so this shows only
    // when code sets it.
    if (hasFocus()) {
        const int textWidth = QFontMetrics(font()).size(0, text()).width();
        // The mark leaves 2 pixels on each side of the text and is cut to the control. drawRect
        // paints one pixel past the given width and height, which the last adjustment takes back.
        const QRect focus =
            QRect(label.left() - kLabelGap + 2, label.top() - 1, textWidth + 4, label.height() + 2) & rect();
        painter.setPen(QPen(ink, 1, Qt::DotLine));
        painter.drawRect(focus.adjusted(0, 0, -1, -1));
    }
}
