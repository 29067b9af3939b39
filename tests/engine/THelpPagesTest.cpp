// Help topics: the page folder is found from the help file path or the
// shared data folder, a topic names a plain file in it, and the engine hands
// the page (or its absence) to the help display.
#include "engine/THelpPages.h"

#include "EngineTestEnv.h"
#include "engine/TEngine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Makes the parent folders first, since QFile::open does not create them. A failed ASSERT leaves
// only this helper, so the calling test carries on. The page is flushed and closed when the QFile
// goes out of scope.
void WritePage(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile page(path);
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write(text);
}

TEST(THelpPagesTest, PagesComeFromTheHelpFileFolderWhenItHasThem) {
    QTemporaryDir dir;
    const std::string shared = dir.filePath("shared").toStdString() + "/";
    const QString helpFile = dir.filePath("bin/QuorelSS.chm");
    // A help file path that is not a folder of pages leaves the shared pages.
    EXPECT_EQ(THelpPages::PageFolder(helpFile.toStdString(), shared), shared + "Help/html/");
    EXPECT_EQ(THelpPages::PageFolder("", shared), shared + "Help/html/");
    // Turns the help file path itself into a folder with an html folder inside. Only then does it
    // win over the shared pages.
    QDir().mkpath(helpFile + "/html");
    EXPECT_EQ(THelpPages::PageFolder(helpFile.toStdString(), shared), helpFile.toStdString() + "/html/");
}

TEST(THelpPagesTest, ATopicNamesAReadableFileOfThePageFolder) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    WritePage(dir.filePath("Aef600.htm"), "<html></html>");
    // A folder bearing a page's name, so that a test for mere existence would wrongly accept it.
    QDir().mkpath(dir.filePath("Rms800.htm"));
    EXPECT_EQ(THelpPages::Locate(folder, "Aef600.htm"), dir.filePath("Aef600.htm").toStdString());
    EXPECT_EQ(THelpPages::Locate(folder, "Vew700.htm"), "");
    EXPECT_EQ(THelpPages::Locate(folder, "Rms800.htm"), "") << "a folder is not a page";
    EXPECT_EQ(THelpPages::Locate("", "Aef600.htm"), "");
    // The search below starts in sub, whose parent also holds an Aef600.htm. So "../Aef600.htm"
    // names a file that exists, and the empty result comes from refusing the topic, not from
    // failing to find it.
    WritePage(dir.filePath("sub/Aef600.htm"), "x");
    for (const char* topic :
         {"", ".", "..", "../Aef600.htm", "sub/Aef600.htm", "sub\\Aef600.htm", "C:Aef600.htm", "/etc/passwd"})
        EXPECT_EQ(THelpPages::Locate(folder + "sub/", topic), "") << topic;
}

// Every topic the program opens has a page among the installed ones.
TEST(THelpPagesTest, EveryTopicOfTheProgramHasAPage) {
    const QString pages = QDir(QSS_TEST_DATA).filePath("../../resources/help/html/");
    for (const char* topic : {"Aef600.htm", "Aef650.htm", "Vew700.htm", "Rms800.htm", "Aud000.htm"}) {
        const std::string page = THelpPages::Locate(pages.toStdString(), topic);
        ASSERT_NE(page, "") << topic;
        QFile file(QString::fromStdString(page));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        EXPECT_TRUE(text.contains("<html>") && text.contains("</html>")) << topic;
    }
}

// Records into objects that belong to the test, because the engine owns the view after SetHelpView
// and the test can no longer reach it.
class RecordingHelpView : public THelpView {
  public:
    explicit RecordingHelpView(std::vector<std::pair<std::string, std::string>>* shown, bool* closed)
        : shown_(shown), closed_(closed) {}
    // The flag outlives the view, so the test can see that the view was destroyed.
    ~RecordingHelpView() override { *closed_ = true; }
    void ShowTopic(const std::string& topic, const std::string& pagePath) override {
        shown_->emplace_back(topic, pagePath);
    }

  private:
    std::vector<std::pair<std::string, std::string>>* shown_;
    bool* closed_;
};

TEST(EngineHelpTest, TopicsReachTheDisplayWithTheirInstalledPage) {
    ScopedXdgFolders folders;
    WritePage(QString::fromStdString(folders.SharedFolder()) + "Help/html/Aef600.htm", "<html></html>");
    // shown and closed are declared before the engine and so outlast it; the view writes through
    // pointers to both, the second one during its destruction.
    std::vector<std::pair<std::string, std::string>> shown;
    bool closed = false;
    auto engine = std::make_unique<TEngine>(nullptr, kEditionName);
    engine->ShowHelpTopic("Aef600.htm"); // no display yet: nothing to show it in
    engine->SetHelpView(std::make_unique<RecordingHelpView>(&shown, &closed));
    engine->ShowHelpTopic("Aef600.htm");
    engine->ShowHelpTopic("Vew700.htm");
    // Three topics were requested but two recorded: the one before SetHelpView is dropped and not
    // kept for later.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].first, "Aef600.htm");
    // Canonical paths are compared so that two spellings of the same file, for example through a
    // symbolic link, count as equal.
    EXPECT_EQ(QFileInfo(QString::fromStdString(shown[0].second)).canonicalFilePath(),
              QFileInfo(QString::fromStdString(folders.SharedFolder()) + "Help/html/Aef600.htm")
                  .canonicalFilePath());
    // A topic without a page still reaches the display, with an empty path, so the display can
    // tell the user.
    EXPECT_EQ(shown[1], std::make_pair(std::string("Vew700.htm"), std::string()));
    engine.reset();
    EXPECT_TRUE(closed) << "the engine closes its help display";
}

} // namespace
