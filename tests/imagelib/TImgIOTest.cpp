// The image library object: its registry values, the extension table, the
// file checks and the dispatch of loads and saves by extension.
#include "ImgTestSupport.h"

#include "imagelib/TImgIO.h"
#include "platform/RegistryStore.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cstring>

using BrvImgUt::TDibImg;
using BrvImgUt::TImgIO;
using namespace ImgTest;

namespace {

// The default subkey below "software"; the helpers and the library object must agree on it, or the
// tests would read values nobody wrote.
const std::string kKey = "software\\Brontive\\Quorella";

// A private registry and pictures folder for each test.
class TImgIOSettings : public ::testing::Test {
  protected:
    // Points the configuration and home variables into the scratch folder before a test body can
    // create a TImgIO, whose constructor reads the settings. The folders are made here because a
    // save folder that does not exist is not accepted.
    TImgIOSettings()
        : configHome_("XDG_CONFIG_HOME", scratch_.Path("config")), home_("HOME", scratch_.Path("home")) {
        QDir().mkpath(QString::fromStdString(scratch_.Path("config")));
        QDir().mkpath(QString::fromStdString(Pictures()));
        // The desktop's user folder file, found through XDG_CONFIG_HOME, is what makes the
        // pictures folder resolve to the scratch one.
        const std::string dirs = "XDG_PICTURES_DIR=\"" + Pictures() + "\"\n";
        WriteFile(scratch_.Path("config/user-dirs.dirs"), Bytes(dirs.begin(), dirs.end()));
    }
    std::string Pictures() const { return scratch_.Path("pics"); }

    // The result of the read is dropped, so a missing value comes back as an empty block; tests
    // use that to see that nothing was written.
    static Bytes StoredBinary(const std::string& name) {
        Bytes value;
        RegistryStore::ReadBinary(RegScope::CurrentUser, kKey, name, value);
        return value;
    }
    // Returns whether the value exists, so a caller can tell a missing string from an empty one.
    static bool StoredString(const std::string& name, std::string& value) {
        return RegistryStore::ReadString(RegScope::CurrentUser, kKey, name, value);
    }
    // The 36-byte block expected when nothing is stored. The extension starts at byte 1, byte 7
    // holds the version and stays 0 here, and byte 8 is the save quality. The test that uses the
    // stored form sets the version itself.
    static Bytes DefaultImgOpts() {
        Bytes block(36, 0);
        // Copies no terminator; the zeros already in the block end the text.
        std::memcpy(&block[1], "jpg", 3);
        block[8] = 92;
        block[12] = 1;
        // Low byte first: 0x80 * 256 + 0xB2 = 32768 + 178 = 32946, the value TiffCompression
        // returns.
        block[16] = 0xB2; // 32946
        block[17] = 0x80;
        block[20] = 1;
        block[24] = 1;
        block[25] = 1;
        block[28] = 0x01;
        block[30] = 0x48;
        return block;
    }

    // Must be declared before the two environment members: they build their paths from it while
    // being constructed, and it has to outlive them.
    ScratchFolder scratch_;
    ScopedEnv configHome_;
    ScopedEnv home_;
};

} // namespace

