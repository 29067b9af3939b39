#include "controls/THelpWindow.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QPalette>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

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
    resize(640, 560);
    // A modal dialog opened or closed while help is on show moves the focus;
    // the window then follows the modal window now on top, so closing the
    // dialog that asked for help leaves the window usable beside the one
    // below it.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
        if (isVisible()) FollowModalWindow();
    });
}

void THelpWindow::FollowModalWindow() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == this) modal = nullptr;
    if (modal != owner) {
        if (owner) owner->removeEventFilter(this);
        owner = modal;
        if (owner) owner->installEventFilter(this);
    }
    QWindow* ownerWindow = modal ? modal->window()->windowHandle() : nullptr;
    if (!windowHandle()) create();
    if (windowHandle()->transientParent() != ownerWindow) windowHandle()->setTransientParent(ownerWindow);
}

// The modal window the help belongs to has closed: the help follows the
// modal window now on top, if any.
bool THelpWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == owner && event->type() == QEvent::Hide && isVisible()) FollowModalWindow();
    return QWidget::eventFilter(watched, event);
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
    FollowModalWindow();
    show();
    raise();
    activateWindow();
}
