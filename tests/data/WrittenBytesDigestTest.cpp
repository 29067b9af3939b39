// The files and registry blocks the program writes, held to digests taken
// from the code as it was before the byte helpers and block offsets were
// gathered in one place: a configuration file, an effect library, the
// sub-streams a loaded script is copied into, every registry option block
// the engine keeps (defaults, upgrades of old blocks, both editions) and the
// image library's blocks. Any change to a field's offset, width or byte
// order shows as a changed digest.
#include "CfgTestEnv.h"
#include "LibTestSupport.h"
#include "ScriptTestSupport.h"

#include "data/TEffLibrary.h"
#include "data/TScrSlot.h"
#include "engine/TActStr.h"
#include "engine/TAppSettings.h"
#include "engine/TBinFile.h"
#include "engine/TMirStr.h"
#include "imagelib/TImgIO.h"
#include "platform/RegistryStore.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// FNV-1a over the bytes.
std::uint64_t Digest(const std::uint8_t* data, std::size_t size) {
    // An empty input returns this start value unchanged, so even an empty file has a definite
    // digest. The exclusive-or comes before the multiply, which is what makes it the 1a variant,
    // and the product wraps modulo 2^64 as unsigned arithmetic defines.
    std::uint64_t h = 14695981039346656037ull;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 1099511628211ull;
    }
    return h;
}

std::uint64_t Digest(const Bytes& bytes) {
    return Digest(bytes.data(), bytes.size());
}

// N comes from the array type, so the whole block is hashed, and a block that changes length
// changes its digest along with the field that moved.
template <std::size_t N> std::uint64_t Digest(const std::array<std::uint8_t, N>& block) {
    return Digest(block.data(), N);
}

// Set QSS_PRINT_DIGESTS to list the digests the current code writes.
bool Printing() {
    // Presence alone decides: the variable set to 0 still turns printing on.
    return std::getenv("QSS_PRINT_DIGESTS") != nullptr;
}

// Built once, on the first call. The included list has to consist of entries in the form Check
// prints, a quoted name and a hexadecimal value in braces with a trailing comma. A name listed
// twice leaves one entry in the map without any warning.
const std::map<std::string, std::uint64_t>& Expected() {
    static const std::map<std::string, std::uint64_t> digests = {
#include "WrittenBytesDigest.inc"
    };
    return digests;
}

// In printing mode nothing is compared, so such a run says nothing about whether the bytes are
// still right. Otherwise a name missing from the table fails at the ASSERT_NE, which leaves this
// function but not the test that called it; the digests after it are still checked.
void Check(const std::string& name, std::uint64_t digest) {
    if (Printing()) {
        std::printf("    {\"%s\", 0x%016llxull},\n", name.c_str(), static_cast<unsigned long long>(digest));
        return;
    }
    const auto found = Expected().find(name);
    ASSERT_NE(found, Expected().end()) << name << " has no digest";
    EXPECT_EQ(found->second, digest) << name;
}

// ---- configuration file ------------------------------------------------

class CfgDigestTest : public cfgtest::CfgEnvTest {};

