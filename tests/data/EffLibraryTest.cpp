/*
 * Tests the library file of saved effects and pattern combinations, from raw bytes to records and
 * back. A LibraryFile builds the bytes, Library() opens, reads and writes them, and the checks
 * compare records, the in-memory index in library, or the file itself. The file is a 48-byte
 * header, eight 52-byte section headers and then items, linked per section through a next offset
 * in each item head. Reading a section's names walks that chain, which is where counts are
 * corrected and broken chains repaired. Many tests depend on the positions of the items in
 * EveryFamily().
 */
#include "LibTestSupport.h"

#include "data/TComboStr.h"
#include "data/TLibItemBody.h"
#include "engine/TBinFile.h"
#include "engine/TFunStr.h"
#include "engine/TM3DStr.h"
#include "engine/TMirStr.h"
#include "engine/TQuoStr.h"

#include <filesystem>
#include <memory>

namespace {

using namespace libtest;

// Narrows a read record to the family expected. A null record and one of another type both give
// null, so a single ASSERT_TRUE covers a refused read and a wrong family. Ownership is released
// only after the cast succeeds; on failure the parameter still owns the record and deletes it.
template <class T> std::unique_ptr<T> As(std::unique_ptr<TActStr> record) {
    auto* typed = dynamic_cast<T*>(record.get());
    if (!typed) return nullptr;
    record.release();
    return std::unique_ptr<T>(typed);
}

// Display settings with recognisable numbers that the read test looks for again. The zoom is
// stored as a percentage, so 53 here comes back as 0.53 in the record.
Display SomeDisplay() {
    Display d;
    d.centred = 1;
    d.motion = 2;
    d.centrePoint = 4;
    d.pivot = 5;
    d.centreMode = 2;
    d.zoom = 53;
    d.quarterTurns = 1;
    d.rotation = 45;
    return d;
}

// One item of every family, with tile steps, custom polygons and a
// pattern combination whose entries carry elements.
std::vector<Item> EveryFamily() {
    // The order is part of the tests. "Rectangle" comes sixth, so the chain of section 0 jumps
    // from item 0 over four items of other sections to item 5, and offsets[5] is the last item of
    // that section. The trailing 1 on the first and last items is their flag, which gives sections
    // 0 and 7 a flagged count of 1. Moving an item means changing the offsets and itemInFile
    // values used below.
    std::vector<Item> items;
    items.push_back({1100, 11, "Split triangle", EffectBody(QuoBlock(11), SomeDisplay(), 3), 1});
    items.push_back({1200, 101, "Left half", EffectBody(MirBlock(101), Display{}, 1)});
    items.push_back({1200, 901, "Own polygons",
                     EffectBody(MirBlock(901), Display{}, 2, {Polygon(1), Polygon(2), Polygon(3)}, true)});
    items.push_back({1300, 2100, "Sphere", EffectBody(M3DBlock(2100), Display{}, 1)});
    items.push_back({1400, 1100, "Ring", EffectBody(FunBlock(1100), Display{}, 2)});
    items.push_back({1100, 30, "Rectangle", EffectBody(QuoBlock(30), Display{}, 0)});
    items.push_back({9000, 0, "Combo", ComboBody({{1, 0, "Alpha"}, {101, 3, "Beta"}, {150, 0, "Gamma"}}), 1});
    return items;
}

class EffLibraryTest : public LibraryTest {};

// The size is 48 + 8 * 52 = 464 bytes, so the first item ever added starts at offset 464. In the
// section headers of a new library only the family number is nonzero; counts and first-item
// offsets start at 0.
TEST_F(EffLibraryTest, NewLibraryIsExactlyTheHeaderAndEightSections) {
    Library().Open();
    const Bytes file = ReadFile(UserLib());
    ASSERT_EQ(file.size(), 464u);
    Bytes expected(48, 0);
    Put32(expected, 0, 57);
    Put32(expected, 4, 8);
    expected[14] = expected[15] = expected[16] = 1;
    for (std::int32_t family : {1100, 1200, 1300, 1400, 2000, 7000, 8000, 9000}) {
        Bytes section(52, 0);
        Put32(section, 0, family);
        Append(expected, section);
    }
    EXPECT_EQ(file, expected);
    ASSERT_TRUE(library.file);
    EXPECT_EQ(library.effectItemTotal, 0);
    EXPECT_EQ(library.sectionNames[2], "3D Mirror");
    EXPECT_EQ(library.sectionNames[7], "Pattern Combo");
}

// With no user library present, opening copies the installed file byte for byte instead of making
// an empty one. The total is 6 and not 7 because the pattern combination isn't counted as an
// effect.
TEST_F(EffLibraryTest, MissingLibraryBecomesACopyOfTheInstalledOne) {
    LibraryFile installed;
    installed.items = EveryFamily();
    const Bytes bytes = installed.Build();
    WriteFile(Installed(), bytes);
    Library().Open();
    EXPECT_EQ(ReadFile(UserLib()), bytes);
    EXPECT_EQ(library.effectItemTotal, 6);
}

TEST_F(EffLibraryTest, ItemsListedBySectionInChainOrder) {
    LibraryFile file;
    file.items = EveryFamily();
    OpenWith(file);
    EXPECT_EQ(library.effectItemTotal, 6);
    // The two names are neighbours in the chain although four other items lie between them in the
    // file.
    EXPECT_EQ(Names(0), (std::vector<std::string>{"Split triangle", "Rectangle"}));
    EXPECT_EQ(Names(1), (std::vector<std::string>{"Left half", "Own polygons"}));
    EXPECT_EQ(library.itemTypes[1], (std::vector<std::int16_t>{101, 901}));
    EXPECT_EQ(Names(7), (std::vector<std::string>{"Combo"}));
    EXPECT_EQ(library.comboFlags, (std::vector<std::uint8_t>{1}));
    EXPECT_TRUE(Names(4).empty());
    EXPECT_FALSE(Exists(Backup('x'))) << "an undamaged library is not repaired";
}

TEST_F(EffLibraryTest, EffectItemsReadIntoRecordsWithTheirDisplaySettingsAndSteps) {
    LibraryFile file;
    file.items = EveryFamily();
    OpenWith(file);
    TLibItemHead head;
    // With a null file the item is found by section and index in the open library, and the offset
    // argument plays no part. The head is filled in as a second result.
    auto quo = As<TQuoStr>(Library().ReadItem(0, 0, &head, nullptr, 0));
    ASSERT_TRUE(quo);
    EXPECT_EQ(head.Name(), "Split triangle");
    EXPECT_EQ(quo->type, 11);
    EXPECT_EQ(Bytes(quo->block.bytes.begin(), quo->block.bytes.end()), QuoBlock(11));
    EXPECT_EQ(quo->stored, 1);
    EXPECT_EQ(quo->laidOut, 1);
    // Some block bytes are also unpacked into fields of the record, so both forms have to agree
    // with the block that was written.
    EXPECT_EQ(quo->split, QuoBlock(11)[30]);
    EXPECT_EQ(quo->blockFlag, QuoBlock(11)[27]);
    EXPECT_EQ(quo->motionMode, 2);
    EXPECT_EQ(quo->centrePoint, 4);
    EXPECT_EQ(quo->rotationPivot, 5);
    EXPECT_EQ(quo->centreMode, 2);
    EXPECT_EQ(quo->quarterTurns, 1);
    EXPECT_EQ(quo->rotation, 45);
    EXPECT_FLOAT_EQ(quo->zoom, 0.53f);
    ASSERT_TRUE(quo->tileRecord);
    // The tile steps hang on a record of their own with family 2000, separate from the 1100 of the
    // effect that owns it.
    EXPECT_EQ(quo->tileRecord->family, 2000);
    ASSERT_EQ(quo->tileRecord->StepCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const TTileStep* step = quo->tileRecord->Step(i);
        // The builder numbers its steps from 1, so record step 0 must equal Step(1).
        EXPECT_EQ(Bytes(step->bytes.begin(), step->bytes.end()), Step(1 + i)) << i;
    }

    auto mir = As<TMirStr>(Library().ReadItem(1, 1, &head, nullptr, 0));
    ASSERT_TRUE(mir);
    EXPECT_EQ(mir->type, 901);
    ASSERT_EQ(mir->polygonCount, 3);
    EXPECT_EQ(Bytes(mir->polygons[2].bytes.begin(), mir->polygons[2].bytes.end()), Polygon(3));

    EXPECT_TRUE(As<TM3DStr>(Library().ReadItem(2, 0, &head, nullptr, 0)));
    EXPECT_TRUE(As<TFunStr>(Library().ReadItem(3, 0, &head, nullptr, 0)));
    // Section 0 holds items 0 and 1, and the sections run from 0 to 7, so both requests lie just
    // past the end and give no record.
    EXPECT_FALSE(Library().ReadItem(0, 2, &head, nullptr, 0)) << "index beyond the section";
    EXPECT_FALSE(Library().ReadItem(8, 0, &head, nullptr, 0));
}

TEST_F(EffLibraryTest, PatternCombinationReadsEntriesNamesAndElements) {
    LibraryFile file;
    file.items = EveryFamily();
    OpenWith(file);
    auto combo = As<TComboStr>(Library().ReadItem(7, 0, nullptr, nullptr, 0));
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->family, 9000);
    ASSERT_EQ(combo->entries.size(), 3u);
    // Entries, names and elements are parallel lists: index 1 is "Beta" in all three, with the 3
    // elements its entry announces.
    EXPECT_EQ(combo->names, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    EXPECT_TRUE(combo->elements[0].empty());
    EXPECT_EQ(combo->elements[1].size(), 3u);
    EXPECT_TRUE(combo->elements[2].empty()) << "a kind above 100 with no element count has none";
}

// Every item read from a library and appended to a new one gives the same
// file, byte for byte, as the documented layout.
TEST_F(EffLibraryTest, WritingEveryFamilyGivesTheDocumentedBytes) {
    // The source file is built by the test helper, so the library's writer is compared with an
    // independent layout and not with its own output.
    LibraryFile source;
    source.items = EveryFamily();
    const std::string sourcePath = root + "source.qlb";
    WriteFile(sourcePath, source.Build());

    Library().Open();
    TBinFile other;
    ASSERT_TRUE(other.OpenRead(sourcePath));
    // Items are appended in file order, which is what makes the offsets come out equal. Adding
    // "Rectangle" also has to go back and set the next offset in the head of "Split triangle", so
    // the byte comparison covers links and section counts as well as bodies.
    for (std::size_t i = 0; i < source.items.size(); ++i) {
        const int section = SectionIndex(source.items[i].family);
        TLibItemHead head;
        // The other file and the offset select the item here; the index 0 isn't used to find it.
        auto record = Library().ReadItem(section, 0, &head, &other, source.offsets[i]);
        ASSERT_TRUE(record) << i;
        EXPECT_TRUE(Library().WriteItem(section, 0, true, head, record.get())) << i;
    }
    EXPECT_EQ(ReadFile(UserLib()), ReadFile(sourcePath));
    EXPECT_EQ(library.effectItemTotal, 6);
    EXPECT_EQ(library.sections[0].FlaggedCount(), 1);
    EXPECT_EQ(library.sections[7].FlaggedCount(), 1);
}

TEST_F(EffLibraryTest, ReplacingAnItemByItselfLeavesTheFileUnchanged) {
    LibraryFile file;
    file.items = EveryFamily();
    OpenWith(file);
    const Bytes before = ReadFile(UserLib());
    for (int section : {0, 1, 2, 3, 7}) {
        const int count = int(Names(section).size());
        for (int index = 0; index < count; ++index) {
            TLibItemHead head;
            auto record = Library().ReadItem(section, index, &head, nullptr, 0);
            ASSERT_TRUE(record);
            // With false as the third argument the item is replaced. An unchanged record needs
            // exactly its old space, so it is written over itself and the next offsets in the
            // heads must survive.
            EXPECT_TRUE(Library().WriteItem(section, index, false, head, record.get()))
                << section << "/" << index;
        }
    }
    EXPECT_EQ(ReadFile(UserLib()), before);
}

TEST_F(EffLibraryTest, ASmallerReplacementIsWrittenInPlaceAndKeepsTheChain) {
    LibraryFile file;
    file.items = EveryFamily();
    OpenWith(file);
    TLibItemHead head;
    auto mir = As<TMirStr>(Library().ReadItem(1, 0, &head, nullptr, 0));
    ASSERT_TRUE(mir);
    auto custom = As<TMirStr>(Library().ReadItem(1, 1, &head, nullptr, 0));
    ASSERT_TRUE(custom);
    // Dropping from 3 polygons to 2 makes the body shorter, so it still fits where it was.
    custom->polygonCount = 2;
    head.SetName("Fewer polygons");
    ASSERT_TRUE(Library().WriteItem(1, 1, false, head, custom.get()));
    // The unchanged offset shows that the item wasn't moved to the end of the file.
    EXPECT_EQ(library.itemOffsets[1][1], file.offsets[2]);
    EXPECT_EQ(Names(1), (std::vector<std::string>{"Left half", "Fewer polygons"}));
    auto back = As<TMirStr>(Library().ReadItem(1, 1, &head, nullptr, 0));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->polygonCount, 2);
    // This item is the last of its section, and a next offset of 0 ends the chain.
    EXPECT_EQ(head.NextItem(), 0);
}

