// A user library that is a symbolic link into another folder (a synced one,
// say) holding a private file: every write of the library (the merge at
// start, a repair, its making, an item's write) goes into the file behind
// the link, which stays private; the link stays a link, and the backups
// beside it are as private as the library.
#include "LibTestSupport.h"

#include "data/TFileCopy.h"
#include "data/TLibRepair.h"
#include "engine/TActStr.h"
#include "platform/TFileLock.h"
#include "support/LinkedFile.h"

#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace linkedlib {

using namespace libtest;
using testsupport::LinkedFile;
using testsupport::UmaskScope;
using NameSet = std::set<std::string>;
namespace fs = std::filesystem;

Item QuoOf(const std::string& name, int type, std::int16_t version) {
    return {1100, type, name, EffectBody(QuoBlock(type), Display{}, 1), 0, 0, version};
}

unsigned ModeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? unsigned(info.st_mode & 07777) : 0u;
}

class LinkedLibraryTest : public LibraryTest {
  protected:
    std::string Synced() const { return root + "synced/QuoLib.qlb"; }

    void LinkLibrary(std::vector<Item> items, std::int32_t version = 57) {
        LibraryFile user;
        user.version = version;
        user.items = std::move(items);
        before = user.Build();
        linked.Make(UserLib(), Synced(), before);
    }

    // The link, the private file behind it and nothing else in its folder;
    // beside the link, only what is named.
    void ExpectLinkKept(const NameSet& besideLink) {
        EXPECT_TRUE(linked.IsLink());
        EXPECT_EQ(linked.TargetMode(), 0600u);
        EXPECT_EQ(linked.TargetFolderNames(),
                  (NameSet{std::string(".QuoLib.qlb") + TFileLock::kMark, "QuoLib.qlb"}))
            << "the file and its lock";
        EXPECT_EQ(linked.LinkFolderNames(), besideLink);
    }

    std::int32_t VersionBehindLink() const {
        const Bytes bytes = ReadFile(Synced());
        return bytes.size() >= 4 ? LeGet32(bytes.data(), 0) : -1;
    }

    LinkedFile linked;
    Bytes before;
};

TEST_F(LinkedLibraryTest, TheMergeAtStartGoesIntoTheFileBehindTheLink) {
    LibraryFile installed;
    installed.items = {QuoOf("Mine", 30, 57), QuoOf("New", 40, 57)};
    WriteFile(Installed(), installed.Build());
    LinkLibrary({QuoOf("Mine", 30, 50)}, 56);

    Library().Open();
    EXPECT_EQ(Names(0), (std::vector<std::string>{"Mine", "New"}));
    ExpectLinkKept({"QuoLib.qlb", "QuoLibx.qlb"});
    EXPECT_EQ(VersionBehindLink(), 57);
    EXPECT_EQ(ReadFile(Backup('x')), before);
    EXPECT_EQ(ModeOf(Backup('x')), 0600u) << "the backup of a private library is private";

    // The user's own items go there as well, written in place.
    const std::size_t merged = ReadFile(Synced()).size();
    TLibItemHead head;
    std::unique_ptr<TActStr> record = Library().ReadItem(0, 0, &head, nullptr, 0);
    ASSERT_TRUE(record);
    head.SetName("Added");
    ASSERT_TRUE(Library().WriteItem(0, 2, true, head, record.get()));
    EXPECT_EQ(Names(0), (std::vector<std::string>{"Mine", "New", "Added"}));
    Library().Close();
    EXPECT_GT(ReadFile(Synced()).size(), merged);
    ExpectLinkKept({"QuoLib.qlb", "QuoLibx.qlb"});
}

