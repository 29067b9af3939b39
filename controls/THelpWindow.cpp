#include "controls/THelpWindow.h"

#include "platform/TX11Desktop.h"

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
// Narrower or lower than this a page no longer reads beside a window: help
// then goes over the window's left part, this wide at least.
constexpr int kMinimumRoom = 240;
constexpr int kFallbackWidth = 400;
// Title bar and borders a window manager adds, at least, for a window not
// yet framed (a framed window knows its own).
constexpr QMargins kFrameGuess(4, 30, 4, 6);

// The title bar and borders around a window, null where there are none or
// the window manager has not told them yet.
QMargins FrameOf(const QWidget* window) {
    if (!window || !window->windowHandle()) return {};
    return window->windowHandle()->frameMargins();
}

} // namespace

THelpWindow::THelpWindow() : browser(new QTextBrowser(this)) {
    // A dialog of the window that asked: the window manager keeps it above
    // that window, and takes neither for unrelated windows.
    setWindowFlags(Qt::Dialog);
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
    keyboardReturn.setSingleShot(true);
    keyboardReturn.setInterval(0);
    connect(&keyboardReturn, &QTimer::timeout, this, [this] {
        if (isVisible() && !isActiveWindow() && !QApplication::activeModalWidget())
            ReturnKeyboard(onTopOwner);
    });
    // A modal dialog opened or closed while help is on show moves the focus;
    // the window then follows the modal window now on top, so closing the
    // dialog that asked for help leaves the window usable beside the one
    // below it.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
        if (isVisible()) FollowModalWindow();
    });
    // A window maximised or on the whole screen may be drawn without a frame:
    // that is no frame for the next opening.
    connect(&frameWatch, &TX11FrameWatch::frameStated, this, [this](std::uint32_t window, QMargins frame) {
        if (window != 0 && window == NativeId() && !isMaximized() && !isFullScreen()) statedFrame = frame;
    });
    // Asked long before help is: by the first opening the window manager has
    // usually answered.
    AskFrame();
}

std::uint32_t THelpWindow::NativeId() const {
    const QWindow* native = windowHandle();
    return native && native->handle() ? std::uint32_t(native->winId()) : 0;
}

void THelpWindow::AskFrame() {
    if (TX11Desktop::WindowManagerRuns()) TX11Desktop::RequestFrameExtents(*NativeWindow());
}

QWidget* THelpWindow::AskingWindow() const {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != this) return modal->window();
    QWidget* active = QApplication::activeWindow();
    return active && active != this ? active : nullptr;
}

QWidget* THelpWindow::BelongsTo() const {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != this) return modal->window();
    return onTopOwner.data();
}

void THelpWindow::FollowModalWindow() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == this) modal = nullptr;
    if (modal != owner) {
        if (owner) owner->removeEventFilter(this);
        owner = modal;
        if (owner) owner->installEventFilter(this);
    }
    SetTransientParent(BelongsTo());
}

QWindow* THelpWindow::NativeWindow() {
    if (!windowHandle()) create();
    // Closing the window let its native window go.
    if (!windowHandle()->handle()) windowHandle()->create();
    return windowHandle();
}

void THelpWindow::SetTransientParent(QWidget* belongsTo) {
    QWindow* ownerWindow = belongsTo ? belongsTo->windowHandle() : nullptr;
    QWindow* own = NativeWindow();
    if (own->transientParent() == ownerWindow) return;
    own->setTransientParent(ownerWindow);
    // Qt names the owner to the window manager when the window is shown; a
    // window on the screen is told at once, so the window manager keeps it
    // above its new owner.
    if (own->isVisible()) TX11Desktop::SetTransientFor(*own, ownerWindow);
}