// One way of making a record outgrow its place. The section and index address the item through the
// library, while itemInFile addresses the same item in the builder's offsets; the two must agree.
// The grow function casts without a check, so it must also fit the family stored in that section.
struct Growth {
    const char* what;
    int section;
    int index;
    int itemInFile; // index in EveryFamily()
    void (*grow)(TActStr&);
};

void MorePolygons(TActStr& r) {
    // Raising the count is enough to lengthen the body: two more polygons of 136 bytes add 272
    // bytes.
    static_cast<TMirStr&>(r).polygonCount = 5;
}
void MoreSteps(TActStr& r) {
    auto& e = static_cast<TEffStr&>(r);
    // The item had 3 steps; with 4 more of 20 bytes each the body grows by 80 bytes.
    for (int i = 0; i < 4; ++i)
        e.tileRecord->AddStep(TTileStep{});
}
void MoreEntries(TActStr& r) {
    static_cast<TComboStr&>(r).AddEntry(TComboStr::Entry{}, "Delta");
}
// Same entry count, but a longer name: a count check alone would let it
// overwrite whatever follows the item.
void LongerName(TActStr& r) {
    // The name goes from 5 to 30 bytes, so the body grows by 25 while the number of entries stays
    // at 3.
    static_cast<TComboStr&>(r).names[0] = "A much longer name than before";
}

