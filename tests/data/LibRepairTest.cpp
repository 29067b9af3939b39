/*
 * Checks that damaged library files are mended to a compact image, byte for byte. A typical test
 * builds a good image with LibraryFile, damages it at computed offsets, writes it as the user's
 * library and lets opening, the first section load or a direct Repair call mend it. The outcome is
 * compared with a fresh image of the items that should survive, and the x backup with the damaged
 * bytes. Offsets follow from a 48-byte file header, eight section headers of 52 bytes and items
 * from 464 on.
 */
#include "LibTestSupport.h"

#include "data/TLibRepair.h"
#include "platform/TFileLock.h"

#include <filesystem>

namespace {

using namespace libtest;

class LibRepairTest : public LibraryTest {
  protected:
    bool Repair(bool rebuild) { return TLibRepair(engine, library).Run(rebuild); }
};

// The body takes 32 + 32 + 4 bytes plus 20 per step, so with its 96-byte head a one-step item is
// 184 bytes long and three in a row start at 464, 648 and 832.
Item Quo(const std::string& name, int steps = 1, std::uint8_t flag = 0) {
    return {1100, 30, name, EffectBody(QuoBlock(30), Display{}, steps), flag};
}

Item Mir(const std::string& name) {
    return {1200, 101, name, EffectBody(MirBlock(101), Display{}, 0)};
}

// The items a file keeps, laid out compactly from the documented layout.
Bytes Compact(std::vector<Item> items) {
    LibraryFile file;
    file.items = std::move(items);
    return file.Build();
}

TEST_F(LibRepairTest, RepairingAWholeLibraryDropsItemsOutsideTheChains) {
    LibraryFile file;
    file.items = {Quo("A"), Mir("B"), Quo("C")};
    Bytes bytes = file.Build();
    // C falls out of its chain: A no longer links to it.
    Put32(bytes, std::size_t(file.offsets[0]) + 12, 0);
    // 48 + 44 is section 0's item count. Lowering it from 2 to 1 keeps count and chain in
    // agreement, so opening leaves the file alone and the explicit repair makes the backup
    // compared below.
    Put32(bytes, 48 + 44, 1);
    WriteFile(UserLib(), bytes);
    Library().Open();

    EXPECT_TRUE(Repair(false));
    EXPECT_EQ(ReadFile(UserLib()), Compact({Quo("A"), Mir("B")}));
    EXPECT_EQ(ReadFile(Backup('x')), bytes);
    EXPECT_EQ(library.effectItemTotal, 2);
    EXPECT_TRUE(library.file) << "open read-only again";
}

TEST_F(LibRepairTest, AScanBringsItemsBackInFileOrder) {
    LibraryFile file;
    file.items = {Quo("A"), Mir("B"), Quo("C")};
    Bytes bytes = file.Build();
    // With A's link cut and the section headers zeroed below, nothing points to C any more; it can
    // come back only if the items themselves are searched for.
    Put32(bytes, std::size_t(file.offsets[0]) + 12, 0);
    Put32(bytes, 48 + 44, 1);
    // Section headers lost entirely.
    for (std::size_t i = 48; i < 464; ++i)
        bytes[i] = 0;
    WriteFile(UserLib(), bytes);
    Library().Open();
    // Rewritten section by section, each in file order.
    EXPECT_EQ(ReadFile(UserLib()), Compact({Quo("A"), Quo("C"), Mir("B")}));
    EXPECT_EQ(Names(0), (std::vector<std::string>{"A", "C"}));
}

// Damage found while opening or indexing is repaired: the damaged items are
// dropped, the others survive compacted.
struct Damage {
    const char* what;
    std::vector<Item> items;
    void (*damage)(Bytes&, const std::vector<std::int32_t>&);
    std::vector<std::string> survivors; // section 0 after the repair
};

class DamagedLibrary : public LibRepairTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedLibrary, IsRepairedOnUse) {
    LibraryFile file;
    file.items = GetParam().items;
    Bytes bytes = file.Build();
    GetParam().damage(bytes, file.offsets);
    WriteFile(UserLib(), bytes);
    Library().Open();
    // The first use meets the damage and repairs; the section is indexed
    // afresh on the next use.
    Library().LoadSection(0);
    EXPECT_EQ(Names(0), GetParam().survivors);
    EXPECT_TRUE(library.loaded[0]);
    // x is the newest backup, so finding the damaged bytes there also shows that just one repair
    // ran; a second would have put the compacted file in their place.
    EXPECT_EQ(ReadFile(Backup('x')), bytes);
    const Bytes after = ReadFile(UserLib());
    int sum = 0;
    for (int s = 0; s < 4; ++s)
        sum += LeGet32(after.data(), 48 + 52 * s + 44);
    EXPECT_EQ(library.effectItemTotal, sum);
}