void THelpWindow::StayAbove(QWidget* asking) {
    // The configuration window that the saver opens over its show belongs
    // to the saver: help asked for there has to clear the saver too.
    QWidget* onTop = asking;
    while (onTop && !onTop->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        onTop = onTop->parentWidget() ? onTop->parentWidget()->window() : nullptr;
    if (!onTop) return;
    onTopOwner = onTop;
    // The window manager keeps a dialog above the window it belongs to,
    // whichever of them is clicked; a window that is only "above" as well
    // goes under a full-screen one that takes the focus. Changing the flags
    // makes a new native window, which has to be shown again; the caller
    // shows it.
    const Qt::WindowFlags above = Qt::Dialog | Qt::WindowStaysOnTopHint;
    if ((windowFlags() & above) != above) setWindowFlags(windowFlags() | above);
}

QRect THelpWindow::PlaceBeside(const QRect& explained, const QSize& size, const QRect& area) {
    const QSize fitted = size.boundedTo(area.size());
    enum class Side { kRight, kLeft, kBelow, kAbove };
    struct Room {
        Side side;
        int pixels;
    };
    // In this order where two have the same room.
    const Room rooms[] = {{Side::kRight, area.right() - explained.right()},
                          {Side::kLeft, explained.left() - area.left()},
                          {Side::kBelow, area.bottom() - explained.bottom()},
                          {Side::kAbove, explained.top() - area.top()}};
    const Room most = *std::max_element(std::begin(rooms), std::end(rooms),
                                        [](const Room& a, const Room& b) { return a.pixels < b.pixels; });
    if (most.pixels < kMinimumRoom) {
        const int leftRoom = rooms[1].pixels;
        const int width = std::min(fitted.width(), std::max(kFallbackWidth, leftRoom));
        return {area.left(), area.top(), width, fitted.height()};
    }
    const auto clampTo = [](int value, int low, int high) {
        return std::clamp(value, low, std::max(low, high));
    };
    if (most.side == Side::kRight || most.side == Side::kLeft) {
        const int width = std::min(fitted.width(), most.pixels);
        const int x = most.side == Side::kRight ? explained.right() + 1 : explained.left() - width;
        const int y = clampTo(explained.top(), area.top(), area.bottom() + 1 - fitted.height());
        return {x, y, width, fitted.height()};
    }
    const int height = std::min(fitted.height(), most.pixels);
    const int y = most.side == Side::kBelow ? explained.bottom() + 1 : explained.top() - height;
    const int x = clampTo(explained.left(), area.left(), area.right() + 1 - fitted.width());
    return {x, y, fitted.width(), height};
}

QMargins THelpWindow::FrameMargins(const QWidget* asking) const {
    const QMargins own = FrameOf(this);
    if (!own.isNull()) return own;
    // The asking window has about the frame the window manager will give
    // this one (a larger title bar than the guess, say).
    const QMargins asked = FrameOf(asking);
    return {std::max(asked.left(), kFrameGuess.left()), std::max(asked.top(), kFrameGuess.top()),
            std::max(asked.right(), kFrameGuess.right()), std::max(asked.bottom(), kFrameGuess.bottom())};
}

QRect THelpWindow::FrameGeometry(const QWidget* asking) {
    if (!asking) return {};
    // Asked for as soon as it is shown, a window may not know the frame the
    // window manager has just drawn around it yet.
    const bool frameless = asking->windowFlags().testFlag(Qt::FramelessWindowHint) || asking->isFullScreen();
    if (frameless || !FrameOf(asking).isNull()) return asking->frameGeometry();
    return asking->geometry().marginsAdded(kFrameGuess);
}

std::optional<QMargins> THelpWindow::KnownFrame() {
    QWindow* native = NativeWindow();
    const QMargins own = FrameOf(this);
    if (!own.isNull()) return own;
    if (std::optional<QMargins> stated = TX11Desktop::FrameExtents(*native)) return stated;
    return statedFrame;
}

void THelpWindow::PlaceNear(QWidget* asking) {
    const QScreen* screen = asking ? asking->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const std::optional<QMargins> known = KnownFrame();
    const QMargins margins = known ? *known : FrameMargins(asking);
    const QRect explained = FrameGeometry(asking);
    const QRect frame = PlaceBeside(explained, kPreferredSize.grownBy(margins), screen->availableGeometry());
    if (known) {
        // The client area inside the frame: a place given, which the window
        // manager keeps at the first mapping (given as the frame's corner,
        // the screen's top left corner reads to some as no place at all).
        setGeometry(frame.marginsRemoved(*known));
        return;
    }
    // A place given before the native window exists is the frame's: the
    // window manager puts the frame there, whatever its title bar. Given
    // afterwards it is the client area's, which is only right once the
    // frame is known: until then the window is made anew.
    destroy();
    resize(frame.size().shrunkBy(margins));
    move(frame.topLeft());
    // For the next opening, from a window manager that answers for a window
    // it has not framed yet.
    AskFrame();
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
    // Closed (Escape, the title bar's button): without a window manager, or
    // with one that passes the keyboard to no window, the keyboard would go
    // nowhere.
    ReturnKeyboard(BelongsTo());
}

void THelpWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Help on the screen lost the keyboard to no window of the program: over
    // the saver, the saver takes it. Wait until the focus has landed: another
    // window of the program, or help again, may be taking it.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) keyboardReturn.start();
}

void THelpWindow::ReturnKeyboard(QWidget* window) {
    if (!window || !window->isVisible()) return;
    const QWidget* active = QApplication::activeWindow();
    if (active && active != this && active != window) return;
    // At once where the window system allows it; a request to the window
    // manager alone may come too late or be refused.
    if (window->windowHandle() && TX11Desktop::FocusNow(*window->windowHandle())) return;
    window->activateWindow();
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
    if (opening) PlaceNear(asking);
    // Named before the window is shown, the window manager learns whom it
    // belongs to at its first mapping.
    FollowModalWindow();
    show();
    raise();
    // A return of the keyboard asked for when help lost it before is over.
    keyboardReturn.stop();
    // A window manager gives the window it maps the keyboard, in order with
    // the user's clicks; a request made now would be answered only once the
    // window is on the screen, after a click the user may have made
    // meanwhile elsewhere. Without one, or on the screen already, help asks.
    if (!opening || !TX11Desktop::WindowManagerRuns()) activateWindow();
}
