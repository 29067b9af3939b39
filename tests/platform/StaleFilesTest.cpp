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
        bool mixed;
    };
    const Case cases[] = {
        {"Target.qfg.Ab12Cd", true, true},    {"Target.qfg.abcdef", true, false},
        {"Target.qfg.backup", true, false},   {"Target.qfg.Backup", true, false},
        {"Target.qfg.copy01", true, false},   {"Target.qfg.Ab12C", false, false},
        {"Target.qfg.Ab12Cde", false, false}, {"Target.qfg.Ab-2Cd", false, false},
        {"Target.qfg", false, false},         {"Other.qfg.Ab12Cd", false, false},
        {"XTarget.qfg.Ab12Cd", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TStaleFiles::Matches(c.name, "Target.qfg.", ""), c.matches) << c.name;
        EXPECT_EQ(TStaleFiles::Matches(c.name, "Target.qfg.", "", true), c.mixed) << c.name;
    }
    EXPECT_TRUE(TStaleFiles::Matches("mrglibQ1w2E3.tmp", "mrglib", ".tmp"));
    EXPECT_FALSE(TStaleFiles::Matches("mrglibQ1w2E3.tmpx", "mrglib", ".tmp"));
}

TEST_F(StaleFilesTest, RemovesLeftoversOfTheTargetOnly) {
    const std::vector<std::string> leftovers = {"Target.qfg.~Ab12Cd", "Target.qfg.~backup",
                                                "Target.qfg.Zz99yy"};
    const std::vector<std::string> kept = {
        "Target.qfg",        "Target.qfg.backup",       "Target.qfg.Backup",
        "Target.qfg.copy01", "Target.qfg.~Ab12Cd.keep", "Other.qfg.~Ab12Cd"};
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
    EXPECT_EQ(TStaleFiles::RemoveIn(Path("none"), "mrglib", ".tmp"), 0);
}

} // namespace
