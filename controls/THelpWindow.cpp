#include "controls/THelpWindow.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPalette>
#include <QScreen>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace {

constexpr QSize kPreferredSize(640, 560);
// Narrower or lower than this a page no longer reads well beside a window.
constexpr int kMinimumWidth = 400;
constexpr int kMinimumHeight = 300;
// Title bar and borders a window manager adds, for a window not yet shown
// (a shown window knows its own).
constexpr QSize kFrameGuess(8, 36);

} // namespace

THelpWindow::THelpWindow() : browser(new QTextBrowser(this)) {
    setWindowTitle("Quorella Help");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser);
    setFocusProxy(browser);
    browser->setOpenLinks(true);
    browser->setOpenExternalLinks(true);
    // Pages read as black on white whatever the interface colours are.
    QPalette colors = browser->palette();
    colors.setColor(QPalette::Base, Qt::white);
    colors.setColor(QPalette::Text, Qt::black);
    browser->setPalette(colors);
    resize(kPreferredSize);
    // A modal dialog opened or closed while help is on show moves the focus;
    // the window then follows the modal window now on top, so closing the
    // dialog that asked for help leaves the window usable beside the one
    // below it.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
        if (isVisible()) FollowModalWindow();
    });
}

QWidget* THelpWindow::AskingWindow() const {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != this) return modal->window();
    QWidget* active = QApplication::activeWindow();
    return active && active != this ? active : nullptr;
}

void THelpWindow::FollowModalWindow() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == this) modal = nullptr;
    if (modal != owner) {
        if (owner) owner->removeEventFilter(this);
        owner = modal;
        if (owner) owner->installEventFilter(this);
    }
    QWidget* belongsTo = modal ? modal->window() : onTopOwner.data();
    QWindow* ownerWindow = belongsTo ? belongsTo->windowHandle() : nullptr;
    if (!windowHandle()) create();
    if (windowHandle()->transientParent() != ownerWindow) windowHandle()->setTransientParent(ownerWindow);
}

void THelpWindow::StayAbove(QWidget* asking) {
    // The configuration window that the saver opens over its show belongs
    // to the saver: help asked for there has to clear the saver too.
    QWidget* onTop = asking;
    while (onTop && !onTop->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        onTop = onTop->parentWidget() ? onTop->parentWidget()->window() : nullptr;
    if (!onTop) return;
    onTopOwner = onTop;
    // Changing the flags makes a new native window, which has to be shown
    // again; the caller shows it.
    if (!windowFlags().testFlag(Qt::WindowStaysOnTopHint)) setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

QRect THelpWindow::PlaceBeside(const QRect& explained, const QSize& size, const QRect& area) {
    const QSize fitted = size.boundedTo(area.size());
    const int rightRoom = area.right() - explained.right();
    const int leftRoom = explained.left() - area.left();
    const int belowRoom = area.bottom() - explained.bottom();
    const int aboveRoom = explained.top() - area.top();
    const auto clampTo = [](int value, int low, int high) {
        return std::clamp(value, low, std::max(low, high));
    };
    if (std::max(rightRoom, leftRoom) >= kMinimumWidth) {
        const bool right = rightRoom >= leftRoom;
        const int width = std::min(fitted.width(), right ? rightRoom : leftRoom);
        const int x = right ? explained.right() + 1 : explained.left() - width;
        const int y = clampTo(explained.top(), area.top(), area.bottom() + 1 - fitted.height());
        return {x, y, width, fitted.height()};
    }
    if (std::max(belowRoom, aboveRoom) >= kMinimumHeight) {
        const bool below = belowRoom >= aboveRoom;
        const int height = std::min(fitted.height(), below ? belowRoom : aboveRoom);
        const int y = below ? explained.bottom() + 1 : explained.top() - height;
        const int x = clampTo(explained.left(), area.left(), area.right() + 1 - fitted.width());
        return {x, y, fitted.width(), height};
    }
    const int width = std::min(fitted.width(), std::max(kMinimumWidth, leftRoom));
    return {area.left(), area.top(), width, fitted.height()};
}

void THelpWindow::PlaceNear(QWidget* asking) {
    const QScreen* screen = asking ? asking->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QSize frameExtra = windowHandle() && isVisible() ? frameGeometry().size() - size() : kFrameGuess;
    const QRect explained = asking ? asking->frameGeometry() : QRect();
    const QRect frame = PlaceBeside(explained, kPreferredSize + frameExtra, screen->availableGeometry());
    resize(frame.size() - frameExtra);
    move(frame.topLeft());
}

// The modal window the help belongs to has closed: the help follows the
// modal window now on top, if any.
bool THelpWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == owner && event->type() == QEvent::Hide && isVisible()) FollowModalWindow();
    return QWidget::eventFilter(watched, event);
}

void THelpWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void THelpWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    ReturnKeyboard();
}

void THelpWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Wait until the focus has landed: another window of the program may be
    // taking it.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        QTimer::singleShot(0, this, [this] { ReturnKeyboard(); });
}

void THelpWindow::ReturnKeyboard() {
    if (!onTopOwner || !onTopOwner->isVisible()) return;
    const QWidget* active = QApplication::activeWindow();
    if (active && active != this) return;
    if (QApplication::activeModalWidget()) return;
    onTopOwner->activateWindow();
}

void THelpWindow::ShowTopic(const std::string& topic, const std::string& pagePath) {
    const QFileInfo page(QString::fromStdString(pagePath));
    if (pagePath.empty() || !page.isFile()) {
        browser->setPlainText(QString("Page not found: %1").arg(QString::fromStdString(topic)));
    } else {
        // Links between the pages are relative to their folder.
        browser->setSearchPaths({page.absolutePath()});
        browser->setSource(QUrl::fromLocalFile(page.absoluteFilePath()));
    }
    QWidget* asking = AskingWindow();
    const bool opening = !isVisible();
    StayAbove(asking);
    FollowModalWindow();
    if (opening) PlaceNear(asking);
    show();
    raise();
    activateWindow();
}