class GrowingReplacement : public EffLibraryTest, public ::testing::WithParamInterface<Growth> {};

// An item that no longer fits is written at the end of the file, the chain is led to the new copy,
// and the old one is marked dead. The position in the section stays the same, though the position
// in the file doesn't.
TEST_P(GrowingReplacement, IsAppendedAndLinkedInPlaceOfTheOldItem) {
    const Growth& g = GetParam();
    LibraryFile file;
    file.items = EveryFamily();
    // A follower in the same section shows that its bytes survive.
    file.items.push_back({file.items[std::size_t(g.itemInFile)].family,
                          file.items[std::size_t(g.itemInFile)].type, "Follower",
                          file.items[std::size_t(g.itemInFile)].body});
    OpenWith(file);
    const std::vector<std::string> namesBefore = Names(g.section);
    TLibItemHead head;
    auto record = Library().ReadItem(g.section, g.index, &head, nullptr, 0);
    ASSERT_TRUE(record);
    g.grow(*record);
    // The file size before the write is the offset at which the new copy must start.
    const std::int64_t sizeBefore = std::int64_t(ReadFile(UserLib()).size());
    ASSERT_TRUE(Library().WriteItem(g.section, g.index, false, head, record.get()));

    EXPECT_EQ(library.itemOffsets[std::size_t(g.section)][std::size_t(g.index)], sizeBefore);
    const Bytes after = ReadFile(UserLib());
    const std::size_t oldOffset = std::size_t(file.offsets[std::size_t(g.itemInFile)]);
    // Byte 57 of an item head is the dead mark. A chain that still led to such a head would count
    // as broken.
    EXPECT_EQ(after[oldOffset + 57], 1) << "the stale copy is marked dead";

    // The section reads back in its old order from a fresh index.
    Library().Open();
    EXPECT_EQ(Names(g.section), namesBefore);
    auto back = Library().ReadItem(g.section, g.index, &head, nullptr, 0);
    ASSERT_TRUE(back);
    TLibItemBody expected, actual;
    // Building both records into file bodies compares their stored content whole, without listing
    // fields per family.
    ASSERT_TRUE(expected.Build(*record));
    ASSERT_TRUE(actual.Build(*back));
    EXPECT_EQ(actual.bytes, expected.bytes);
    // The last index of the section is the follower, whose bytes would be damaged first if a grown
    // combination were written over its old place.
    EXPECT_TRUE(Library().ReadItem(g.section, int(namesBefore.size()) - 1, &head, nullptr, 0));
    EXPECT_EQ(head.Name(), "Follower");
    EXPECT_FALSE(Exists(Backup('x'))) << "the chain is whole";
}

