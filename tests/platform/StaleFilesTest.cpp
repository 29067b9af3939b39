#include "platform/TStaleFiles.h"
#include "platform/TFileLock.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

class StaleFilesTest : public ::testing::Test {
  protected:
    std::string Path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
    void Make(const std::string& name) { std::ofstream(Path(name)) << "left behind"; }
    bool There(const std::string& name) const { return fs::exists(fs::symlink_status(Path(name))); }

    QTemporaryDir dir_;
};

TEST(StaleFilesNames, MatchOnlyTheTemporaryNaming) {
    struct Case {
        const char* name;
        bool matches;
    };
    // Names people give their copies (random-looking ones among them) never
    // carry the program's own mark.
    const Case cases[] = {
        {".Target.qfg.qss-tmp-Ab12Cd34", true},
        {".Target.qfg.qss-tmp-abcdefgh", true},
        {"Target.qfg.~backup", false},
        {"Target.qfg.~Ab12Cd", false},
        {"Target.qfg.qss-tmp-Ab12Cd34", false},
        {".Target.qfg.qss-tmp-Ab12Cd3", false},
        {".Target.qfg.qss-tmp-Ab12Cd345", false},
        {".Target.qfg.qss-tmp-Ab-2Cd34", false},
        {".Target.qfg", false},
        {".Other.qfg.qss-tmp-Ab12Cd34", false},
        {".XTarget.qfg.qss-tmp-Ab12Cd34", false},
        {".Target.qfg.QSS-TMP-Ab12Cd34", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TStaleFiles::Matches(c.name, "Target.qfg"), c.matches) << c.name;
}

TEST_F(StaleFilesTest, RemovesLeftoversOfTheTargetOnly) {
    const std::vector<std::string> leftovers = {".Target.qfg.qss-tmp-Ab12Cd34",
                                                ".Target.qfg.qss-tmp-zzzzzzzz"};
    // Names people give their own copies, random-looking ones among them:
    // no writer of this program ever made a name without the mark.
    const std::vector<std::string> kept = {"Target.qfg",
                                           "Target.qfg.backup",
                                           "Target.qfg.~backup",
                                           "Target.qfg.~SAVED1",
                                           "Target.qfg.~Copy01",
                                           "Target.qfg.Zz99yy",
                                           ".Target.qfg.qss-tmp-Ab12Cd34.keep",
                                           ".Other.qfg.qss-tmp-Ab12Cd34"};
    for (const std::string& name : leftovers)
        Make(name);
    for (const std::string& name : kept)
        Make(name);
    EXPECT_EQ(TStaleFiles::RemoveFor(Path("Target.qfg")), int(leftovers.size()));
    for (const std::string& name : leftovers)
        EXPECT_FALSE(There(name)) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(There(name)) << name;
}

// A write through a link leaves its temporary file beside the file the link
// leads to; that is where the sweep looks too.
TEST_F(StaleFilesTest, RemovesLeftoversBesideTheFileALinkLeadsTo) {
    fs::create_directory(Path("synced"));
    Make("synced/Real.qfg");
    Make("synced/.Real.qfg.qss-tmp-Ab12Cd34");
    Make("synced/Real.qfg.~Copy01");
    Make("synced/.Other.qfg.qss-tmp-Ab12Cd34");
    fs::create_symlink("synced/Real.qfg", Path("Target.qfg"));
    EXPECT_EQ(TStaleFiles::RemoveFor(Path("Target.qfg")), 1);
    EXPECT_FALSE(There("synced/.Real.qfg.qss-tmp-Ab12Cd34"));
    EXPECT_TRUE(There("synced/Real.qfg.~Copy01"));
    EXPECT_TRUE(There("synced/.Other.qfg.qss-tmp-Ab12Cd34"));
    EXPECT_TRUE(There("synced/Real.qfg"));
    EXPECT_TRUE(There("Target.qfg"));
}

// A shared folder may hold another user's files of the same naming: they are
// never this program's leftovers. Only the superuser can make a file of
// another user to try it with.
TEST_F(StaleFilesTest, NeverRemovesAFileOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a file of another user needs the superuser";
    Make(".Target.qfg.qss-tmp-Theirs12");
    Make(".Target.qfg.qss-tmp-Mine1234");
    ASSERT_EQ(::chown(Path(".Target.qfg.qss-tmp-Theirs12").c_str(), 4242, 4242), 0);
    EXPECT_EQ(TStaleFiles::RemoveFor(Path("Target.qfg")), 1);
    EXPECT_TRUE(There(".Target.qfg.qss-tmp-Theirs12"));
    EXPECT_FALSE(There(".Target.qfg.qss-tmp-Mine1234"));
}

TEST_F(StaleFilesTest, LeavesAFileAWriterHoldsAndLinksAndFolders) {
    Make(".Target.qfg.qss-tmp-Held1234");
    const int held = ::open(Path(".Target.qfg.qss-tmp-Held1234").c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(TFileLock::TryOnce(held), 0);
    Make("elsewhere");
    fs::create_symlink(Path("elsewhere"), Path(".Target.qfg.qss-tmp-Link1234"));
    fs::create_directory(Path(".Target.qfg.qss-tmp-Fold1234"));

    EXPECT_EQ(TStaleFiles::RemoveFor(Path("Target.qfg")), 0);
    EXPECT_TRUE(There(".Target.qfg.qss-tmp-Held1234"));
    EXPECT_TRUE(There(".Target.qfg.qss-tmp-Link1234"));
    EXPECT_TRUE(There("elsewhere"));
    EXPECT_TRUE(There(".Target.qfg.qss-tmp-Fold1234"));

    // Once the writer is gone its file is a leftover like any other.
    ::close(held);
    EXPECT_EQ(TStaleFiles::RemoveFor(Path("Target.qfg")), 1);
    EXPECT_FALSE(There(".Target.qfg.qss-tmp-Held1234"));
}

// Only the file being read or written is swept beside: the leftovers of
// other files of the folder, of the same kind or not, wait for their own.
TEST_F(StaleFilesTest, LeavesTheLeftoversOfOtherFilesOfTheFolder) {
    const std::vector<std::string> others = {".Saved as.qfg.qss-tmp-Ab12Cd34", ".x.qfg.qss-tmp-zzzzzzzz",
                                             ".Saved as.qlb.qss-tmp-Ab12Cd34"};
    for (const std::string& name : others)
        Make(name);
    Make("Target.qfg");
    EXPECT_EQ(TStaleFiles::RemoveFor(Path("Target.qfg")), 0);
    for (const std::string& name : others)
        EXPECT_TRUE(There(name)) << name;
    EXPECT_EQ(TStaleFiles::RemoveFor(Path("Saved as.qfg")), 1);
    EXPECT_FALSE(There(".Saved as.qfg.qss-tmp-Ab12Cd34"));
}

TEST_F(StaleFilesTest, AMissingFolderRemovesNothing) {
    EXPECT_EQ(TStaleFiles::RemoveFor(Path("no/such/Target.qfg")), 0);
}

} // namespace