// Repairs rotate the backups beside the link; the library itself is only
// ever copied from, never moved, so the link stays where it is.
TEST_F(LinkedLibraryTest, RepairsRewriteTheFileBehindTheLinkAndKeepPrivateBackups) {
    LinkLibrary({QuoOf("A", 30, 57)});
    for (int round = 0; round < 3; ++round) {
        Bytes damaged = ReadFile(Synced());
        Append(damaged, Head(QuoOf("Dead " + std::to_string(round), 30, 57), 0));
        WriteFile(Synced(), damaged);
        Library().Open();
        ASSERT_TRUE(TLibRepair(engine, library).Run(false)) << round;
        EXPECT_EQ(ReadFile(Backup('x')), damaged) << round;
    }
    EXPECT_EQ(ReadFile(Synced()), before) << "the dead items are gone again";
    ExpectLinkKept({"QuoLib.qlb", "QuoLibx.qlb", "QuoLiby.qlb", "QuoLibz.qlb"});
    for (const char letter : {'x', 'y', 'z'}) {
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(Backup(letter)))) << letter;
        EXPECT_EQ(ModeOf(Backup(letter)), 0600u) << letter;
    }
}

TEST_F(LinkedLibraryTest, AShortHeaderIsRepairedBehindTheLink) {
    linked.Make(UserLib(), Synced(), Bytes(20, 0));
    Library().Open();
    EXPECT_EQ(ReadFile(Synced()).size(), 464u);
    ExpectLinkKept({"QuoLib.qlb", "QuoLibx.qlb"});
    EXPECT_EQ(ModeOf(Backup('x')), 0600u);
}

// A link whose file is not there yet gets its file where it leads, with the
// mode an ordinary save gives a new file.
TEST_F(LinkedLibraryTest, ANewLibraryIsMadeWhereTheLinkLeads) {
    UmaskScope scope(077);
    fs::create_directories(engine.userFolder);
    fs::create_directories(root + "synced");
    fs::create_symlink("../synced/QuoLib.qlb", UserLib());
    linked.link = UserLib();
    linked.target = Synced();
    Library().Open();
    EXPECT_EQ(ReadFile(Synced()).size(), 464u);
    ExpectLinkKept({"QuoLib.qlb"});

    // Made from the installed library alike.
    fs::remove(Synced());
    LibraryFile installed;
    installed.items = {QuoOf("New", 40, 57)};
    const Bytes installedBytes = installed.Build();
    WriteFile(Installed(), installedBytes);
    Library().Open();
    EXPECT_EQ(ReadFile(Synced()), installedBytes);
    ExpectLinkKept({"QuoLib.qlb"});
}

// Copies (backups, script copies, the installed library) go through a link
// at their target too, and are never readable by more than their source.
TEST_F(LinkedLibraryTest, ACopyGoesThroughALinkAndIsNoMoreOpenThanItsSource) {
    UmaskScope scope(022);
    const std::string source = root + "source.qsc";
    WriteFile(source, {1, 2, 3});
    ASSERT_EQ(::chmod(source.c_str(), 0644), 0);
    LinkedFile copy;
    copy.Make(root + "scripts/Copy.qsc", root + "syncedScripts/Copy.qsc", {9});
    ASSERT_TRUE(TFileCopy::Copy(source, copy.link));
    EXPECT_TRUE(copy.IsLink());
    EXPECT_EQ(copy.TargetBytes(), (Bytes{1, 2, 3}));
    EXPECT_EQ(copy.TargetMode(), 0600u);
    EXPECT_EQ(copy.TargetFolderNames(), (NameSet{std::string(".Copy.qsc") + TFileLock::kMark, "Copy.qsc"}))
        << "the copy and its lock, which the replacing save took";
    EXPECT_EQ(copy.LinkFolderNames(), NameSet{"Copy.qsc"});

    ASSERT_EQ(::chmod(source.c_str(), 0600), 0);
    ASSERT_TRUE(TFileCopy::Copy(source, root + "scripts/New.qsc"));
    EXPECT_EQ(ModeOf(root + "scripts/New.qsc"), 0600u);
    // A read-only source still gives a copy its owner can replace in place.
    ASSERT_EQ(::chmod(source.c_str(), 0444), 0);
    ASSERT_TRUE(TFileCopy::Copy(source, root + "scripts/Open.qsc"));
    EXPECT_EQ(ModeOf(root + "scripts/Open.qsc"), 0644u);
}

} // namespace linkedlib