INSTANTIATE_TEST_SUITE_P(Bodies, GrowingReplacement,
                         ::testing::Values(Growth{"polygons", 1, 1, 2, MorePolygons},
                                           Growth{"steps", 0, 0, 0, MoreSteps},
                                           Growth{"entries", 7, 0, 6, MoreEntries},
                                           Growth{"name", 7, 0, 6, LongerName}),
                         [](const auto& info) { return std::string(info.param.what); });

// A write is refused before anything reaches the file when head, record, section and index don't
// agree. The closing byte comparison covers all five attempts together.
TEST_F(EffLibraryTest, ReplacementRefusedForAnotherTypeOrSection) {
    LibraryFile file;
    file.items = EveryFamily();
    OpenWith(file);
    const Bytes before = ReadFile(UserLib());
    TLibItemHead head;
    auto quo = Library().ReadItem(0, 0, &head, nullptr, 0);
    ASSERT_TRUE(quo);
    // Item 1 is the rectangle with type 30, while the record read from item 0 has type 11.
    EXPECT_FALSE(Library().WriteItem(0, 1, false, head, quo.get())) << "item 1 has another type code";
    EXPECT_FALSE(Library().WriteItem(1, 0, true, head, quo.get())) << "head family differs from the section";
    EXPECT_FALSE(Library().WriteItem(0, 5, false, head, quo.get()));
    EXPECT_FALSE(Library().WriteItem(0, 0, true, head, nullptr));
    // This change comes last because the earlier attempts need a head that still matches its
    // record.
    head.SetTypeCode(12);
    EXPECT_FALSE(Library().WriteItem(0, 0, true, head, quo.get())) << "head type differs from the record";
    EXPECT_EQ(ReadFile(UserLib()), before);
}