// Writes two files: one holding just the defaults, and one in which fields of many kinds hold
// chosen values. A field whose default is zero could move over another zero without changing the
// first digest; the second file is there to show such a move.
TEST_F(CfgDigestTest, ConfigurationFilesKeepTheirBytes) {
    std::filesystem::create_directories(Path("cfg"));
    TCfgRec fresh(engine.get());
    fresh.SetNewDefaults();
    std::string path = Path("cfg/new.qfg");
    ASSERT_TRUE(fresh.WriteConfigFile(path));
    Check("qfg.defaults", Digest(ReadBytes(path)));

    TCfgRec filled(engine.get());
    filled.SetNewDefaults();
    // The two blocks get different slopes, 1, 8, 15 and so on against 200, 197, 194, so swapping
    // the blocks or shifting one by a byte changes the file. The casts keep the low byte of
    // whatever the formula gives.
    for (int i = 0; i < kCfgBlockSize; ++i) {
        filled.blockA[std::size_t(i)] = std::uint8_t(7 * i + 1);
        filled.blockB[std::size_t(i)] = std::uint8_t(200 - 3 * i);
    }
    filled.enabled[std::size_t(Entry(10))] = 0;
    // The lists are deliberately out of sorted order (c, b, a here, then 8600 before 8100, 9004
    // before 9002, two before one), so a change in the order in which the writer puts them out
    // shows in the digest. The paths also mix slashes and backslashes.
    filled.gallery = {"/pics/c.jpg", "C:\\Users\\Pat\\Pictures\\b.png", "/pics/a.jpg"};
    filled.pictureFolder = "D:\\Photos";
    filled.audioFolder = "/music";
    // The counts are separate fields and have to agree with the array entries filled in: two codes
    // with wanderCount 2, two rooms with roomCount 2.
    filled.wanderInterval = 21;
    filled.wanderCount = 2;
    filled.wanderCodes[0] = 8600;
    filled.wanderCodes[1] = 8100;
    filled.roomInterval = 90;
    filled.roomCount = 2;
    filled.roomIds[0] = 9004;
    filled.roomIds[1] = 9002;
    filled.scripts = {"/scripts/two.qsc", "/scripts/one.qsc"};
    filled.surfaces = {0, 5, 17};
    filled.mapRecords[3].frequency = 6;
    filled.mapRecords[4].enabled = 0;
    filled.mapRecords[5].spare = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    path = Path("cfg/filled.qfg");
    ASSERT_TRUE(filled.WriteConfigFile(path));
    Check("qfg.filled", Digest(ReadBytes(path)));
}

// ---- effect library ----------------------------------------------------

using namespace libtest;

// The order of this list matters to the test below. It later reads section 1, index 1 and expects
// the second item of family 1200, "Own polygons", and section 3, index 0, which is "Ring". Another
// 1200 item put in ahead would make it edit the wrong record.
std::vector<Item> LibraryItems() {
    // Shared by the triangle and the sphere, while the other effects use a default Display, so
    // both set and untouched display fields reach the file.
    Display display;
    display.centred = 1;
    display.motion = 2;
    display.centrePoint = 4;
    display.pivot = 5;
    display.centreMode = 2;
    display.zoom = 53;
    display.quarterTurns = 1;
    display.rotation = 45;
    std::vector<Item> items;
    items.push_back({1100, 11, "Split triangle", EffectBody(QuoBlock(11), display, 3), 1});
    items.push_back({1200, 101, "Left half", EffectBody(MirBlock(101), Display{}, 1)});
    items.push_back({1200, 901, "Own polygons",
                     EffectBody(MirBlock(901), Display{}, 2, {Polygon(1), Polygon(2), Polygon(3)}, true)});
    items.push_back({1300, 2100, "Sphere", EffectBody(M3DBlock(2100), display, 1)});
    items.push_back({1400, 1100, "Ring", EffectBody(FunBlock(1100), Display{}, 2)});
    items.push_back({1100, 30, "Rectangle", EffectBody(QuoBlock(30), Display{}, 0)});
    items.push_back({9000, 0, "Combo", ComboBody({{1, 0, "Alpha"}, {101, 3, "Beta"}, {150, 0, "Gamma"}}), 1});
    return items;
}

class LibraryDigestTest : public LibraryTest {};

