// The help window: one window shows one page; a second topic replaces the
// first in the same window; a topic without a page says so in plain text.
#include "controls/THelpWindow.h"

#include "imagelib/DialogDriver.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

class HelpWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        Write("Aef600.htm",
              "<html><body><h2>Configuration</h2><a href=\"Vew700.htm\">colours</a></body></html>");
        Write("Vew700.htm", "<html><body><h2>Colours</h2></body></html>");
    }
    void Write(const QString& name, const QByteArray& text) {
        QFile page(dir.filePath(name));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write(text);
    }
    std::string Page(const char* name) const { return dir.filePath(name).toStdString(); }
    static int HelpWindows() {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<THelpWindow*>(widget) && widget->isVisible()) ++count;
        return count;
    }

    QTemporaryDir dir;
};

TEST_F(HelpWindowTest, ASecondTopicReplacesTheFirstInTheSameWindow) {
    THelpWindow window;
    window.ShowTopic("Aef600.htm", Page("Aef600.htm"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.Browser()->toPlainText().contains("Configuration"));
    window.ShowTopic("Vew700.htm", Page("Vew700.htm"));
    EXPECT_EQ(HelpWindows(), 1);
    EXPECT_TRUE(window.Browser()->toPlainText().contains("Colours"));
    EXPECT_FALSE(window.Browser()->toPlainText().contains("Configuration"));
}

TEST_F(HelpWindowTest, LinksBetweenPagesStayInTheWindow) {
    THelpWindow window;
    window.ShowTopic("Aef600.htm", Page("Aef600.htm"));
    window.Browser()->setSource(QUrl("Vew700.htm"));
    EXPECT_TRUE(window.Browser()->toPlainText().contains("Colours"));
}

TEST_F(HelpWindowTest, ATopicWithoutAPageShowsPlainText) {
    THelpWindow window;
    window.ShowTopic("Aef600.htm", Page("Aef600.htm"));
    window.ShowTopic("Rms800.htm", "");
    EXPECT_EQ(window.Browser()->toPlainText(), "Page not found: Rms800.htm");
    // A page that went away after it was found reads the same way.
    window.ShowTopic("Gone.htm", Page("Gone.htm"));
    EXPECT_EQ(window.Browser()->toPlainText(), "Page not found: Gone.htm");
    EXPECT_TRUE(window.isVisible());
}

// Where a link of the page on show sits, in the help window's coordinates.
QPoint LinkPosition(THelpWindow& window, const QString& href) {
    QTextBrowser* browser = window.Browser();
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            if (fragment.fragment().charFormat().anchorHref() != href) continue;
            QTextCursor cursor(browser->document());
            cursor.setPosition(fragment.fragment().position() + 1);
            const QRect spot = browser->cursorRect(cursor);
            return browser->viewport()->mapTo(&window, spot.center());
        }
    }
    return {};
}

// Help asked for while a modal dialog is open: keys and clicks delivered as
// the window system delivers them reach the help window, which scrolls,
// follows a link and stays one window, while the dialog stays open.
TEST_F(HelpWindowTest, ScrollsAndFollowsLinksBesideAModalDialog) {
    QByteArray longPage = "<html><body><a href=\"Vew700.htm\">colours</a>";
    for (int line = 0; line < 200; ++line)
        longPage += "<p>line " + QByteArray::number(line) + "</p>";
    Write("Aef600.htm", longPage + "</body></html>");
    THelpWindow window;
    QDialog modal;
    int scrolled = -1;
    bool followed = false;
    int windows = 0;
    QTimer::singleShot(0, &modal, [&] {
        window.ShowTopic("Aef600.htm", Page("Aef600.htm"));
        QWindow* handle = window.windowHandle();
        QScrollBar* bar = window.Browser()->verticalScrollBar();
        if (!DialogDriver::WaitFor([&] { return window.isVisible() && bar->maximum() > 0; })) {
            modal.reject();
            return;
        }
        window.Browser()->setFocus();
        QTest::keyClick(handle, Qt::Key_PageDown);
        DialogDriver::WaitFor([&] { return bar->value() > 0; }, 5000);
        scrolled = bar->value();
        bar->setValue(0);
        const QPoint link = LinkPosition(window, "Vew700.htm");
        QTest::mouseClick(handle, Qt::LeftButton, {}, link);
        followed =
            DialogDriver::WaitFor([&] { return window.Browser()->toPlainText().contains("Colours"); }, 5000);
        windows = HelpWindows();
        modal.accept();
    });
    modal.exec();
    EXPECT_GT(scrolled, 0) << "Page Down did not scroll the page";
    EXPECT_TRUE(followed) << "the link was not followed";
    EXPECT_EQ(windows, 1);
}

} // namespace