TEST_F(EffLibraryTest, AFlagChangeInAReplacementRewritesTheFlaggedCount) {
    LibraryFile file;
    file.items = EveryFamily();
    OpenWith(file);
    TLibItemHead head;
    auto record = Library().ReadItem(0, 1, &head, nullptr, 0);
    ASSERT_TRUE(record);
    // Item 0 is already flagged, so flagging item 1 raises the count from 1 to 2.
    head.SetFlag(1);
    ASSERT_TRUE(Library().WriteItem(0, 1, false, head, record.get()));
    EXPECT_EQ(library.sections[0].FlaggedCount(), 2);
    // The section header was written together with the item, so nothing is left for Close to
    // write.
    EXPECT_FALSE(library.headersChanged);
    EXPECT_EQ(LeGet32(ReadFile(UserLib()).data(), 48 + 8), 2);
}

TEST_F(EffLibraryTest, AppendingToAnEmptySectionSetsItsFirstItem) {
    Library().Open();
    LibraryFile source;
    source.items = {{1300, 2110, "Ellipse", EffectBody(M3DBlock(2110), Display{}, 0)}};
    const std::string path = root + "one.qlb";
    WriteFile(path, source.Build());
    TBinFile other;
    ASSERT_TRUE(other.OpenRead(path));
    TLibItemHead head;
    // The source holds a single item, which therefore starts right after the headers at 464. It
    // lands at the same offset in the new library.
    auto record = Library().ReadItem(2, 0, &head, &other, 464);
    ASSERT_TRUE(record);
    ASSERT_TRUE(Library().WriteItem(2, 0, true, head, record.get()));
    EXPECT_EQ(library.sections[2].FirstItem(), 464);
    EXPECT_EQ(library.sections[2].ItemCount(), 1);
    EXPECT_EQ(library.effectItemTotal, 1);
    // Section 2 has its header at 48 + 2 * 52 = 152, and the first-item offset sits 48 bytes into
    // it, at 200.
    EXPECT_EQ(LeGet32(ReadFile(UserLib()).data(), 48 + 2 * 52 + 48), 464);
}

TEST_F(EffLibraryTest, AppendingAfterALastHeadThatLostItsSignatureWritesNothing) {
    LibraryFile file;
    file.items = EveryFamily();
    OpenWith(file);
    // The section has to be indexed before the file is damaged; otherwise indexing would meet the
    // bad head itself and repair the chain.
    ASSERT_EQ(Names(0).size(), 2u);
    Bytes bytes = ReadFile(UserLib());
    // An append must link the new item from the head of the last one. offsets[5] is the first byte
    // of that head, so its signature no longer matches and the append is given up before the file
    // changes.
    bytes[std::size_t(file.offsets[5])] = 'X';
    WriteFile(UserLib(), bytes);
    TLibItemHead head;
    auto record = Library().ReadItem(0, 0, &head, nullptr, 0);
    ASSERT_TRUE(record);
    EXPECT_FALSE(Library().WriteItem(0, 2, true, head, record.get()));
    EXPECT_EQ(ReadFile(UserLib()), bytes);
    // A write needs the file open for writing, so after the refusal the library must be open for
    // reading again.
    ASSERT_TRUE(library.file) << "read-only again";
}

TEST_F(EffLibraryTest, AWriteThatCannotOpenTheFileShowsTheMessage) {
    LibraryFile file;
    file.items = EveryFamily();
    OpenWith(file);
    TLibItemHead head;
    auto record = Library().ReadItem(0, 0, &head, nullptr, 0);
    ASSERT_TRUE(record);
    // A directory under the library's name can't be opened for writing, whatever rights the test
    // runs with. The record is read beforehand because the library is gone after this.
    std::filesystem::remove(UserLib());
    std::filesystem::create_directory(UserLib());
    EXPECT_FALSE(Library().WriteItem(0, 0, true, head, record.get()));
    EXPECT_EQ(link.messages,
              (std::vector<std::string>{"Item could not be saved!&Close any other Quorellas running."}));
}

TEST_F(EffLibraryTest, HeadersAreWrittenWithTheCurrentVersion) {
    LibraryFile file;
    file.version = 60; // newer than the program: no merge
    file.items = EveryFamily();
    OpenWith(file);
    library.sections[0].SetStoredIndex(1);
    // Close writes the headers only when this is set, so a header changed by hand needs it too.
    library.headersChanged = true;
    Library().Close();
    EXPECT_FALSE(library.file);
    const Bytes bytes = ReadFile(UserLib());
    // The stored 60 is replaced by the program's own 57, even though the file came from a newer
    // program.
    EXPECT_EQ(LeGet32(bytes.data(), 0), 57);
    EXPECT_EQ(LeGet32(bytes.data(), 48 + 4), 1);
}

