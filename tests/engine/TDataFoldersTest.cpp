/*
 * Exercises the code that decides where the program's data lives and finds files again after their
 * folders have moved. InitDataFolder turns environment variables into the folder strings of a
 * TEngineState; TryDataFolder and LocateDataFile then match the tail of a stored path against such
 * folders and rewrite the path in place. The image listing and the time stamps are checked apart
 * from that state. The file tests build small trees under the fixture's temporary folder, so
 * expected paths are composed from it at run time.
 */
#include "engine/TDataFolders.h"

#include "EngineTestEnv.h"
#include "engine/TAppSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

class DataFoldersTest : public ::testing::Test {
  protected:
    std::string P(const QString& rel) const { return dir_.filePath(rel).toStdString(); }
    // Parent folders come first because QFile::open creates no folders. The file stays empty: only
    // its name and place matter here. A failed ASSERT leaves just this helper, not the test that
    // called it.
    void MakeFile(const QString& rel) const {
        QDir().mkpath(QFileInfo(dir_.filePath(rel)).absolutePath());
        QFile file(dir_.filePath(rel));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    void MakeFolder(const QString& rel) const { QDir().mkpath(dir_.filePath(rel)); }

    QTemporaryDir dir_;
};

TEST_F(DataFoldersTest, FoldersComeFromTheXdgFolders) {
    // The environment belongs to the whole test process, so each variable overwritten below has a
    // guard.
    EnvGuard dataDirs("XDG_DATA_DIRS"), dataHome("XDG_DATA_HOME"), tmp("TMPDIR");
    MakeFolder("sys1");
    MakeFolder("sys2/QuorelSS");
    // sys1 comes first in the list but lacks a QuorelSS folder, so expecting sys2 shows that an
    // entry is chosen by what it holds, not by its position alone.
    qputenv("XDG_DATA_DIRS", (dir_.filePath("sys1") + ":" + dir_.filePath("sys2")).toUtf8());
    // The trailing slash is deliberate: plain joining would give "home//QuorelSS/".
    qputenv("XDG_DATA_HOME", dir_.filePath("home/").toUtf8());
    qputenv("TMPDIR", dir_.filePath("tmp/made/here").toUtf8());

    TEngineState engine;
    engine.editionName = "QuorelSS";
    TDataFolders::InitDataFolder(engine);
    EXPECT_EQ(engine.sharedFolder, P("sys2") + "/QuorelSS/")
        << "the data folder that holds the program's folder";
    EXPECT_EQ(engine.userFolder, P("home") + "/QuorelSS/") << "one separator between the parts";
    EXPECT_EQ(engine.tempFolder, P("tmp/made/here") + "/");
    EXPECT_TRUE(QFileInfo(dir_.filePath("tmp/made/here")).isDir()) << "a missing temporary folder is created";
    EXPECT_FALSE(QFileInfo(dir_.filePath("home/QuorelSS")).exists())
        << "data folders are made by their writers";
}

TEST_F(DataFoldersTest, UncreatableTemporaryFolderFallsBackToTheUserFolder) {
    EnvGuard dataHome("XDG_DATA_HOME"), tmp("TMPDIR");
    // A plain file stands where a parent folder would have to be, so blocker/tmp cannot be created
    // whatever the user's rights.
    MakeFile("blocker");
    qputenv("XDG_DATA_HOME", dir_.filePath("home").toUtf8());
    qputenv("TMPDIR", dir_.filePath("blocker/tmp").toUtf8());
    TEngineState engine;
    engine.editionName = "QuorelSS";
    TDataFolders::InitDataFolder(engine);
    EXPECT_EQ(engine.tempFolder, engine.userFolder);
}

struct TryCase {
    const char* stored;
    const char* present; // relative to the searched folder, "" for none
    const char* found;   // relative result, "" when not found
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from DataFoldersTest.
class TryDataFolderTest : public DataFoldersTest, public ::testing::WithParamInterface<TryCase> {};

TEST_P(TryDataFolderTest, WalksThePathFromItsEnd) {
    const TryCase& c = GetParam();
    if (*c.present) MakeFile(QString("base/") + c.present);
    std::string path = c.stored;
    const bool found = TDataFolders::TryDataFolder(path, P("base") + "/", false);
    EXPECT_EQ(found, *c.found != 0);
    // A hit replaces the whole path with the folder plus the matching tail, using forward slashes;
    // a miss must leave the stored text as it was.
    EXPECT_EQ(path, *c.found ? P("base") + "/" + c.found : std::string(c.stored));
}

// The stored path D:\A\B\pic.jpg offers the tails pic.jpg, B/pic.jpg and A/B/pic.jpg. With only
// base/B/pic.jpg on disk, the path becomes base/B/pic.jpg under the temporary folder.
INSTANTIATE_TEST_SUITE_P(Paths, TryDataFolderTest,
                         ::testing::Values(TryCase{"D:\\A\\B\\pic.jpg", "pic.jpg", "pic.jpg"},
                                           TryCase{"D:\\A\\B\\pic.jpg", "B/pic.jpg", "B/pic.jpg"},
                                           TryCase{"D:\\A\\B\\pic.jpg", "A/B/pic.jpg", "A/B/pic.jpg"},
                                           TryCase{"/old/A/B/pic.jpg", "A/B/pic.jpg", "A/B/pic.jpg"},
                                           TryCase{"C:\\a.jpg", "a.jpg", "a.jpg"},
                                           // The drive or root itself is never a candidate.
                                           TryCase{"C:\\a.jpg", "C:/a.jpg", ""},
                                           // A bare name has no folder part: never found.
                                           TryCase{"a.jpg", "a.jpg", ""}, TryCase{"", "", ""},
                                           TryCase{"D:\\A\\B\\pic.jpg", "other.jpg", ""}));

TEST_F(DataFoldersTest, LocateDataFileSearchesTheKnownFoldersInOrder) {
    TEngineState engine;
    engine.userFolder = P("user") + "/";
    engine.sharedFolder = P("shared") + "/";
    // The user's folder matches only with the tail Pics/a.jpg, the shared one already with a.jpg.
    // The order of folders therefore outranks the length of the tail.
    MakeFile("user/Pics/a.jpg");
    MakeFile("shared/a.jpg");

    std::string path = "E:\\Old\\Pics\\a.jpg";
    EXPECT_TRUE(TDataFolders::LocateDataFile(engine, path, "", false));
    EXPECT_EQ(path, P("user") + "/Pics/a.jpg") << "the user's folder is tried first, deeper tails within it";

    // False means that the path was not changed, not that the file is missing: this one exists
    // where it says, and callers must tell the two apart.
    std::string existing = P("shared/a.jpg");
    EXPECT_FALSE(TDataFolders::LocateDataFile(engine, existing, "", false));
    EXPECT_EQ(existing, P("shared/a.jpg"));

    std::string empty;
    EXPECT_FALSE(TDataFolders::LocateDataFile(engine, empty, "", false));

    // The configuration file's folder is the third place.
    MakeFile("cfg/Scripts/s.qsc");
    // The argument names the configuration file, but its folder is what gets searched; cfg/my.qfg
    // itself does not exist here.
    std::string script = "X:\\Gone\\Scripts\\s.qsc";
    EXPECT_TRUE(TDataFolders::LocateDataFile(engine, script, P("cfg/my.qfg"), false));
    EXPECT_EQ(script, P("cfg") + "/Scripts/s.qsc");

    // Folders are found as folders only.
    MakeFolder("shared/Images");
    std::string folder = "C:\\Data\\Images";
    EXPECT_TRUE(TDataFolders::LocateDataFile(engine, folder, "", true));
    EXPECT_EQ(folder, P("shared") + "/Images");
    std::string notAFile = "C:\\Data\\Images";
    EXPECT_FALSE(TDataFolders::LocateDataFile(engine, notAFile, "", false));

    std::string nowhere = "C:\\Data\\none.jpg";
    EXPECT_FALSE(TDataFolders::LocateDataFile(engine, nowhere, "", false));
    EXPECT_EQ(nowhere, "C:\\Data\\none.jpg");
}

// Lower case with the dot. The listing still takes b.JPG, so the comparison ignores case.
const std::vector<std::string> kExtensions = {".bmp", ".jpg", ".png"};

TEST_F(DataFoldersTest, CollectImageFilesWithAndWithoutSubfolders) {
    MakeFile("pics/b.JPG");
    MakeFile("pics/a.png");
    MakeFile("pics/notes.txt");
    MakeFile("pics/noext");
    MakeFile("pics/x/c.bmp");
    MakeFile("pics/x/y/d.png");

    // Stale values show that both outputs are overwritten rather than added to.
    std::vector<std::string> list = {"stale"};
    std::int32_t count = -1;
    TDataFolders::CollectImageFiles(&list, count, P("pics"), 'N', kExtensions);
    EXPECT_EQ(list, (std::vector<std::string>{"a.png", "b.JPG"}));
    EXPECT_EQ(count, 2);

    // Reusing the filled list must give 4 entries, not 2 + 4. The trailing slash on the folder
    // must not alter the relative names.
    TDataFolders::CollectImageFiles(&list, count, P("pics") + "/", 'Y', kExtensions);
    EXPECT_EQ(list, (std::vector<std::string>{"a.png", "b.JPG", "x/c.bmp", "x/y/d.png"}));
    EXPECT_EQ(count, 4);
}

TEST_F(DataFoldersTest, CollectImageFilesEmptyCases) {
    std::vector<std::string> list = {"stale"};
    std::int32_t count = 7;
    TDataFolders::CollectImageFiles(&list, count, P("missing"), 'Y', kExtensions);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(count, 0);

    MakeFile("pics/a.png");
    list = {"stale"};
    TDataFolders::CollectImageFiles(&list, count, P("pics"), 'Y', {});
    EXPECT_TRUE(list.empty());
    // An empty folder name must give an empty list and not, say, the contents of the current
    // folder.
    TDataFolders::CollectImageFiles(&list, count, "", 'Y', kExtensions);
    EXPECT_TRUE(list.empty());

    count = 5;
    TDataFolders::CollectImageFiles(nullptr, count, P("pics"), 'Y', kExtensions);
    EXPECT_EQ(count, 5) << "a null list does nothing";
}

TEST_F(DataFoldersTest, LinkCycleDoesNotLoopForever) {
    MakeFile("pics/a.png");
    MakeFile("pics/sub/b.png");
    // QFile::link takes the target first. Walking this link would yield sub/loop/a.png,
    // sub/loop/sub/b.png and so on without end.
    ASSERT_TRUE(QFile::link(dir_.filePath("pics"), dir_.filePath("pics/sub/loop")));
    ASSERT_TRUE(QFile::link(dir_.filePath("pics/a.png"), dir_.filePath("pics/sub/alias.png")));
    std::vector<std::string> list;
    std::int32_t count = 0;
    TDataFolders::CollectImageFiles(&list, count, P("pics"), 'Y', kExtensions);
    // Links to files are still files; the link back to the top is not walked.
    EXPECT_EQ(list, (std::vector<std::string>{"a.png", "sub/alias.png", "sub/b.png"}));
}

TEST(TimeStamp, IsFourteenDigits) {
    std::string stamp;
    TDataFolders::MakeTimeStamp(stamp);
    ASSERT_EQ(stamp.size(), 14u);
    for (char c : stamp)
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c))) << stamp;
    // The stamp comes from the real clock, so only a lower bound on the year can be checked.
    EXPECT_GE(std::stoi(stamp.substr(0, 4)), 2000);
}

// The hour and minute are left at their defaults, which the expected text shows to be zero.
// Without padding the result would be "202439005", 9 characters instead of 14, and stamps would no
// longer sort by time.
TEST(TimeStamp, TimePartKeepsLeadingZeros) {
    TLocalTime justAfterMidnight;
    justAfterMidnight.year = 2024;
    justAfterMidnight.month = 3;
    justAfterMidnight.day = 9;
    justAfterMidnight.second = 5;
    EXPECT_EQ(TDataFolders::FormatTimeStamp(justAfterMidnight), "20240309000005");
}

} // namespace
