#include "controls/THelpWindow.h"

#include <QFileInfo>
#include <QPalette>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

THelpWindow::THelpWindow() : browser(new QTextBrowser(this)) {
    setWindowTitle("Quorella Help");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser);
    browser->setOpenLinks(true);
    browser->setOpenExternalLinks(true);
    // Pages read as black on white whatever the interface colours are.
    QPalette colors = browser->palette();
    colors.setColor(QPalette::Base, Qt::white);
    colors.setColor(QPalette::Text, Qt::black);
    browser->setPalette(colors);
    resize(640, 560);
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
    show();
    raise();
    activateWindow();
}