TEST_F(EffLibraryTest, IndexingCorrectsAWrongFlaggedCount) {
    LibraryFile file;
    file.items = EveryFamily();
    Bytes bytes = file.Build();
    // The flagged count is 8 bytes into a section header. Only one item of section 0 carries the
    // flag, so 7 is wrong.
    Put32(bytes, 48 + 8, 7);
    WriteFile(UserLib(), bytes);
    Library().Open();
    // The result isn't needed; the call makes the library walk the chain and count the flags
    // again.
    Names(0);
    EXPECT_EQ(library.sections[0].FlaggedCount(), 1);
    // The corrected count is only in memory so far, and this mark makes sure it is written later.
    EXPECT_TRUE(library.headersChanged);
}

TEST_F(EffLibraryTest, AChainEndingBeforeItsCountIsNotDamage) {
    LibraryFile file;
    file.items = EveryFamily();
    Bytes bytes = file.Build();
    // The item count is 44 bytes into the section header. It claims 5 items, but the chain ends
    // after 2 with a next offset of 0. That is accepted as a normal end, so no repair runs and no
    // backup is made.
    Put32(bytes, 48 + 44, 5);
    WriteFile(UserLib(), bytes);
    Library().Open();
    EXPECT_EQ(Names(0).size(), 2u);
    EXPECT_FALSE(Exists(Backup('x')));
}

// A broken chain met while indexing is repaired from the file's signatures.
struct ChainDamage {
    const char* what;
    void (*damage)(Bytes&, const std::vector<std::int32_t>&);
};

class BrokenChain : public EffLibraryTest, public ::testing::WithParamInterface<ChainDamage> {};

// Damage in the chain leads to a repair during the first walk. The backup must hold the file
// exactly as it was before the repair, and the section must load afterwards.
TEST_P(BrokenChain, IsRepairedWithoutHangingOrCrashing) {
    LibraryFile file;
    file.items = EveryFamily();
    Bytes bytes = file.Build();
    GetParam().damage(bytes, file.offsets);
    WriteFile(UserLib(), bytes);
    Library().Open();
    Names(0);
    EXPECT_TRUE(Exists(Backup('x')));
    EXPECT_EQ(ReadFile(Backup('x')), bytes);
    Library().LoadSection(0);
    EXPECT_TRUE(library.loaded[0]);
}

// The cases cover the ways a link can go wrong: a head marked dead, a head without its signature,
// a link back to an item already visited, one past the end of the file, and one into the headers.
// The offsets o[0] and o[5] are the two items of section 0.
INSTANTIATE_TEST_SUITE_P(
    Damage, BrokenChain,
    ::testing::Values(
        ChainDamage{"guard",
                    [](Bytes& b, const std::vector<std::int32_t>& o) { b[std::size_t(o[5]) + 57] = 1; }},
        ChainDamage{"signature",
                    [](Bytes& b, const std::vector<std::int32_t>& o) { b[std::size_t(o[5]) + 1] = 'x'; }},
        ChainDamage{"loop",
                    [](Bytes& b, const std::vector<std::int32_t>& o) {
                        // The first item names itself as the next one. Byte 12 of a head holds the
                        // next offset.
                        Put32(b, std::size_t(o[0]) + 12, o[0]);
                        // The huge item count takes away the other limit, so a walk that trusted
                        // the count would go round about two billion times.
                        Put32(b, 48 + 44, 0x7FFFFFFF);
                    }},
        ChainDamage{"beyond",
                    [](Bytes& b,
                       const std::vector<std::int32_t>& o) { Put32(b, std::size_t(o[0]) + 12, 0x7FFFFFF0); }},
        ChainDamage{"header area",
                    [](Bytes& b, const std::vector<std::int32_t>&) { Put32(b, 48 + 48, 48); }}),
    [](const auto& info) {
        // Test names can't contain spaces, and "header area" has one.
        std::string name = info.param.what;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

// Counts that the bytes of the file cannot back are damage, never a
// table sized by them.
TEST_F(EffLibraryTest, AStepCountBeyondTheFileRefusesTheItem) {
    LibraryFile file;
    file.items = {{1100, 30, "Huge", EffectBody(QuoBlock(30), Display{}, 1)}};
    Bytes bytes = file.Build();
    // The body ends with the step count and one step of 20 bytes, so the 4-byte count lies 24
    // bytes before the end of the file.
    Put32(bytes, bytes.size() - 20 - 4, 0x7FFFFFFF);
    WriteFile(UserLib(), bytes);
    Library().Open();
    TLibItemHead head;
    EXPECT_FALSE(Library().ReadItem(0, 0, &head, nullptr, 0));
    EXPECT_EQ(head.Name(), "Huge") << "the head read is handed back";
}

TEST_F(EffLibraryTest, DamagedPolygonCountsGiveNoPolygons) {
    LibraryFile file;
    Bytes eleven = EffectBody(MirBlock(901), Display{}, 0, {Polygon(1)}, true);
    // The polygon count is a 2-byte value at offset 206 of the body. It says 11 while only one
    // polygon follows.
    Put16(eleven, 206, 11);
    Bytes cut = EffectBody(MirBlock(902), Display{}, 0, {Polygon(1), Polygon(2)}, true);
    // The cut leaves the count, one whole polygon of 136 bytes and 50 bytes of the second. The
    // first is dropped as well, because a partial list counts as none.
    cut.resize(206 + 2 + 136 + 50);
    file.items = {{1200, 901, "Eleven", eleven},
                  {1200, 900, "Plain", EffectBody(MirBlock(900), Display{}, 0)},
                  {1200, 902, "Cut", cut}};
    OpenWith(file);
    auto a = As<TMirStr>(Library().ReadItem(1, 0, nullptr, nullptr, 0));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->polygonCount, 0);
    auto b = As<TMirStr>(Library().ReadItem(1, 1, nullptr, nullptr, 0));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->polygonCount, 0) << "type 900 has no polygon part";
    auto c = As<TMirStr>(Library().ReadItem(1, 2, nullptr, nullptr, 0));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->polygonCount, 0) << "an incomplete polygon empties the list";
}