TEST_F(TImgIOSettings, WithoutKeyDefaultsApplyAndAreWrittenBack) {
    {
        // Lives in its own block because its destructor writes the settings back; the registry is
        // read only after that.
        TImgIO io;
        EXPECT_EQ(io.subkey, "Brontive\\Quorella");
        EXPECT_EQ(Bytes(io.imgOpts.begin(), io.imgOpts.end()), DefaultImgOpts());
        EXPECT_EQ(io.savePrefix, "Sav");
        EXPECT_EQ(io.saveExt, "jpg");
        EXPECT_EQ(io.saveDir, Pictures());
        EXPECT_TRUE(io.settingsChanged);
        EXPECT_FALSE(io.colorChanged);
        EXPECT_EQ(io.colOpts[0], 1);
        // The block has 60 bytes: the first is 1 and the other 59 are 0.
        EXPECT_EQ(std::count(io.colOpts.begin(), io.colOpts.end(), 0), 59);
        EXPECT_EQ(io.SaveQuality(), 92);
        EXPECT_EQ(io.TiffCompression(), 32946);
        EXPECT_FALSE(io.previewMode || io.keepIptc || io.keepXmp || io.keepExif || io.keepComment);
    }
    Bytes expected = DefaultImgOpts();
    expected[7] = 36; // the version goes in whenever the block is stored
    EXPECT_EQ(StoredBinary("ImgOpts"), expected);
    std::string text;
    ASSERT_TRUE(StoredString("SaveDir", text));
    EXPECT_EQ(text, Pictures());
    ASSERT_TRUE(StoredString("SavePrfx", text));
    EXPECT_EQ(text, "Sav");
    EXPECT_TRUE(StoredString("ScrptDir", text));
    EXPECT_TRUE(StoredBinary("ColOpts").empty()); // colour options unchanged: not written
}

TEST_F(TImgIOSettings, StoredValuesComeBackUnchanged) {
    Bytes opts = DefaultImgOpts();
    // Storing the block puts 36 into this byte anyway, so starting with 36 lets the written block
    // be compared whole with the original.
    opts[7] = 36;
    opts[8] = 75;
    opts[20] = 0x5A; // never interpreted, always kept
    opts[29] = 0x77;
    Bytes colors(60, 0);
    colors[0] = 9;
    colors[59] = 0xEE;
    const std::string saveDir = scratch_.Path("saved");
    // The save folder and the profile must exist, or loading would replace them with a fallback.
    QDir().mkpath(QString::fromStdString(saveDir));
    const std::string profile = scratch_.Path("profile.icc");
    WriteFile(profile, {1, 2, 3});
    RegistryStore::WriteBinary(kKey, "ImgOpts", opts);
    RegistryStore::WriteBinary(kKey, "ColOpts", colors);
    RegistryStore::WriteString(kKey, "SaveDir", saveDir);
    RegistryStore::WriteString(kKey, "SavePrfx", "Shot");
    RegistryStore::WriteString(kKey, "ScrptDir", "/no/such/scripts");
    RegistryStore::WriteString(kKey, "SelProf", profile);

    TImgIO io;
    // Every value was found and usable, so there is nothing to write back.
    EXPECT_FALSE(io.settingsChanged);
    EXPECT_EQ(Bytes(io.imgOpts.begin(), io.imgOpts.end()), opts);
    EXPECT_EQ(Bytes(io.colOpts.begin(), io.colOpts.end()), colors);
    EXPECT_EQ(io.saveDir, saveDir);
    EXPECT_EQ(io.savePrefix, "Shot");
    EXPECT_EQ(io.scriptDir, "/no/such/scripts"); // a missing script folder is kept
    EXPECT_EQ(io.selProfile, profile);
    EXPECT_EQ(io.SaveQuality(), 75);

    // Both flags are set by hand to force a write. Without them the last two checks could pass on
    // the bytes this test stored itself.
    io.colorChanged = true;
    io.settingsChanged = true;
    io.SaveSettings();
    EXPECT_EQ(StoredBinary("ImgOpts"), opts);
    EXPECT_EQ(StoredBinary("ColOpts"), colors);
}

TEST_F(TImgIOSettings, BlocksOfTheWrongSizeAreReplacedByDefaults) {
    // One byte short and one byte long of the 36 that ImgOpts needs; both are also wrong for the
    // 60 bytes of ColOpts.
    for (const std::size_t size : {35u, 37u}) {
        RegistryStore::WriteBinary(kKey, "ImgOpts", Bytes(size, 0x33));
        RegistryStore::WriteBinary(kKey, "ColOpts", Bytes(size, 0x33));
        TImgIO io;
        EXPECT_EQ(Bytes(io.imgOpts.begin(), io.imgOpts.end()), DefaultImgOpts()) << size;
        EXPECT_EQ(io.colOpts[0], 1) << size;
        EXPECT_EQ(io.colOpts[1], 0) << size;
        EXPECT_TRUE(io.settingsChanged);
        io.settingsChanged = false; // keep the odd value for the next round
    }
}

