/*
 * Writes an installed library and a user's library to disk, opens the user's one and checks which
 * installed items were merged into it. The header version of the user's file decides whether a
 * merge is tried; the item's own version, name, type and guard then decide what is taken. Both
 * files must be in place before the open, since the merge runs inside it. Results are read from
 * the file's bytes, its backups and the shared library state that the open fills.
 */
#include "LibTestSupport.h"

#include "data/TLibMerge.h"
#include "engine/TActStr.h"

#include <filesystem>

namespace {

using namespace libtest;

class LibMergeTest : public LibraryTest {
  protected:
    Item Quo(const std::string& name, int type, std::int16_t version) {
        return {1100, type, name, EffectBody(QuoBlock(type), Display{}, 1), 0, 0, version};
    }

    // Against a user's library of version 56 holding "Mine" of type 30, four of these seven go in:
    // "New", "Unknown", the "Mine" of type 60 and "Funnel". "Old" is no newer than 56, and the
    // first "Mine" matches in both name and type.
    void InstallLibrary() {
        LibraryFile installed;
        installed.items = {Quo("Old", 30, 56),
                           Quo("New", 40, 57),
                           Quo("Unknown", 50, 0),
                           Quo("Mine", 30, 57),
                           Quo("Mine", 60, 57),
                           Quo("Dead", 60, 57),
                           {1400, 1200, "Funnel", EffectBody(FunBlock(1200), Display{}, 0), 0, 0, 57}};
        // Index 5 is "Dead", which is otherwise new enough and absent from the user's library, so
        // the guard alone keeps it out. It must be set before Build lays out the bytes.
        installed.items[5].guard = 1;
        WriteFile(Installed(), installed.Build());
    }

    void UserLibrary(std::int32_t version) {
        LibraryFile user;
        user.version = version;
        user.items = {Quo("Mine", 30, 50)};
        WriteFile(UserLib(), user.Build());
    }
};

TEST_F(LibMergeTest, ACurrentLibraryIsNeverMerged) {
    InstallLibrary();
    // The installed library still has items this one lacks, so the version 57 alone holds the
    // merge back.
    UserLibrary(57);
    const Bytes before = ReadFile(UserLib());
    Library().Open();
    EXPECT_EQ(ReadFile(UserLib()), before);
    EXPECT_FALSE(Exists(Backup('x')));
}

TEST_F(LibMergeTest, AnOlderLibraryTakesNewerItemsItLacks) {
    InstallLibrary();
    UserLibrary(56);
    const Bytes before = ReadFile(UserLib());
    Library().Open();

    EXPECT_EQ(ReadFile(Backup('x')), before);
    EXPECT_EQ(Names(0), (std::vector<std::string>{"Mine", "New", "Unknown", "Mine"}));
    EXPECT_EQ(library.itemTypes[0], (std::vector<std::int16_t>{30, 40, 50, 60}));
    EXPECT_EQ(Names(3), (std::vector<std::string>{"Funnel"}));
    // The user's one item plus the four taken: four in section 0 and one in section 3.
    EXPECT_EQ(library.effectItemTotal, 5);
    TLibItemHead head;
    // Index 2 is "Unknown", installed with item version 0.
    ASSERT_TRUE(Library().ReadItem(0, 2, &head, nullptr, 0));
    EXPECT_EQ(head.OriginMark(), 'w');
    EXPECT_EQ(head.ItemVersion(), 57) << "an unknown item version is raised";
    ASSERT_TRUE(Library().ReadItem(0, 0, &head, nullptr, 0));
    EXPECT_EQ(head.OriginMark(), 0) << "the user's own item is untouched";

    // The merged library carries the current version at once, so the
    // merge does not run again, also when the program ends without writing
    // its headers.
    EXPECT_EQ(LeGet32(ReadFile(UserLib()).data(), 0), 57);
    Library().Close();
    EXPECT_EQ(LeGet32(ReadFile(UserLib()).data(), 0), 57);
    const Bytes merged = ReadFile(UserLib());
    Library().Open();
    EXPECT_EQ(ReadFile(UserLib()), merged);
    // A second merge would have made another backup, even if it had added nothing visible.
    EXPECT_FALSE(Exists(Backup('y')));
}

TEST_F(LibMergeTest, ALibraryThatLacksNothingIsStampedOnce) {
    LibraryFile installed;
    // "Mine" is already there and "Old" at 55 is older than the user's 56, so nothing is left to
    // take.
    installed.items = {Quo("Mine", 30, 57), Quo("Old", 40, 55)};
    WriteFile(Installed(), installed.Build());
    UserLibrary(56);
    Bytes expected = ReadFile(UserLib());
    Put32(expected, 0, 57);
    Library().Open();
    EXPECT_EQ(ReadFile(UserLib()), expected) << "only the version changes, at once";
    EXPECT_FALSE(Exists(Backup('x')));
    Library().Close();
    Library().Open();
    EXPECT_EQ(ReadFile(UserLib()), expected);
}

TEST_F(LibMergeTest, NothingHappensForItselfOrAMissingFile) {
    UserLibrary(56);
    const Bytes before = ReadFile(UserLib());
    Library().Open();
    EXPECT_EQ(TLibMerge(engine, library, &link).Run(56, UserLib(), true), 0);
    // The same file spelled differently, so comparing the path strings alone would miss it.
    EXPECT_EQ(TLibMerge(engine, library, &link).Run(56, engine.userFolder + "./QuoLib.qlb", true), 0);
    EXPECT_EQ(TLibMerge(engine, library, &link).Run(56, root + "none.qlb", true), 0);
    EXPECT_EQ(ReadFile(UserLib()), before);
    EXPECT_FALSE(Exists(Backup('x')));
}

TEST_F(LibMergeTest, AnUnreadableChainMergesNothing) {
    LibraryFile installed;
    installed.items = {Quo("New", 40, 57), Quo("Newer", 50, 57)};
    Bytes bytes = installed.Build();
    // Offset 12 of an item holds the link to the next; this one leads far past the end. "New"
    // itself is readable, yet it is not taken either, and the version stays 56.
    Put32(bytes, std::size_t(installed.offsets[0]) + 12, 0x7FFFFF00);
    WriteFile(Installed(), bytes);
    UserLibrary(56);
    const Bytes before = ReadFile(UserLib());
    Library().Open();
    EXPECT_EQ(ReadFile(UserLib()), before);
    EXPECT_FALSE(Exists(Backup('x')));
}

TEST_F(LibMergeTest, TheWorkFileIsRemoved) {
    InstallLibrary();
    UserLibrary(56);
    Library().Open();
    EXPECT_TRUE(std::filesystem::is_empty(engine.tempFolder));
}

} // namespace
