// Help topics open their page, copied out of the page folder, in the
// desktop's browser; a topic without a page, or one that is not a plain
// file name, opens nothing.
#include "engine/THelpPages.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    void Open(const QUrl& url) { opened.append(url); }
};

class THelpPagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pages.isValid() && temp.isValid());
        QFile page(pages.filePath("Aef600.htm"));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<html><body>Effects</body></html>");
        page.close();
        QDesktopServices::setUrlHandler("file", &catcher, "Open");
    }
    void TearDown() override { QDesktopServices::unsetUrlHandler("file"); }

    bool Show(const std::string& topic) { return THelpPages::Show(pages.path() + "/", topic, temp.path()); }

    QTemporaryDir pages;
    QTemporaryDir temp;
    UrlCatcher catcher;
};

TEST_F(THelpPagesTest, ATopicWithAPageOpensItsCopy) {
    ASSERT_TRUE(Show("Aef600.htm"));
    ASSERT_EQ(catcher.opened.size(), 1);
    const QString shown = catcher.opened.front().toLocalFile();
    EXPECT_TRUE(shown.startsWith(temp.path()));
    QFile copy(shown);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("<html><body>Effects</body></html>"));
}

TEST_F(THelpPagesTest, ShowingAgainReplacesTheEarlierCopy) {
    ASSERT_TRUE(Show("Aef600.htm"));
    const QString shown = catcher.opened.front().toLocalFile();
    QFile::setPermissions(shown, QFile::ReadOwner);
    QFile page(pages.filePath("Aef600.htm"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("newer");
    page.close();
    ASSERT_TRUE(Show("Aef600.htm"));
    QFile copy(shown);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("newer"));
}

TEST_F(THelpPagesTest, ATopicWithoutAPageOpensNothing) {
    EXPECT_FALSE(Show("Vew700.htm"));
    EXPECT_TRUE(catcher.opened.isEmpty());
}

TEST_F(THelpPagesTest, TopicsThatAreNotPlainNamesOpenNothing) {
    for (const char* topic :
         {"", ".", "..", "../outside.htm", "sub/Aef600.htm", "C:\\Aef600.htm", "/etc/passwd"}) {
        EXPECT_FALSE(Show(topic)) << topic;
    }
    EXPECT_TRUE(catcher.opened.isEmpty());
}

} // namespace

#include "THelpPagesTest.moc"