struct ExtCase {
    std::uint8_t version;
    // Six characters and a closing zero; only the six are copied into the block.
    const char ext[7];
    const char* expected;
};
// Adds the parameter through WithParamInterface, because the settings fixture is already a Test
// and TestWithParam would bring in a second one.
class TImgIOSaveExt : public TImgIOSettings, public ::testing::WithParamInterface<ExtCase> {};

// The stored version decides how many bytes count: 34 reads four, so "jpegxx" gives "jpeg", while
// 35 and 36 read six. A full six has no terminator before the version byte, so an unbounded read
// of "abcdef" would run on through 36, which is '$', and give "abcdef$Z".
TEST_P(TImgIOSaveExt, ExtensionFieldReadsAtMostSixBytes) {
    Bytes opts = DefaultImgOpts();
    opts[7] = GetParam().version;
    std::memcpy(&opts[1], GetParam().ext, 6);
    opts[8] = 'Z'; // a byte that must never join the extension
    RegistryStore::WriteBinary(kKey, "ImgOpts", opts);
    TImgIO io;
    EXPECT_EQ(io.saveExt, GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Versions, TImgIOSaveExt,
                         ::testing::Values(ExtCase{34, {'j', 'p', 'e', 'g', 'x', 'x', 0}, "jpeg"},
                                           ExtCase{35, {'j', 'p', 'e', 'g', 'x', 'x', 0}, "jpegxx"},
                                           ExtCase{36, {'a', 'b', 'c', 'd', 'e', 'f', 0}, "abcdef"},
                                           ExtCase{36, {'p', 'n', 'g', 0, 0, 0, 0}, "png"}));

TEST_F(TImgIOSettings, MissingFoldersAndProfilesFallBack) {
    // A valid block is stored so that a missing one cannot be the reason settingsChanged is set.
    RegistryStore::WriteBinary(kKey, "ImgOpts", DefaultImgOpts());
    RegistryStore::WriteString(kKey, "SaveDir", scratch_.Path("gone"));
    RegistryStore::WriteString(kKey, "SelProf", scratch_.Path("gone.icc"));
    TImgIO io;
    EXPECT_EQ(io.saveDir, Pictures());
    EXPECT_TRUE(io.settingsChanged); // the pictures folder was taken
    // A missing profile is cleared, with no substitute taken, unlike the save folder.
    EXPECT_EQ(io.selProfile, "");
}

TEST_F(TImgIOSettings, NoPicturesFolderLeavesTheSaveFolderEmpty) {
    // The user folder file still names the folder, so this shows that a name alone is not enough:
    // it must exist to be used.
    QDir(QString::fromStdString(Pictures())).removeRecursively();
    TImgIO io;
    EXPECT_EQ(io.saveDir, "");
}

TEST_F(TImgIOSettings, ColorOptionsAreWrittenOnlyWhenChanged) {
    {
        TImgIO io;
        io.colOpts[5] = 0x42;
        io.selProfile = "/p.icc";
        // Editing colOpts or selProfile sets no flag; whoever changes them must set this one, or
        // the destructor leaves the stored colour values as they were.
        io.colorChanged = true;
    }
    const Bytes stored = StoredBinary("ColOpts");
    ASSERT_EQ(stored.size(), 60u);
    EXPECT_EQ(stored[0], 1);
    EXPECT_EQ(stored[5], 0x42);
    std::string profile;
    ASSERT_TRUE(StoredString("SelProf", profile));
    // The path is stored without a check that the file exists; that check comes when settings are
    // loaded.
    EXPECT_EQ(profile, "/p.icc");
}

TEST_F(TImgIOSettings, AnOwnSubkeyHasItsOwnKey) {
    { TImgIO io("Brontive\\Other"); }
    Bytes value;
    EXPECT_TRUE(
        RegistryStore::ReadBinary(RegScope::CurrentUser, "software\\Brontive\\Other", "ImgOpts", value));
    EXPECT_EQ(value.size(), 36u);
}

// ---- Extension table ----------------------------------------------------

TEST_F(TImgIOSettings, FilterTextsJoinBothLists) {
    TImgIO io;
    EXPECT_EQ(io.imageFilterName,
              "Image Files (.jpg,.jpeg,.tif,.tiff,.bmp,.png,.ppm,.tga,.j2k,.jp2,.jpc,.ras,.psd,.dng)");
    EXPECT_EQ(io.imagePatterns,
              "*.jpg;*.jpeg;*.tif;*.tiff;*.bmp;*.png;*.ppm;*.tga;*.j2k;*.jp2;*.jpc;*.ras;*.psd;*.dng");
    EXPECT_EQ(
        io.videoFilterName,
        "Video Files (.avi,.wmv,.asf,.qt,.mov,.mpg,.mpeg,.mp2,.mp4,.mts,.m2ts,.flv,.3gp,.3g2,.m1v,.vob)");
    EXPECT_EQ(io.allFilterName, "Image and Video Files");
    EXPECT_EQ(io.allPatterns, io.imagePatterns + ";" + io.videoPatterns);
    // Looks at the seam between the lists: the last picture pattern, one semicolon, then the first
    // video pattern.
    EXPECT_NE(io.allPatterns.find("*.dng;*.avi"), std::string::npos);
    EXPECT_EQ(io.videoExtensions.size(), 16u);
}

struct FormatCase {
    const char* path;
    int code;
};
class TImgIOFormat : public TImgIOSettings, public ::testing::WithParamInterface<FormatCase> {};
TEST_P(TImgIOFormat, ExtensionSelectsTheFormat) {
    TImgIO io;
    EXPECT_EQ(io.FormatOfPath(GetParam().path), GetParam().code);
}
// Letter case is ignored and only the last dot of the last path part counts, so
// "/dir.jpg/noextension" has no format and "archive.tar.bmp" is a bitmap. Video extensions give -1
// just like unknown ones. Note that .jpc has its own code, 8, apart from the 7 of .j2k and .jp2.
INSTANTIATE_TEST_SUITE_P(
    Table, TImgIOFormat,
    ::testing::Values(FormatCase{"a.jpg", 2}, FormatCase{"a.JPG", 2}, FormatCase{"a.Jpg", 2},
                      FormatCase{"a.jpeg", 2}, FormatCase{"a.tif", 3}, FormatCase{"a.tiff", 3},
                      FormatCase{"a.bmp", 1}, FormatCase{"a.png", 4}, FormatCase{"a.ppm", 5},
                      FormatCase{"a.tga", 6}, FormatCase{"a.j2k", 7}, FormatCase{"a.jp2", 7},
                      FormatCase{"a.jpc", 8}, FormatCase{"a.ras", 9}, FormatCase{"a.psd", 10},
                      FormatCase{"a.dng", 11}, FormatCase{"a.gif", -1}, FormatCase{"a.avi", -1},
                      FormatCase{"noextension", -1}, FormatCase{"/dir.jpg/noextension", -1},
                      FormatCase{"/x/archive.tar.bmp", 1}));

// ---- File checks --------------------------------------------------------

TEST_F(TImgIOSettings, FileChecks) {
    // Stored with capitals on purpose, so that the lower-case pattern below has to match without
    // regard to case.
    const std::string file = scratch_.Path("Holiday.JPG");
    WriteFile(file, {1});
    EXPECT_TRUE(TImgIO::FileFound(file));
    EXPECT_TRUE(TImgIO::FileFound(scratch_.Path()));        // a folder counts as found
    EXPECT_TRUE(TImgIO::FileFound(scratch_.Path("*.jpg"))); // patterns ignore letter case
    EXPECT_TRUE(TImgIO::FileFound(scratch_.Path("Holi?ay.*")));
    EXPECT_FALSE(TImgIO::FileFound(scratch_.Path("*.png")));
    EXPECT_FALSE(TImgIO::FileFound(scratch_.Path("gone.jpg")));
    EXPECT_FALSE(TImgIO::FileFound(""));
    EXPECT_FALSE(TImgIO::FileFound(scratch_.Path("*/Holiday.JPG"))); // wildcards only in the last part

    EXPECT_TRUE(TImgIO::DirExists(scratch_.Path()));
    // An existing file is no folder, although PathExists accepts it.
    EXPECT_FALSE(TImgIO::DirExists(file));
    EXPECT_FALSE(TImgIO::DirExists(scratch_.Path("gone")));
    EXPECT_TRUE(TImgIO::PathExists(file));
    EXPECT_FALSE(TImgIO::PathExists(scratch_.Path("gone")));
}

TEST(TImgIOStrCopy, CutsAndAlwaysTerminates) {
    char narrow[4] = {'x', 'x', 'x', 'x'};
    // The size includes the terminator, so 4 leaves room for three characters and a size of 1
    // yields an empty string.
    TImgIO::StrCopy(narrow, 4, "abcdef");
    EXPECT_STREQ(narrow, "abc");
    TImgIO::StrCopy(narrow, 4, "ab");
    EXPECT_STREQ(narrow, "ab");
    TImgIO::StrCopy(narrow, 1, "ab");
    EXPECT_STREQ(narrow, "");
    wchar_t wide[3];
    // The size counts characters, not bytes: 3 gives two letters and the terminator. The array
    // starts uninitialised, so the terminator has to come from the copy.
    TImgIO::WStrCopy(wide, 3, L"wxyz");
    EXPECT_EQ(std::wstring(wide), L"wx");
}

// ---- Loading and saving by extension ------------------------------------

TEST_F(TImgIOSettings, MissingFileLeavesTheOldPicture) {
    TImgIO io;
    std::unique_ptr<TDibImg> pic = std::make_unique<TDibImg>();
    // Keeping the address shows that the very same object survives, not merely an equal picture.
    const TDibImg* before = pic.get();
    EXPECT_FALSE(io.LoadImageFile(pic, scratch_.Path("gone.bmp"), 0, 0, false));
    EXPECT_EQ(pic.get(), before);
    std::unique_ptr<TDibImg> none;
    EXPECT_FALSE(io.LoadImageFile(none, scratch_.Path("gone.bmp"), 0, 0, false));
    EXPECT_EQ(none, nullptr);
}

TEST_F(TImgIOSettings, ExtensionsOutsideThePictureTableGoToTheVideoGrabber) {
    TImgIO io;
    // Nothing can read these bytes; what matters is that the load runs its
    // course through the grabber and, failing, hands out no picture.
    for (const char* name : {"p.gif", "p.AVI", "p"}) {
        EXPECT_EQ(io.FormatOfPath(name), BrvImgUt::kFmtUnknown) << name;
        WriteFile(scratch_.Path(name), Bytes(64, 'x'));
        std::unique_ptr<TDibImg> pic;
        EXPECT_FALSE(io.LoadImageFile(pic, scratch_.Path(name), 0, 0, false)) << name;
        EXPECT_EQ(pic, nullptr) << name;
        EXPECT_EQ(io.current, nullptr) << name;
    }
}

TEST_F(TImgIOSettings, LoadPicksTheReaderByExtensionInAnyCase) {
    TImgIO io;
    auto source = PatternPicture(4, 3);
    const std::string bmp = scratch_.Path("P.BMP");
    // Zero width and height ask for the whole picture.
    ASSERT_TRUE(io.SaveImageFile(source.get(), bmp, nullptr, 0, 0, 0, 0, false, 0));
    std::unique_ptr<TDibImg> pic = std::make_unique<TDibImg>();
    ASSERT_TRUE(io.LoadImageFile(pic, bmp, 0, 0, false));
    EXPECT_EQ(pic->width, 4);
    // The corner farthest from the origin; a flipped, shifted or cut picture would show another
    // pattern value here.
    EXPECT_EQ(PixelOf(*pic, 3, 2), PatternAt(3, 2));
    EXPECT_EQ(io.current, nullptr); // the load is over
    // A damaged picture fails and leaves the picture loaded before.
    WriteFile(scratch_.Path("bad.bmp"), Bytes{'B', 'M', 1, 2});
    // The file has the bitmap signature but ends after four bytes, so the reader is chosen and
    // then fails. The caller's picture must be replaced only after a complete read.
    EXPECT_FALSE(io.LoadImageFile(pic, scratch_.Path("bad.bmp"), 0, 0, false));
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->width, 4);
    EXPECT_EQ(PixelOf(*pic, 3, 2), PatternAt(3, 2));
}