TEST_F(EffLibraryTest, PolygonStyleBytesAreBroughtIntoRange) {
    Bytes poly = Polygon(4);
    // The last two bytes of a polygon are its style and a spare byte. Out of range, a style of 9
    // is read as 1 and a spare of 3 as 0; the polygon itself is kept.
    poly[134] = 9;
    poly[135] = 3;
    LibraryFile file;
    file.items = {{1200, 990, "Styles", EffectBody(MirBlock(990), Display{}, 0, {poly}, true)}};
    OpenWith(file);
    auto mir = As<TMirStr>(Library().ReadItem(1, 0, nullptr, nullptr, 0));
    ASSERT_TRUE(mir);
    ASSERT_EQ(mir->polygonCount, 1);
    EXPECT_EQ(mir->polygons[0].Style(), 1);
    EXPECT_EQ(mir->polygons[0].Spare(), 0);
}

TEST_F(EffLibraryTest, DamagedCombinationsKeepTheirWholeEntries) {
    // The list claims 5 entries but holds 2, and reading stops at the last whole one.
    Bytes shortList = ComboBody({{1, 0, "One"}, {2, 0, "Two"}}, 5);
    Bytes hugeElements = ComboBody({{1, 0, "One"}, {101, 30000, ""}});
    // After the first 76 + 56 bytes come "One" with 84 bytes of entry, a 4-byte length and 3
    // letters, then the second entry with an empty name and just 16 bytes of its 30000 elements.
    // The second is incomplete and is dropped, while the first is kept.
    hugeElements.resize(76 + 56 + 84 + 4 + 3 + 84 + 4 + 16);
    LibraryFile file;
    file.items = {{9000, 0, "Short list", shortList}, {9000, 0, "Huge", hugeElements}};
    OpenWith(file);
    auto a = As<TComboStr>(Library().ReadItem(7, 0, nullptr, nullptr, 0));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->names, (std::vector<std::string>{"One", "Two"}));
    auto b = As<TComboStr>(Library().ReadItem(7, 1, nullptr, nullptr, 0));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->names, (std::vector<std::string>{"One"}));
    LibraryFile empty;
    empty.items = {{9000, 0, "Empty", ComboBody({})}};
    OpenWith(empty);
    EXPECT_FALSE(Library().ReadItem(7, 0, nullptr, nullptr, 0)) << "a combination without entries";
}

TEST_F(EffLibraryTest, CentreModeAboveThreeReadsAsZeroAndZoomHundredIsOne) {
    Display d;
    // Centre modes run from 0 to 3, so 4 is the first value outside and reads as 0.
    d.centreMode = 4;
    d.zoom = 100;
    LibraryFile file;
    file.items = {{1400, 1200, "Square", EffectBody(FunBlock(1200), d, 0)}};
    OpenWith(file);
    TLibItemHead head;
    auto fun = As<TFunStr>(Library().ReadItem(3, 0, &head, nullptr, 0));
    ASSERT_TRUE(fun);
    EXPECT_EQ(fun->centreMode, 0);
    EXPECT_FLOAT_EQ(fun->zoom, 1.0f);
    TLibItemBody body;
    ASSERT_TRUE(body.Build(*fun));
    // The display settings start at byte 32 of the body, with the zoom percentage at 27 and the
    // centre mode at 11 within them. The mode goes back as the corrected 0, not the 4 that was
    // read.
    EXPECT_EQ(body.bytes[32 + 27], 100);
    EXPECT_EQ(body.bytes[32 + 11], 0);
}

// The zoom goes to the file rounded to the nearest percent, so a value read
// back and saved again never drifts.
struct ZoomCase {
    float zoom;
    int percent;
};

class ZoomPercent : public ::testing::TestWithParam<ZoomCase> {};