// The digests are cumulative: each is taken of the same user library after one more stage. When an
// early stage writes different bytes, the later digests change as well, so the first one that
// fails points to the cause.
TEST_F(LibraryDigestTest, LibraryItemsAndHeadersKeepTheirBytes) {
    LibraryFile source;
    source.items = LibraryItems();
    const std::string sourcePath = root + "source.qlb";
    WriteFile(sourcePath, source.Build());

    // A new library, every item read back from the source and appended.
    Library().Open();
    Check("qlb.new", Digest(ReadFile(UserLib())));
    TBinFile other;
    ASSERT_TRUE(other.OpenRead(sourcePath));
    for (std::size_t i = 0; i < source.items.size(); ++i) {
        const int section = TEffLibrary::SectionOf(source.items[i].family);
        TLibItemHead head;
        // Passing a file and an offset reads the item from the source library instead of the open
        // one. ReadItem fills head, and the same head goes into WriteItem with the record, so the
        // header makes the full trip from one file to the other.
        auto record = Library().ReadItem(section, 0, &head, &other, source.offsets[i]);
        ASSERT_TRUE(record) << i;
        ASSERT_TRUE(Library().WriteItem(section, 0, true, head, record.get())) << i;
    }
    Check("qlb.appended", Digest(ReadFile(UserLib())));

    // A replacement in place (fewer polygons) and one that grows (appended
    // and relinked in place of the old item).
    TLibItemHead head;
    auto custom = Library().ReadItem(1, 1, &head, nullptr, 0);
    ASSERT_TRUE(custom);
    // The cast relies on section 1 holding mirror records, the 1200 family. The item was stored
    // with three polygons, so two fit in its old place, while the five set below do not.
    static_cast<TMirStr&>(*custom).polygonCount = 2;
    head.SetName("Fewer polygons");
    ASSERT_TRUE(Library().WriteItem(1, 1, false, head, custom.get()));
    auto grown = Library().ReadItem(1, 1, &head, nullptr, 0);
    ASSERT_TRUE(grown);
    static_cast<TMirStr&>(*grown).polygonCount = 5;
    ASSERT_TRUE(Library().WriteItem(1, 1, false, head, grown.get()));
    // The ring is written back with nothing edited, which pins down a plain read and rewrite of an
    // item.
    auto ring = Library().ReadItem(3, 0, &head, nullptr, 0);
    ASSERT_TRUE(ring);
    ASSERT_TRUE(Library().WriteItem(3, 0, false, head, ring.get()));
    Check("qlb.replaced", Digest(ReadFile(UserLib())));

    // The index is set directly on the section, so the flag has to be raised by hand to tell Close
    // that the headers differ. The digest follows Close because that is when the headers reach the
    // file.
    library.sections[0].SetStoredIndex(1);
    library.headersChanged = true;
    Library().Close();
    Check("qlb.headers", Digest(ReadFile(UserLib())));
}

// ---- script sub-streams ------------------------------------------------

class ScriptDigestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The trailing slash is needed because the paths below are made by plain concatenation,
        // such as root + "user/".
        root = dir_.path().toStdString() + "/";
        std::filesystem::create_directories(root + "user/");
        std::filesystem::create_directories(root + "tmp/");
    }

    std::string root;

  private:
    QTemporaryDir dir_;
};

// Each script is built in memory, written to its own file and loaded into a slot, and the digests
// are taken of the tile and room files the slot made from it, not of the script itself.
TEST_F(ScriptDigestTest, ScriptCopiesAndSubStreamsKeepTheirBytes) {
    for (const int version : {40, 45, 57}) {
        scrtest::ScriptFile script;
        script.version = version;
        script.events = {{1010, 0, Filled(32, 1)},
                         {8000, 1, scrtest::TileBlock(0, 0, 2)},
                         {7000, 2, scrtest::RoomBlock(3, 1, 0, 1)}};
        // Tile steps take 12 bytes below version 46 and 20 from there on, so versions 40 and 45
        // use the short form and 57 the long one. The resize cuts or zero-fills the step to that
        // length.
        const int stepSize = version < 46 ? 12 : 20;
        // The varying arguments make the three steps differ: 10, 20 and 4, then 11, 19 and 5, then
        // 12, 18 and 6. Steps copied in another order therefore give another digest.
        for (int i = 0; i < 3; ++i) {
            Bytes step = scrtest::TileStep(10 + i, 20 - i, 1, 2, 3, 150, 4 + i, 1, 2);
            step.resize(std::size_t(stepSize));
            script.tileSteps.push_back(step);
        }
        script.roomSteps = {scrtest::RoomStep(1), scrtest::RoomStep(2)};
        const std::string path = root + "s" + std::to_string(version) + ".qsc";
        WriteFile(path, script.Build());

        TScrSlot slot;
        ASSERT_TRUE(slot.Load(path, root + "user/", root + "tmp/", 1)) << version;
        const std::string tag = "qsc.v" + std::to_string(version);
        // Both files are read while the slot still holds the script, so the check does not depend
        // on what Clear leaves behind.
        Check(tag + ".tile", Digest(ReadFile(slot.tile.Path())));
        Check(tag + ".room", Digest(ReadFile(slot.room.Path())));
        slot.Clear();
    }
}

// ---- registry option blocks --------------------------------------------

Bytes Pattern(std::size_t size, int seed, int step) {
    // Values wrap at 256: a seed of 250 with step 1 gives 250 to 255 and then 0, 1, 2. The bytes
    // are thus varied and repeatable, but not chosen to be valid settings.
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = std::uint8_t(seed + step * int(i));
    return b;
}