// guard_byte spoils B's head but not its link, so C stays reachable. broken_link sends A to an
// offset three bytes into itself, yet B and C survive, so they must be found without that link.
// cut_tail leaves 60 of C's 96 head bytes, and cut_body leaves 86 of B's 128 body bytes, too few
// for its three steps. The last two cases damage headers and no item.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedLibrary,
    ::testing::Values(
        Damage{"guard_byte",
               {Quo("A"), Quo("B"), Quo("C")},
               [](Bytes& b, const std::vector<std::int32_t>& o) { b[std::size_t(o[1]) + 57] = 1; },
               {"A", "C"}},
        Damage{
            "broken_link",
            {Quo("A"), Quo("B"), Quo("C")},
            [](Bytes& b, const std::vector<std::int32_t>& o) { Put32(b, std::size_t(o[0]) + 12, o[0] + 3); },
            {"A", "B", "C"}},
        Damage{"cut_tail",
               {Quo("A"), Quo("B"), Quo("C")},
               [](Bytes& b, const std::vector<std::int32_t>& o) { b.resize(std::size_t(o[2]) + 60); },
               {"A", "B"}},
        Damage{"cut_body",
               {Quo("A"), Quo("B", 3), Quo("C")},
               [](Bytes& b, const std::vector<std::int32_t>& o) {
                   // B's last step and all of C are gone; C's head is what breaks the chain.
                   b.resize(std::size_t(o[1]) + 96 + 32 + 4 + 50);
               },
               {"A"}},
        Damage{"huge_step_count",
               {Quo("A"), Quo("B"), Quo("C")},
               [](Bytes& b, const std::vector<std::int32_t>& o) {
                   // The step count sits behind the head, the block and the tile block. 0x40000000
                   // steps of 20 bytes make five times 2^32, which is 0 in 32-bit arithmetic, so a
                   // narrow product would make the body seem to fit.
                   Put32(b, std::size_t(o[1]) + 96 + 32 + 32, 0x40000000);
                   b[std::size_t(o[2]) + 57] = 1; // and a chain damage to start the repair
               },
               {"A"}},
        Damage{"section_count",
               {Quo("A"), Mir("B")},
               [](Bytes& b, const std::vector<std::int32_t>&) { Put32(b, 4, 0); },
               {"A"}},
        Damage{"misplaced_section",
               {Quo("A"), Mir("B")},
               [](Bytes& b, const std::vector<std::int32_t>&) { Put32(b, 48 + 52, 1300); },
               {"A"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(LibRepairTest, ARebuildDropsElevenPolygonsAndClearsAHighCentreMode) {
    Bytes eleven = EffectBody(MirBlock(901), Display{}, 0, {Polygon(1)}, true);
    // The polygon count directly follows the 206-byte block. It now claims 11 polygons while the
    // body carries one, of 136 bytes.
    Put16(eleven, 206, 11);
    Display high;
    high.centreMode = 7;
    // A polygon whose point count makes no sense is kept as stored: only the
    // mirror family reads points.
    Bytes oddPoints = Polygon(2);
    Put16(oddPoints, 132, 99);
    LibraryFile file;
    file.items = {{1200, 901, "Eleven", eleven},
                  {1200, 902, "Odd points", EffectBody(MirBlock(902), high, 1, {oddPoints}, true)}};
    WriteFile(UserLib(), file.Build());
    Library().Open();
    ASSERT_TRUE(Repair(true));
    Display cleared;
    cleared.centreMode = 0;
    EXPECT_EQ(ReadFile(UserLib()),
              Compact({{1200, 902, "Odd points", EffectBody(MirBlock(902), cleared, 1, {oddPoints}, true)}}));
}

TEST_F(LibRepairTest, ARebuildGivesEverySectionTheFlaggedCountOfItsItems) {
    LibraryFile file;
    file.items = {Quo("A", 1, 1), Quo("B", 1, 0), Quo("C", 1, 1), Mir("D")};
    Bytes bytes = file.Build();
    // Build stored the right values, 2 and 0, at offset 8 of both section headers; these wrong
    // ones must be recounted from the items' flags, not carried over.
    Put32(bytes, 48 + 8, 9);
    Put32(bytes, 48 + 52 + 8, 4);
    WriteFile(UserLib(), bytes);
    Library().Open();
    ASSERT_TRUE(Repair(true));
    EXPECT_EQ(library.sections[0].FlaggedCount(), 2);
    EXPECT_EQ(library.sections[1].FlaggedCount(), 0);
    const Bytes after = ReadFile(UserLib());
    EXPECT_EQ(LeGet32(after.data(), 48 + 8), 2);
}

TEST_F(LibRepairTest, AShortHeaderBecomesAWholeEmptyLibrary) {
    WriteFile(UserLib(), Bytes(20, 0));
    Library().Open();
    const Bytes after = ReadFile(UserLib());
    ASSERT_EQ(after.size(), 464u);
    EXPECT_EQ(LeGet32(after.data(), 0), 57);
    EXPECT_EQ(LeGet32(after.data(), 4), 8);
    EXPECT_EQ(LeGet32(after.data(), 48 + 7 * 52), 9000);
}

TEST_F(LibRepairTest, BackupsRotateThroughThreeFiles) {
    std::vector<Bytes> states;
    LibraryFile file;
    file.items = {Quo("A"), Mir("B")};
    WriteFile(UserLib(), file.Build());
    Library().Open();
    for (int round = 0; round < 3; ++round) {
        // Each round leaves one more dead item behind for the next repair.
        Bytes bytes = ReadFile(UserLib());
        // A bare head that no chain reaches: opening accepts the file and the repair drops it. The
        // name differs per round, so the saved states can be told apart.
        Append(bytes, Head(Quo("Dead " + std::to_string(round)), 0));
        states.push_back(bytes);
        WriteFile(UserLib(), bytes);
        Library().Open();
        ASSERT_TRUE(Repair(false));
    }
    EXPECT_EQ(ReadFile(Backup('z')), states[0]);
    EXPECT_EQ(ReadFile(Backup('y')), states[1]);
    EXPECT_EQ(ReadFile(Backup('x')), states[2]);
}

TEST_F(LibRepairTest, ALibraryWithoutABackupIsLeftAsItWas) {
    LibraryFile file;
    file.items = {Quo("A"), Mir("B")};
    const Bytes bytes = file.Build();
    WriteFile(UserLib(), bytes);
    Library().Open();
    // A folder that is not empty takes the backup's name, so the backup fails and the library must
    // stay untouched and open.
    std::filesystem::create_directories(Backup('x') + "/blocked");
    EXPECT_FALSE(Repair(true));
    EXPECT_EQ(ReadFile(UserLib()), bytes);
    EXPECT_TRUE(library.file);
}

TEST_F(LibRepairTest, NoTemporaryFileIsLeftBesideTheLibrary) {
    LibraryFile file;
    file.items = {Quo("A"), Mir("B")};
    WriteFile(UserLib(), file.Build());
    Library().Open();
    ASSERT_TRUE(Repair(true));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(engine.userFolder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{std::string(".QuoLib.qlb") + TFileLock::kMark, "QuoLib.qlb",
                                               "QuoLibx.qlb"}))
        << "the library, its backup and its lock";
}

TEST(LibBackupPath, FollowsTheLibraryName) {
    EXPECT_EQ(TLibRepair::BackupPath("/home/u/QuoLib.qlb", 'x'), "/home/u/QuoLibx.qlb");
    // The dot in the folder name must not pass for the start of an extension; a name without one
    // gets .qlb after the letter.
    EXPECT_EQ(TLibRepair::BackupPath("/home/u.d/Lib", 'z'), "/home/u.d/Libz.qlb");
}

} // namespace
