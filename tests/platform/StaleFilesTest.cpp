#include "platform/TStaleFiles.h"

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
    const Case cases[] = {
        {"Target.qfg.~Ab12Cd", true},   {"Target.qfg.~abcdef", true},   {"Target.qfg.~backup", true},
        {"Target.qfg.Ab12Cd", false},   {"Target.qfg.backup", false},   {"Target.qfg.~Ab12C", false},
        {"Target.qfg.~Ab12Cde", false}, {"Target.qfg.~Ab-2Cd", false},  {"Target.qfg", false},
        {"Other.qfg.~Ab12Cd", false},   {"XTarget.qfg.~Ab12Cd", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TStaleFiles::Matches(c.name, "Target.qfg.~"), c.matches) << c.name;
}

TEST_F(StaleFilesTest, RemovesLeftoversOfTheTargetOnly) {
    const std::vector<std::string> leftovers = {"Target.qfg.~Ab12Cd", "Target.qfg.~backup"};
    // Names people give their own copies, random-looking ones among them:
    // no writer of this program ever made a name without the mark.
    const std::vector<std::string> kept = {
        "Target.qfg",        "Target.qfg.backup", "Target.qfg.Backup",       "Target.qfg.copy01",
        "Target.qfg.Zz99yy", "Target.qfg.Copy01", "Target.qfg.~Ab12Cd.keep", "Other.qfg.~Ab12Cd"};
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
    Make("synced/Real.qfg.~Ab12Cd");
    Make("synced/Real.qfg.Copy01");
    Make("synced/Other.qfg.~Ab12Cd");
    fs::create_symlink("synced/Real.qfg", Path("Target.qfg"));
    EXPECT_EQ(TStaleFiles::RemoveFor(Path("Target.qfg")), 1);
    EXPECT_FALSE(There("synced/Real.qfg.~Ab12Cd"));
    EXPECT_TRUE(There("synced/Real.qfg.Copy01"));
    EXPECT_TRUE(There("synced/Other.qfg.~Ab12Cd"));
    EXPECT_TRUE(There("synced/Real.qfg"));
    EXPECT_TRUE(There("Target.qfg"));
}

// A shared folder may hold another user's files of the same naming: they are
// never this program's leftovers. Only the superuser can make a file of
// another user to try it with.
TEST_F(StaleFilesTest, NeverRemovesAFileOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a file of another user needs the superuser";
    Make("Target.qfg.~Theirs");
    Make("Target.qfg.~Mine12");
    ASSERT_EQ(::chown(Path("Target.qfg.~Theirs").c_str(), 4242, 4242), 0);
    EXPECT_EQ(TStaleFiles::RemoveFor(Path("Target.qfg")), 1);
    EXPECT_TRUE(There("Target.qfg.~Theirs"));
    EXPECT_FALSE(There("Target.qfg.~Mine12"));
    Make("Saved.qfg.~Theirs");
    ASSERT_EQ(::chown(Path("Saved.qfg.~Theirs").c_str(), 4242, 4242), 0);
    EXPECT_EQ(TStaleFiles::RemoveForExtension(dir_.path().toStdString(), ".qfg"), 0);
    EXPECT_TRUE(There("Saved.qfg.~Theirs"));
}

TEST_F(StaleFilesTest, LeavesAFileAWriterHoldsAndLinksAndFolders) {
    Make("Target.qfg.~Held12");
    const int held = ::open(Path("Target.qfg.~Held12").c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    Make("elsewhere");
    fs::create_symlink(Path("elsewhere"), Path("Target.qfg.~Link12"));
    fs::create_directory(Path("Target.qfg.~Fold12"));

    EXPECT_EQ(TStaleFiles::RemoveFor(Path("Target.qfg")), 0);
    EXPECT_TRUE(There("Target.qfg.~Held12"));
    EXPECT_TRUE(There("Target.qfg.~Link12"));
    EXPECT_TRUE(There("elsewhere"));
    EXPECT_TRUE(There("Target.qfg.~Fold12"));

    // Once the writer is gone its file is a leftover like any other.
    ::close(held);
    EXPECT_EQ(TStaleFiles::RemoveFor(Path("Target.qfg")), 1);
    EXPECT_FALSE(There("Target.qfg.~Held12"));
}

TEST_F(StaleFilesTest, RemovesLeftoversOfEveryFileOfAnExtension) {
    const std::vector<std::string> leftovers = {"Saved as.qfg.~Ab12Cd", "x.qfg.~zzzzzz"};
    const std::vector<std::string> kept = {".qfg.~Ab12Cd", "Saved as.qfg.Ab12Cd", "Saved as.qlb.~Ab12Cd",
                                           "Saved as.qfg.~Ab12Cd.x", "Saved as.qfg"};
    for (const std::string& name : leftovers)
        Make(name);
    for (const std::string& name : kept)
        Make(name);
    EXPECT_EQ(TStaleFiles::RemoveForExtension(dir_.path().toStdString(), ".qfg"), int(leftovers.size()));
    for (const std::string& name : leftovers)
        EXPECT_FALSE(There(name)) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(There(name)) << name;
}

TEST_F(StaleFilesTest, AMissingFolderRemovesNothing) {
    EXPECT_EQ(TStaleFiles::RemoveFor(Path("no/such/Target.qfg")), 0);
    EXPECT_EQ(TStaleFiles::RemoveForExtension(Path("none"), ".qfg"), 0);
}

} // namespace
