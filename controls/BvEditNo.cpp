#include "controls/BvEditNo.h"

#include "controls/UiLook.h"

#include <QKeyEvent>

namespace {

// Text on a dark paper is drawn light so the number stays readable.
QColor TextFor(const QColor& background) {
    return background.lightness() < 128 ? QColor(192, 192, 192) : QColor(0, 0, 0);
}

} // namespace

BvEditNo::BvEditNo(QWidget* parent) : QLineEdit(parent) {
    // Tab has to reach the field and leave it again, as in any form.
    setFocusPolicy(Qt::StrongFocus);
    setFont(UiFont);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFrame(false);
    RestoreOwnStyle();
}

void BvEditNo::SetDesignRect(int x, int y, int cx, int cy) {
    design = {x, y, cx, cy};
    setGeometry(design.Rect());
}

void BvEditNo::ApplyColors(bool paintBackground, const QColor& background) {
    QPalette colors = palette();
    colors.setColor(QPalette::Base, paintBackground ? background : QColor(Qt::transparent));
    colors.setColor(QPalette::Text, TextFor(paintBackground ? background : paper));
    setPalette(colors);
    setAutoFillBackground(false);
    update();
}

void BvEditNo::SetPaper(const QColor& newPaper, bool newNoBackground) {
    paper = newPaper;
    noBackground = newNoBackground;
    ApplyColors(!noBackground, paper);
}

void BvEditNo::UseFrameworkStyle() {
    setFrame(true);
    ApplyColors(true, UiSystemPaper);
}

void BvEditNo::RestoreOwnStyle() {
    setFrame(false);
    ApplyColors(!noBackground, paper);
}

std::optional<int> BvEditNo::GetValue() const {
    bool ok = false;
    const int value = text().trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return value;
}

void BvEditNo::SetValue(int value) {
    setText(QString::number(value));
}

bool BvEditNo::AcceptsKey(int key, const QString& text, Qt::KeyboardModifiers modifiers) {
    if (modifiers & (Qt::AltModifier | Qt::MetaModifier)) return false;
    if (modifiers & Qt::ControlModifier) return key == Qt::Key_A;
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Space:
    case Qt::Key_Minus:
    case Qt::Key_Backspace:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;
    default:
        break;
    }
    return key >= Qt::Key_0 && key <= Qt::Key_9 && text.size() == 1 && text[0].isDigit();
}

void BvEditNo::keyPressEvent(QKeyEvent* event) {
    if (!AcceptsKey(event->key(), event->text(), event->modifiers())) {
        event->ignore();
        return;
    }
    QLineEdit::keyPressEvent(event);
    // The line edit lets Enter go on to the window, whose default button
    // would then act on a value the user only meant to confirm.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) event->accept();
}