// Gives each test an empty configuration area in a temporary folder, so the defaults test finds no
// stored blocks and the user's own settings stay out of the digests. The environment is shared by
// the whole process and is therefore put back afterwards.
class RegistryDigestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        savedHome_ = qgetenv("XDG_CONFIG_HOME");
        savedDirs_ = qgetenv("XDG_CONFIG_DIRS");
        // qgetenv returns an empty array both for an unset variable and for an empty one. The
        // flags keep the two apart, so TearDown can unset what was not set before instead of
        // leaving it empty.
        hadHome_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        hadDirs_ = qEnvironmentVariableIsSet("XDG_CONFIG_DIRS");
        qputenv("XDG_CONFIG_HOME", dir_.filePath("user-config").toUtf8());
        qputenv("XDG_CONFIG_DIRS", dir_.filePath("machine-config").toUtf8());
        QDir().mkpath(dir_.filePath("shared"));
        QDir().mkpath(dir_.filePath("user"));
    }

    void TearDown() override {
        if (hadHome_)
            qputenv("XDG_CONFIG_HOME", savedHome_);
        else
            qunsetenv("XDG_CONFIG_HOME");
        if (hadDirs_)
            qputenv("XDG_CONFIG_DIRS", savedDirs_);
        else
            qunsetenv("XDG_CONFIG_DIRS");
    }

    static void Store(const char* name, const Bytes& bytes) {
        ASSERT_TRUE(RegistryStore::WriteBinary(kProgramKey, name, bytes));
    }

    // Old and out-of-range blocks of every kind the engine reads.
    static void StoreOldBlocks() {
        // The pattern alone would put 3 + 5 x 43 = 218 into byte 43. The assignments replace that
        // byte and five others with picked values; byte 44 is the size letter that LoadAndSave can
        // clear.
        Bytes quo = Pattern(48, 3, 5);
        quo[43] = 45;
        quo[44] = 't';
        quo[3] = 40;
        quo[12] = 0;
        quo[13] = 9;
        quo[33] = 7;
        Store("QuoOpts", quo);
        Store("QexOpts", Pattern(80, 5, 1));
        Store("PattOpts", Pattern(56, 11, 3));
        Store("AnClOpts", Pattern(36, 250, 1));
        Store("MaskOpts", Pattern(64, 9, 7));
        // Bytes 8 to 11 hold a float, and the pattern's 17, 19, 21, 23 would form an arbitrary
        // number there. memcpy puts in 2.0 without needing the vector's bytes to be aligned for a
        // float.
        Bytes mirr = Pattern(28, 1, 2);
        const float curvature = 2.0f;
        std::memcpy(&mirr[8], &curvature, 4);
        Store("MirrPrms", mirr);
        Store("FunlPrms", Pattern(24, 4, 3));
        Bytes room = Pattern(68, 2, 1);
        room[2] = 40;
        room[3] = 0;
        room[30] = '3';
        Store("RoomOpts", room);
        Store("ScrOpts", Pattern(70, 6, 1));
    }

    // Loads, writes every block back and digests what was written and the
    // blocks derived from them.
    void LoadAndSave(const std::string& edition, const std::string& tag, bool clearSizeLetter) {
        // A new engine state is used on every call, and its edition and folders are set before
        // Load, which receives them through the engine. The tag prefixes the digest names, so the
        // three callers do not share expected values.
        TEngineState engine;
        engine.editionName = edition;
        engine.sharedFolder = dir_.filePath("shared").toStdString() + "/";
        engine.userFolder = dir_.filePath("user").toStdString() + "/";
        auto opt = std::make_unique<TOptBlock>(nullptr);
        TAppSettings::Load(engine, *opt);
        // The size letter of a new block follows the screen the test runs on.
        if (clearSizeLetter) opt->quoOpts[44] = 0;

        Check(tag + ".savedQuoParams", Digest(opt->savedQuoParams));
        Check(tag + ".savedMirParams", Digest(opt->savedMirParams));
        Check(tag + ".savedM3DParams", Digest(opt->savedM3DParams));
        Check(tag + ".savedFunParams", Digest(opt->savedFunParams));
        Check(tag + ".colorAnimDefaults", Digest(opt->colorAnimDefaults));
        Check(tag + ".pattOpts", Digest(opt->pattOpts));
        Check(tag + ".cmbPtOpts", Digest(opt->cmbPtOpts));
        Check(tag + ".scrOpts", Digest(opt->scrOpts));
        Check(tag + ".background", Digest(opt->backgroundColor, 3));
        // Gathering the values into an array of ten 32-bit integers makes the digest independent
        // of where the engine keeps them. The order of this list is part of the digest: inserting
        // or moving an entry changes it even if the engine did nothing different.
        const std::int32_t derived[] = {engine.surfaceValue,          engine.motionMode,
                                        engine.roomViewCount,         engine.roamingSwitch,
                                        engine.roomMotionChoices[0],  engine.roomMotionChoices[1],
                                        engine.roomMotionChoices[2],  engine.loadedTrackedBytes[0],
                                        engine.loadedTrackedBytes[1], engine.loadedTrackedBytes[2]};
        Check(tag + ".derived", Digest(reinterpret_cast<const std::uint8_t*>(derived), sizeof derived));
        float stepScale = engine.stepScaleFactor;
        Check(tag + ".stepScale", Digest(reinterpret_cast<const std::uint8_t*>(&stepScale), 4));

        // Marks the blocks as changed, so that saving does not skip one that loading left alone.
        // In the defaults test nothing was stored before, so a skipped block would fail the read
        // below; in the upgrade tests the old bytes would come back, and just the digest would
        // tell.
        for (std::uint8_t& flag : engine.changedFlags)
            flag = 1;
        TAppSettings::SaveOptionBlocks(engine, *opt);
        for (const char* name :
             {"QuoOpts", "QexOpts", "AnClOpts", "MirrPrms", "FunlPrms", "RoomOpts", "MaskOpts"}) {
            Bytes written;
            ASSERT_TRUE(RegistryStore::ReadBinary(RegScope::CurrentUser, kProgramKey, name, written)) << name;
            Check(tag + "." + name, Digest(written));
        }
    }

    QTemporaryDir dir_;

  private:
    QByteArray savedHome_, savedDirs_;
    bool hadHome_ = false, hadDirs_ = false;
};