TEST_P(ZoomPercent, IsRoundedToNearest) {
    EXPECT_EQ(TLibItemBody::ZoomPercentByte(GetParam().zoom), GetParam().percent);
}

// A value such as 0.29f lies slightly below 0.29, so its exact product with 100 is just under 29
// and cutting off the fraction would give 28. The last two rows leave the range of a byte: -1 is
// held at 0, and 9.0, which would be 900 percent, at 255.
INSTANTIATE_TEST_SUITE_P(Values, ZoomPercent,
                         ::testing::Values(ZoomCase{0.53f, 53}, ZoomCase{0.29f, 29}, ZoomCase{0.57f, 57},
                                           ZoomCase{0.58f, 58}, ZoomCase{1.0f, 100}, ZoomCase{0.444f, 44},
                                           ZoomCase{0.0f, 0}, ZoomCase{-1.0f, 0}, ZoomCase{9.0f, 255}));

// Covers all 256 values the byte can hold, going the same way as a load and a save: divide by 100
// as a float, then convert back.
TEST(ZoomPercentDrift, EveryStoredPercentSurvivesReadAndWrite) {
    for (int percent = 0; percent <= 255; ++percent)
        EXPECT_EQ(TLibItemBody::ZoomPercentByte(float(percent) / 100.0f), percent);
}

// Names: read bounded by the field, written in at most 31 bytes and a zero
// without splitting a character.
TEST_F(EffLibraryTest, ANameFillingTheWholeFieldIsReadBounded) {
    LibraryFile file;
    // Forty letters leave no zero in the 32-byte name field, so the reader has to stop at the end
    // of the field by itself and returns 32 letters.
    file.items = {{1100, 30, std::string(40, 'n'), EffectBody(QuoBlock(30), Display{}, 0)}};
    OpenWith(file);
    EXPECT_EQ(Names(0), (std::vector<std::string>{std::string(32, 'n')}));
}

struct NameCase {
    std::string in;
    std::string stored;
};

class ItemName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ItemName, IsStoredInAtMost31BytesAndAZero) {
    TLibItemHead head;
    // The last byte of the field is filled beforehand, so the check for zero below fails unless
    // SetName writes it, even for a short name.
    head.SetByte(TLibItemHead::kName + 31, 'z');
    head.SetName(GetParam().in);
    EXPECT_EQ(head.Name(), GetParam().stored);
    EXPECT_EQ(head.Byte(TLibItemHead::kName + 31), 0);
}

// The limit counts bytes, not characters. With 29 letters a two-byte character ends exactly at 31
// and stays, while a four-byte one would reach 33 and is left out whole.
INSTANTIATE_TEST_SUITE_P(
    Names, ItemName,
    ::testing::Values(NameCase{"Short", "Short"}, NameCase{std::string(31, 'a'), std::string(31, 'a')},
                      NameCase{std::string(35, 'a'), std::string(31, 'a')},
                      // a two-byte character at bytes 30-31 would be cut in half
                      NameCase{std::string(30, 'a') + "\xC3\xA9" + "b", std::string(30, 'a')},
                      NameCase{std::string(29, 'a') + "\xC3\xA9" + "b", std::string(29, 'a') + "\xC3\xA9"},
                      // a four-byte character starting at byte 29
                      NameCase{std::string(29, 'a') + "\xF0\x9F\x98\x80", std::string(29, 'a')}));

TEST_F(EffLibraryTest, ReadingByOffsetTakesItemsOfAnotherFile) {
    Library().Open();
    LibraryFile other;
    other.items = EveryFamily();
    const std::string path = root + "other.qlb";
    WriteFile(path, other.Build());
    TBinFile file;
    ASSERT_TRUE(file.OpenRead(path));
    TLibItemHead head;
    // Index 99 doesn't exist in any section, which shows that with another file the offset alone
    // picks the item. offsets[4] is "Ring", and the open library itself is empty.
    auto record = Library().ReadItem(3, 99, &head, &file, other.offsets[4]);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->family, 1400);
    EXPECT_EQ(head.Name(), "Ring");
}

TEST_F(EffLibraryTest, AClosedLibraryAnswersNothing) {
    // The last part of this path is made as a plain file below, so it can't serve as a folder and
    // the library can neither be found nor created there.
    library.path = root + "nowhere/\x01/";
    std::filesystem::create_directories(root + "nowhere");
    WriteFile(root + "nowhere/\x01", Bytes{1});
    Library().Open();
    EXPECT_FALSE(library.file);
    TLibItemHead head;
    EXPECT_FALSE(Library().ReadItem(0, 0, &head, nullptr, 0));
    TQuoStr quo(TQuoParams{}, 30, 0, true);
    // Family and type are set to match the record and section 0, so the write is refused because
    // the library is closed and not because the head disagrees.
    head.SetFamily(1100);
    head.SetTypeCode(30);
    EXPECT_FALSE(Library().WriteItem(0, 0, true, head, &quo));
}

} // namespace