TEST_F(TImgIOSettings, SaveNeedsAPictureAndAKnownExtension) {
    TImgIO io;
    auto pic = PatternPicture(2, 2);
    EXPECT_FALSE(io.SaveImageFile(nullptr, scratch_.Path("a.bmp"), nullptr, 0, 0, 0, 0, false, 0));
    EXPECT_FALSE(io.SaveImageFile(pic.get(), scratch_.Path("a.gif"), nullptr, 0, 0, 0, 0, false, 0));
    // The extension is refused before anything is created, so no empty file is left behind.
    EXPECT_FALSE(FileExists(scratch_.Path("a.gif")));
    // A missing folder makes the save fail; it is not created on the way.
    EXPECT_FALSE(
        io.SaveImageFile(pic.get(), scratch_.Path("no/such/folder/a.bmp"), nullptr, 0, 0, 0, 0, false, 0));
}

struct CropCase {
    int x, y, w, h;
    // The region the object is expected to hold in its crop fields after the save.
    int cropX, cropY, cropW, cropH;
};
class TImgIOCrop : public TImgIOSettings, public ::testing::WithParamInterface<CropCase> {};
TEST_P(TImgIOCrop, RegionIsNarrowedOnlyWhenItFits) {
    TImgIO io;
    auto pic = PatternPicture(10, 8);
    const CropCase& c = GetParam();
    ASSERT_TRUE(io.SaveImageFile(pic.get(), scratch_.Path("c.bmp"), nullptr, c.x, c.y, c.w, c.h, false, 0));
    EXPECT_EQ(io.cropX, c.cropX);
    EXPECT_EQ(io.cropY, c.cropY);
    EXPECT_EQ(io.cropW, c.cropW);
    EXPECT_EQ(io.cropH, c.cropH);
}
// Each axis is judged alone. For 7, 0, 4, 0 the width 4 is kept but 7 + 4 = 11 exceeds 10, so it
// starts at column 0, and the height 0 means all 8 rows. For 0, 6, 0, 2 the sum 6 + 2 = 8 just
// fits, so row 6 is kept.
INSTANTIATE_TEST_SUITE_P(Regions, TImgIOCrop,
                         ::testing::Values(CropCase{0, 0, 0, 0, 0, 0, 10, 8},  // whole picture
                                           CropCase{2, 3, 4, 2, 2, 3, 4, 2},   // inside
                                           CropCase{7, 0, 4, 0, 0, 0, 4, 8},   // 7 + 4 > 10: from the left
                                           CropCase{-2, -1, 4, 2, 0, 0, 4, 2}, // negative origins ignored
                                           CropCase{3, 3, 10, 8, 0, 0, 10, 8}, // full size is no crop
                                           CropCase{0, 6, 0, 2, 0, 6, 10, 2}));
