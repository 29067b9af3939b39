#include "controls/BvOpt.h"

#include "controls/UiLook.h"
#include "platform/UiStyle.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionButton>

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

void BvOpt::SetSwitchLook(bool on) {
    switchLook = on;
    update();
}

int BvOpt::BoxSize() {
    return static_cast<int>(static_cast<float>(kDesignBoxSize) * UiScaleX + 0.5f);
}

QRect BvOpt::LabelRect() const {
    const int box = BoxSize();
    const int textHeight = QFontMetrics(font()).size(0, text()).height();
    return QRect(box + kLabelGap, (height() - textHeight) / 2, width() - box - kLabelGap, textHeight);
}

// The whole control toggles, label included, as the framework's option does.
bool BvOpt::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void BvOpt::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!transparent) painter.fillRect(rect(), paper);
    const int box = BoxSize();
    QStyleOptionButton option;
    option.initFrom(this);
    // The box keeps the interface paper whatever the row or panel behind it,
    // and a dark edge, so an empty box shows on grey rows and panels too.
    option.palette.setColor(QPalette::Base, QApplication::palette().color(QPalette::Base));
    option.palette.setColor(QPalette::Window, kBoxEdgeSource);
    option.palette.setColor(QPalette::Text, QApplication::palette().color(QPalette::Text));
    option.state &= ~QStyle::State_HasFocus;
    option.state |= isChecked() ? QStyle::State_On : QStyle::State_Off;
    if (isDown()) option.state |= QStyle::State_Sunken;
    const QStyle::PrimitiveElement element =
        switchLook ? QStyle::PE_IndicatorRadioButton : QStyle::PE_IndicatorCheckBox;

    if (text().isEmpty()) {
        option.rect = QRect((width() - box) / 2, (height() - box) / 2, box, box);
        style()->drawPrimitive(element, &option, &painter, this);
        return;
    }
    const QRect label = LabelRect();
    option.rect = QRect(0, label.top() + (label.height() - box) / 2, box, box);
    style()->drawPrimitive(element, &option, &painter, this);

    painter.setFont(font());
    painter.setPen(isEnabled() ? ink : palette().color(QPalette::Disabled, QPalette::WindowText));
    painter.drawText(label, Qt::AlignLeft | Qt::AlignTop, text());
    if (hasFocus()) {
        const int textWidth = QFontMetrics(font()).size(0, text()).width();
        const QRect focus = QRect(box + 2, label.top() - 1, textWidth + 4, label.height() + 2) & rect();
        painter.setPen(QPen(ink, 1, Qt::DotLine));
        painter.drawRect(focus.adjusted(0, 0, -1, -1));
    }
}
