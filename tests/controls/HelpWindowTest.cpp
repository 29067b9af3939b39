// The help window: one window shows one page; a second topic replaces the
// first in the same window; a topic without a page says so in plain text.
#include "controls/THelpWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBrowser>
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

} // namespace