TEST_F(RegistryDigestTest, DefaultBlocksKeepTheirBytes) {
    LoadAndSave(kEditionName, "reg.defaults", true);
}

TEST_F(RegistryDigestTest, UpgradedBlocksKeepTheirBytesInTheSaverEdition) {
    StoreOldBlocks();
    // The size letter stays in here because the stored QuoOpts block supplies it, as 't', so it
    // does not depend on the screen.
    LoadAndSave(kEditionName, "reg.saver", false);
}

TEST_F(RegistryDigestTest, UpgradedBlocksKeepTheirBytesInTheProgramEdition) {
    // Starts from the same stored blocks as the test before and changes just the edition name, so
    // where the two sets of digests differ, the edition is the reason.
    StoreOldBlocks();
    LoadAndSave("Quorella", "reg.program", false);
}

TEST_F(RegistryDigestTest, ImageLibraryBlocksKeepTheirBytes) {
    const std::string key = "software\\Brontive\\Digest";
    {
        // The inner braces end the object's life before the registry is read, so that whatever its
        // destructor stores is already there. The constructor takes the key without the leading
        // "software" that the direct reads need.
        BrvImgUt::TImgIO io("Brontive\\Digest");
        io.colorChanged = true;
    }
    Bytes written;
    ASSERT_TRUE(RegistryStore::ReadBinary(RegScope::CurrentUser, key, "ImgOpts", written));
    Check("img.defaults", Digest(written));
    ASSERT_TRUE(RegistryStore::ReadBinary(RegScope::CurrentUser, key, "ColOpts", written));
    Check("img.colOpts", Digest(written));

    // An old block with a six-letter extension, changed by its holder.
    Bytes old = Pattern(36, 1, 1);
    // The six letters fill bytes 1 to 6 with no terminator, directly followed by byte 7, which is
    // set on its own. Byte 0 keeps the pattern's 1.
    std::memcpy(&old[1], "jpegxx", 6);
    old[7] = 34;
    ASSERT_TRUE(RegistryStore::WriteBinary(key, "ImgOpts", old));
    {
        BrvImgUt::TImgIO io("Brontive\\Digest");
        io.SetShowPreview(false);
        io.settingsChanged = true;
    }
    ASSERT_TRUE(RegistryStore::ReadBinary(RegScope::CurrentUser, key, "ImgOpts", written));
    Check("img.upgraded", Digest(written));
}

} // namespace
