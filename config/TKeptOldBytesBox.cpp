#include "config/TKeptOldBytesBox.h"

#include "platform/TKeptOldBytes.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <climits>

namespace {

// The text's view as wide as a line of a few names and as tall as the
// text, within part of the screen: the rest scrolls, so the box and its
// button stay on the screen whatever the names' lengths.
void SizeToText(QPlainTextEdit& view, const QString& text, const QScreen& screen) {
    const QRect room = screen.availableGeometry();
    const QFontMetrics metrics(view.font());
    const int chrome = 2 * (view.frameWidth() + int(view.document()->documentMargin())) +
                       view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &view);
    const int width = std::min(metrics.averageCharWidth() * 80, room.width() * 2 / 3 - chrome);
    const int height =
        metrics.boundingRect(QRect(0, 0, width, INT_MAX / 2), Qt::TextWrapAnywhere, text).height() + chrome;
    view.setMinimumSize(width + chrome, std::min(height, room.height() / 2));
}

} // namespace

bool TKeptOldBytesBox::Tell(QWidget* parent) {
    const QString text = TKeptOldBytes::Text(TKeptOldBytes::Take());
    if (text.isEmpty()) return false;
    QDialog box(parent);
    box.setWindowTitle(QStringLiteral("Quorella Configuration"));
    auto* icon = new QLabel(&box);
    const int side = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    icon->setPixmap(
        box.style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, &box).pixmap(side, side));
    // The names are the user's files': markup in one shows as it is, a name
    // longer than a line breaks anywhere and shows whole, and the user may
    // select a name to copy it and find the file.
    auto* view = new QPlainTextEdit(text, &box);
    view->setReadOnly(true);
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    auto* grid = new QGridLayout(&box);
    grid->addWidget(icon, 0, 0, Qt::AlignTop);
    grid->addWidget(view, 0, 1);
    grid->addWidget(buttons, 1, 0, 1, 2);
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) SizeToText(*view, text, *screen);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Ok)->setFocus();
    box.exec();
    return true;
}

void TKeptOldBytesBox::TellWhenShown(QWidget* window) {
    // Timed on the window, the call goes with it if the window goes first.
    QTimer::singleShot(0, window, [window] { Tell(window); });
}
