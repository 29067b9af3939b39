/*
 * Runs TAppSettings' loading and saving against a real RegistryStore whose INI files live in a
 * temporary folder. The fixture redirects the configuration folders first, then builds an engine
 * state and an option block. A test stores paths or raw byte blocks, calls Load, and checks what
 * reached those two objects. Save tests change the state after loading, call a save method and
 * read the store back. Stored values must be written before Load, because that call takes them
 * over. Parameterised cases cover the size letters and the exact length of each stored block.
 */
#include "engine/TAppSettings.h"

#include "platform/LeBytes.h"
#include "platform/RegistryStore.h"
#include "platform/ShellFolders.h"
#include "platform/UiStyle.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Puts the registry's INI files into a temporary folder for one test.
class SettingsTest : public ::testing::Test {
  protected:
    // The old environment is captured before it is overwritten, because it belongs to the whole
    // process and later tests would otherwise inherit this test's folders.
    void SetUp() override {
        savedHome_ = qgetenv("XDG_CONFIG_HOME");
        savedDirs_ = qgetenv("XDG_CONFIG_DIRS");
        // qgetenv returns an empty array both for an unset and for an empty variable, so separate
        // flags record which of the two TearDown has to restore.
        hadHome_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        hadDirs_ = qEnvironmentVariableIsSet("XDG_CONFIG_DIRS");
        qputenv("XDG_CONFIG_HOME", Path("user-config").toUtf8());
        qputenv("XDG_CONFIG_DIRS", Path("machine-config").toUtf8());
        QDir().mkpath(Path("shared"));
        QDir().mkpath(Path("user"));
        engine_.editionName = kEditionName;
        // The trailing slash matters: derived folders are expected as plain concatenations, such
        // as shared + "Images".
        engine_.sharedFolder = Path("shared").toStdString() + "/";
        engine_.userFolder = Path("user").toStdString() + "/";
        opt_ = std::make_unique<TOptBlock>(nullptr);
    }

    // Restores each variable to its earlier value, or removes it if it did not exist. Setting it
    // to an empty string instead would leave it defined.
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

    // Only builds a name inside the temporary folder and creates nothing, which lets tests use it
    // for paths that must not exist.
    QString Path(const QString& rel) const { return dir_.filePath(rel); }

    // The single byte is a placeholder: callers need a path that exists, not a readable
    // configuration or picture. The parent folder must already be there. The file is closed when
    // the local object goes out of scope, so it is complete by the time the caller gets the path.
    std::string MakeFile(const QString& rel) const {
        QFile file(Path(rel));
        file.open(QIODevice::WriteOnly);
        file.write("x");
        return Path(rel).toStdString();
    }

    // The machine scope is read-only to the program; tests lay it out directly.
    void WriteMachineString(const char* keyFile, const char* name, const std::string& value) const {
        QDir().mkpath(Path("machine-config/Brontive"));
        // A keyFile of "Quorella" gives machine-config/Brontive/Quorella.ini. The QSettings object
        // is local, so its destructor flushes the value to disk before the caller goes on to Load.
        QSettings ini(Path(QString("machine-config/Brontive/%1.ini").arg(keyFile)), QSettings::IniFormat);
        ini.setValue(QString("Values/") + name, QString::fromStdString(value));
    }

    // Returns void because ASSERT_TRUE requires it. A failed assertion leaves this helper only,
    // and the calling test goes on.
    static void WriteUserBlock(const char* name, const Bytes& bytes) {
        ASSERT_TRUE(RegistryStore::WriteBinary(kProgramKey, name, bytes));
    }

    // Returns the success flag instead of asserting it, since several tests need to prove that a
    // block was not written.
    static bool ReadUserBlock(const char* name, Bytes& bytes) {
        return RegistryStore::ReadBinary(RegScope::CurrentUser, kProgramKey, name, bytes);
    }

    // Works on the same two objects each time, so a second call in one test starts from the state
    // the first one left unless the test replaces them.
    void Load() { TAppSettings::Load(engine_, *opt_); }

    // Deletes the folder and everything in it when the fixture is destroyed, which is after
    // TearDown.
    QTemporaryDir dir_;
    QByteArray savedHome_, savedDirs_;
    bool hadHome_ = false, hadDirs_ = false;
    TEngineState engine_;
    // Held by pointer so that a test can swap in a fresh block between two loads.
    std::unique_ptr<TOptBlock> opt_;
};

TEST_F(SettingsTest, NoValuesGivesDefaultsAndDerivedFolders) {
    Load();
    const std::uint8_t* quo = opt_->quoOpts.data();
    // The size letter depends on the screen of the machine running the test, so the expected value
    // is worked out from the same work area instead of being a literal.
    TRect area;
    const bool known = ShellFolders::ReadWorkArea(area);
    EXPECT_EQ(quo[44], TAppSettings::SizeLetterForWorkArea(known, area.Width(), area.Height()));
    EXPECT_EQ(quo[12], 7);
    EXPECT_EQ(quo[13], 2);
    EXPECT_EQ(quo[42], 'W');
    EXPECT_EQ(quo[45], 1);
    EXPECT_EQ(quo[46], 1);
    EXPECT_EQ(quo[47], 1);
    EXPECT_EQ(LeGet16(quo, 22), 5511);
    EXPECT_EQ(opt_->backgroundColor[0], 36);
    EXPECT_EQ(engine_.surfaceValue, 1);
    EXPECT_FLOAT_EQ(engine_.stepScaleFactor, 1.0f);
    // Load also publishes the look bytes outside the option block: byte 44 as UiSizeLetter and
    // byte 42 as UiColorScheme.
    EXPECT_EQ(UiSizeLetter, char(quo[44]));
    EXPECT_EQ(UiColorScheme, 'W');

    // With no OpenDir stored, both picture folders fall back to the shared folder. SetUp creates
    // none of these subfolders, so the expected names are purely derived.
    const std::string shared = engine_.sharedFolder;
    EXPECT_EQ(engine_.pictureFolder, shared + "Images");
    EXPECT_EQ(engine_.currentPictureFolder, shared + "Images");
    EXPECT_EQ(engine_.stencilFolder, shared + "Stencils");
    EXPECT_EQ(engine_.scriptsFolder, shared + "Scripts");
    EXPECT_EQ(engine_.videoFolder, shared + "Video");
    EXPECT_EQ(engine_.videoOptFile, shared + "Video/VidOpts.qvo");
    EXPECT_EQ(engine_.registryKey, kProgramKey);
    // Falling back to defaults does not count as a change. That includes QexOpts: its flag stays 0
    // here, while StoredQexOptsDependsOnTheEdition sees it set in this same edition once a block
    // is stored.
    for (std::uint8_t flag : engine_.changedFlags)
        EXPECT_EQ(flag, 0);

    // Engine values and the saved geometry of each family.
    EXPECT_EQ(engine_.roomViewCount, 1);
    EXPECT_EQ(engine_.roamingSwitch, 88);
    EXPECT_EQ(engine_.roomValues[11], 99);
    EXPECT_EQ(LeGet16(opt_->savedQuoParams.data(), 28), 9000);
    EXPECT_FLOAT_EQ(LeGetFloat(opt_->savedQuoParams.data(), 12), 0.2617994f);
    EXPECT_EQ(LeGet16(opt_->savedMirParams.data(), 24), 206);
    EXPECT_EQ(opt_->savedMirParams[1], 1);
    EXPECT_EQ(opt_->savedMirParams[45], 'R');
    EXPECT_EQ(LeGet16(opt_->savedMirParams.data(), 126 + 18), 99);
    EXPECT_EQ(LeGet16(opt_->savedM3DParams.data(), 8), 400);
    EXPECT_FLOAT_EQ(LeGetFloat(opt_->savedM3DParams.data(), 12), 0.35f);
    EXPECT_EQ(LeGet16(opt_->savedM3DParams.data(), 26), 22);
    EXPECT_EQ(opt_->savedFunParams[0], 11);
    EXPECT_EQ(LeGet16(opt_->savedFunParams.data(), 12), 50);
    EXPECT_EQ(LeGet16(opt_->savedFunParams.data(), 30), 6750);
    // Colour-animation defaults from the AnClOpts defaults.
    EXPECT_EQ(LeGet16(opt_->colorAnimDefaults.data(), 2), 256);
    EXPECT_EQ(LeGet16(opt_->colorAnimDefaults.data(), 4), 1);
    EXPECT_EQ(LeGet16(opt_->colorAnimDefaults.data(), 6), 5);
    EXPECT_EQ(opt_->colorAnimDefaults[12], 1);
    // Pattern blocks.
    EXPECT_EQ(LeGet16(opt_->pattOpts.data(), 8), 10000);
    EXPECT_EQ(LeGet16(opt_->cmbPtOpts.data(), 4), 888);
    EXPECT_EQ(LeGet16(opt_->scrOpts.data(), 10), 4);
}

struct WorkAreaCase {
    bool known;
    int width, height;
    char letter;
};

class SizeLetterTest : public ::testing::TestWithParam<WorkAreaCase> {};

TEST_P(SizeLetterTest, BothBoundsOfARowMustBeExceeded) {
    const WorkAreaCase& c = GetParam();
    EXPECT_EQ(TAppSettings::SizeLetterForWorkArea(c.known, c.width, c.height), c.letter);
}

// Values sit on either side of the limits. A width of 2300 misses the 'g' row and gives 'e'
// although 1300 is high enough, while 2301 by 1215 gives 'g'. In the same way 1166 gives 'n' and
// 1167 gives 'l'. An unknown work area gives 'l' whatever the numbers say.
INSTANTIATE_TEST_SUITE_P(
    WorkAreas, SizeLetterTest,
    ::testing::Values(WorkAreaCase{true, 1920, 1040, 'h'}, WorkAreaCase{true, 2300, 1300, 'e'},
                      WorkAreaCase{true, 2301, 1215, 'g'}, WorkAreaCase{true, 1921, 1061, 'e'},
                      WorkAreaCase{true, 1581, 867, 'h'}, WorkAreaCase{true, 1341, 715, 'j'},
                      WorkAreaCase{true, 1167, 621, 'l'}, WorkAreaCase{true, 1166, 700, 'n'},
                      WorkAreaCase{false, 4000, 3000, 'l'}));

struct BlockCase {
    const char* name;
    int size;
    int markerOffset; // a byte no default, upgrade or range check touches
    // Some blocks are kept in the engine state and others in the option block, so each case brings
    // a function that finds its array. It is called after Load, because the test replaces both
    // objects in every round.
    std::uint8_t* (*where)(TEngineState&, TOptBlock&);
};

// SettingsTest is a plain fixture, so the parameter comes in through WithParamInterface as a
// second base.
class BlockSizeTest : public SettingsTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockSizeTest, AcceptedOnlyAtItsExactSize) {
    const BlockCase& c = GetParam();
    // Not the screensaver edition, whose QexOpts always starts from defaults.
    engine_.editionName = "QuorellaPro";
    // For QuoOpts this stores 47, 49, 0 and finally 48 bytes under the same name, each write
    // replacing the one before.
    for (int size : {c.size - 1, c.size + 1, 0, c.size}) {
        Bytes stored(std::size_t(size), 0);
        // Byte 43 holds the version, and 57 is the one saving writes, so the block counts as
        // current.
        if (size == c.size && std::string(c.name) == "QuoOpts") stored[43] = 57;
        // The guard keeps the empty block from being written out of bounds. A block one byte short
        // still carries the marker, so accepting it by mistake would show.
        if (size > c.markerOffset) stored[std::size_t(c.markerOffset)] = 0x5A;
        WriteUserBlock(c.name, stored);
        // Fresh objects in every round keep a marker or flag from an earlier round out of the
        // result. The edition and shared folder have to be set again because they are part of the
        // state being replaced.
        engine_ = TEngineState();
        engine_.editionName = "QuorellaPro";
        engine_.sharedFolder = Path("shared").toStdString() + "/";
        opt_ = std::make_unique<TOptBlock>(nullptr);
        Load();
        // A rejected block leaves the default, which is 0 at each chosen offset, so a marker of
        // 0x5A proves that the stored bytes were taken.
        const std::uint8_t marker = c.where(engine_, *opt_)[c.markerOffset];
        EXPECT_EQ(marker, size == c.size ? 0x5A : 0) << c.name << " stored with " << size << " bytes";
        for (std::uint8_t flag : engine_.changedFlags)
            EXPECT_EQ(flag, 0) << c.name;
    }
}

// The last argument names each instance after its block, so a failure reads as QuoOpts or RoomOpts
// instead of an index. Names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Blocks, BlockSizeTest,
    ::testing::Values(
        BlockCase{"QuoOpts", 48, 0, [](TEngineState&, TOptBlock& o) { return o.quoOpts.data(); }},
        BlockCase{"QexOpts", 80, 20, [](TEngineState&, TOptBlock& o) { return o.qexOpts.data(); }},
        BlockCase{"PattOpts", 56, 40, [](TEngineState&, TOptBlock& o) { return o.pattOpts.data(); }},
        BlockCase{"CmbPtOpts", 56, 40, [](TEngineState&, TOptBlock& o) { return o.cmbPtOpts.data(); }},
        BlockCase{"AnClOpts", 36, 30, [](TEngineState& e, TOptBlock&) { return e.anClOpts.data(); }},
        BlockCase{"MaskOpts", 64, 40, [](TEngineState&, TOptBlock& o) { return o.maskOpts.data(); }},
        BlockCase{"MirrPrms", 28, 22, [](TEngineState& e, TOptBlock&) { return e.mirrPrms.data(); }},
        BlockCase{"FunlPrms", 24, 20, [](TEngineState& e, TOptBlock&) { return e.funlPrms.data(); }},
        BlockCase{"RoomOpts", 68, 50, [](TEngineState&, TOptBlock& o) { return o.roomOpts.data(); }},
        BlockCase{"ScrOpts", 70, 50, [](TEngineState&, TOptBlock& o) { return o.scrOpts.data(); }}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

// Starts from the defaults so that a test only has to spoil the bytes it is about. The letter 'h'
// is one that Load keeps.
Bytes StoredQuoOpts(int version) {
    Bytes quo(48, 0);
    TAppSettings::SetQuoOptsDefaults(quo.data());
    quo[43] = std::uint8_t(version);
    quo[44] = 'h';
    return quo;
}

TEST_F(SettingsTest, OldQuoOptsIsUpgraded) {
    // Version 45 is below the current 57. The bytes set next all differ from the expected results,
    // so each check fails if its upgrade step does not run.
    Bytes quo = StoredQuoOpts(45);
    quo[44] = 't';
    quo[14] = 0;
    quo[15] = 9;
    quo[3] = 0;
    WriteUserBlock("QuoOpts", quo);
    Load();
    const std::uint8_t* q = opt_->quoOpts.data();
    EXPECT_EQ(q[44], 'n');
    EXPECT_EQ(q[14], 1);
    EXPECT_EQ(q[15], 0);
    EXPECT_EQ(q[3], 1);
    // An upgrade happens in memory and does not mark the block as changed, so it does not by
    // itself cause a write on exit.
    EXPECT_EQ(engine_.changedFlags[kChangedQuoOpts], 0);
}

TEST_F(SettingsTest, QuoOptsFromAFutureVersionGetsSafeLookBytes) {
    // Version 99 is above the current 57. Bytes 41 and 42 return to their defaults, and the 200 in
    // byte 24 does not reach the background colour, which stays at 36.
    Bytes quo = StoredQuoOpts(99);
    quo[42] = 'S';
    quo[41] = 1;
    quo[24] = 200;
    WriteUserBlock("QuoOpts", quo);
    Load();
    EXPECT_EQ(opt_->quoOpts[42], 'W');
    EXPECT_EQ(opt_->quoOpts[41], 0);
    EXPECT_EQ(opt_->backgroundColor[0], 36);
    EXPECT_EQ(opt_->quoOpts[44], 'h') << "a current size letter stays";
}

TEST_F(SettingsTest, StoredQexOptsDependsOnTheEdition) {
    Bytes qex(80, 0);
    qex[0] = 2;
    qex[20] = 0x77;
    WriteUserBlock("QexOpts", qex);

    engine_.editionName = "QuorellaPro";
    Load();
    EXPECT_EQ(opt_->qexOpts[20], 0x77);
    EXPECT_EQ(opt_->qexOpts[0], 2);
    EXPECT_EQ(engine_.changedFlags[kChangedQexOpts], 0);

    // The screensaver edition starts from the defaults and writes them back.
    engine_ = TEngineState();
    engine_.editionName = kEditionName;
    opt_ = std::make_unique<TOptBlock>(nullptr);
    Load();
    // The stored marker 0x77 is gone and byte 5 has its default of 2, so nothing of the stored
    // block was used.
    EXPECT_EQ(opt_->qexOpts[20], 0);
    EXPECT_EQ(opt_->qexOpts[0], 0);
    EXPECT_EQ(opt_->qexOpts[5], 2);
    EXPECT_EQ(engine_.changedFlags[kChangedQexOpts], 1);
    TAppSettings::SaveOnExit(engine_, *opt_);
    Bytes written;
    ASSERT_TRUE(ReadUserBlock("QexOpts", written));
    // The comparison covers the whole block, showing that the save replaced the stored bytes,
    // marker included, with those in memory.
    EXPECT_EQ(written, Bytes(opt_->qexOpts.begin(), opt_->qexOpts.end()));
}

TEST_F(SettingsTest, RoomOptsUpgradesAndDigitCharacter) {
    Bytes room(68, 0);
    TAppSettings::SetRoomOptsDefaults(room.data());
    LePut16(room.data(), 2, 57);
    // The character '3' is 51 as a byte and must become the number 3. The version is already 57,
    // so this conversion does not depend on an upgrade.
    room[30] = '3';
    WriteUserBlock("RoomOpts", room);
    Load();
    EXPECT_EQ(opt_->roomOpts[30], 3);

    // Version 40: rendering choices reset and the room reset to "none chosen".
    LePut16(room.data(), 2, 40);
    LePut32(room.data(), 4, 7);
    room[21] = 1;
    room[22] = 0;
    room[29] = 0;
    LePut16(room.data(), 24, 12);
    WriteUserBlock("RoomOpts", room);
    opt_ = std::make_unique<TOptBlock>(nullptr);
    Load();
    const std::uint8_t* r = opt_->roomOpts.data();
    // The stored bytes were the opposite of these, 1 and 0, so they cannot pass without the
    // upgrade.
    EXPECT_EQ(r[21], 0);
    EXPECT_EQ(r[22], 1);
    EXPECT_EQ(LeGet32(r, 4), 99);
    EXPECT_EQ(r[29], 1);
    EXPECT_EQ(LeGet16(r, 24), 2);
    EXPECT_EQ(engine_.roamingSwitch, 88);
}

// Every block has its exact size, and QuoOpts and RoomOpts carry the current version 57. Neither
// the size check nor an upgrade can therefore explain the corrections; they have to come from the
// range checks.
TEST_F(SettingsTest, HostileBytesAreBroughtIntoRange) {
    Bytes quo = StoredQuoOpts(57);
    quo[3] = 200; // surface index
    quo[12] = 0;  // speed
    quo[13] = 99; // wander speed
    quo[33] = 7;
    quo[6] = 9; // motion mode
    LePut16(quo.data(), 20, -5);
    LePut16(quo.data(), 22, 9999);
    WriteUserBlock("QuoOpts", quo);

    Bytes anCl(36, 0);
    LePut32(anCl.data(), 0, 0);  // steps: a divisor
    LePut32(anCl.data(), 4, 99); // shifts
    LePut32(anCl.data(), 8, -1);
    LePut32(anCl.data(), 12, 32);
    anCl[16] = 9; // colorize method index
    anCl[17] = 5;
    WriteUserBlock("AnClOpts", anCl);

    Bytes room(68, 0);
    TAppSettings::SetRoomOptsDefaults(room.data());
    LePut16(room.data(), 2, 57);
    LePut32(room.data(), 4, 50);
    // Ordered comparisons with NaN are false, so a check of the form "below minimum or above
    // maximum" would let it through. Load has to turn it into 45.
    LePutFloat(room.data(), 8, std::numeric_limits<float>::quiet_NaN());
    LePut32(room.data(), 12, 1 << 30);
    LePut32(room.data(), 16, 0);
    LePut16(room.data(), 26, -3);
    room[30] = 250;
    room[33] = 9;
    LePut32(room.data(), 36, 1000);
    LePut16(room.data(), 42, 3);
    WriteUserBlock("RoomOpts", room);

    Bytes qex(80, 0);
    qex[0] = 200;
    qex[4] = 3;
    WriteUserBlock("QexOpts", qex);

    Bytes mirr(28, 0);
    TAppSettings::SetMirrPrmsDefaults(mirr.data());
    LePutFloat(mirr.data(), 8, std::numeric_limits<float>::quiet_NaN());
    WriteUserBlock("MirrPrms", mirr);

    // The screensaver edition ignores a stored QexOpts, so another edition is needed for the bad
    // bytes 200 and 3 to be examined at all.
    engine_.editionName = "QuorellaPro";
    Load();
    const std::uint8_t* q = opt_->quoOpts.data();
    EXPECT_EQ(q[3], 1);
    EXPECT_EQ(q[12], 7);
    EXPECT_EQ(q[13], 2);
    EXPECT_EQ(q[33], 0);
    EXPECT_EQ(engine_.motionMode, 0);
    EXPECT_EQ(LeGet16(q, 20), 100);
    EXPECT_EQ(LeGet16(q, 22), 5511);

    const std::uint8_t* a = engine_.anClOpts.data();
    EXPECT_EQ(LeGet32(a, 0), 256);
    EXPECT_EQ(LeGet32(a, 4), 5);
    EXPECT_EQ(LeGet32(a, 8), 1);
    // Unlike its neighbours, this value is kept as stored: 32 is still within range in this slot.
    EXPECT_EQ(LeGet32(a, 12), 32);
    EXPECT_EQ(a[16], 1);
    EXPECT_EQ(a[17], 0);
    // The copy holds the corrected 256 and not the stored 0, so it has to be taken after AnClOpts
    // has been checked.
    EXPECT_EQ(LeGet16(opt_->colorAnimDefaults.data(), 2), 256);
    EXPECT_EQ(opt_->colorAnimDefaults[12], 1);

    const std::uint8_t* r = opt_->roomOpts.data();
    EXPECT_EQ(LeGet32(r, 4), 99);
    EXPECT_FLOAT_EQ(LeGetFloat(r, 8), 45.0f);
    EXPECT_EQ(LeGet32(r, 12), 512);
    EXPECT_EQ(LeGet32(r, 16), 6);
    EXPECT_EQ(LeGet16(r, 26), 2);
    EXPECT_EQ(r[30], 2);
    EXPECT_EQ(r[33], 1);
    EXPECT_EQ(LeGet32(r, 36), 5);
    EXPECT_EQ(engine_.roomViewCount, 1);

    EXPECT_EQ(opt_->qexOpts[0], 0);
    EXPECT_EQ(opt_->qexOpts[4], 1);

    // NaN ends at 0.1, not at the 0.35 that savedM3DParams holds when nothing is stored, and the
    // corrected value is what gets copied there.
    EXPECT_FLOAT_EQ(LeGetFloat(engine_.mirrPrms.data(), 8), 0.1f);
    EXPECT_FLOAT_EQ(LeGetFloat(opt_->savedM3DParams.data(), 12), 0.1f);
}

TEST_F(SettingsTest, CurvatureIsLimitedToTheEngineBounds) {
    Bytes mirr(28, 0);
    TAppSettings::SetMirrPrmsDefaults(mirr.data());
    LePutFloat(mirr.data(), 8, 5.0f);
    WriteUserBlock("MirrPrms", mirr);
    Load();
    // A value that is too large goes to the upper limit: 5.0 becomes 0.8 and does not fall back to
    // a default.
    EXPECT_FLOAT_EQ(LeGetFloat(engine_.mirrPrms.data(), 8), 0.8f);
}

TEST_F(SettingsTest, PicturePathsMustExist) {
    // The folder "deleted" is never created, so the stored path is ignored and the shared folder
    // is used.
    ASSERT_TRUE(RegistryStore::WriteString(kProgramKey, "OpenDir", Path("deleted").toStdString()));
    Load();
    EXPECT_EQ(engine_.pictureFolder, engine_.sharedFolder + "Images");

    QDir().mkpath(Path("pics"));
    ASSERT_TRUE(RegistryStore::WriteString(kProgramKey, "OpenDir", Path("pics").toStdString()));
    Load();
    EXPECT_EQ(engine_.pictureFolder, Path("pics").toStdString());
    EXPECT_EQ(engine_.currentPictureFolder, Path("pics").toStdString());
}

TEST_F(SettingsTest, StaleProgramKeyPathDoesNotWipeTheScreensaverKeyPath) {
    const std::string good = MakeFile("good.qfg");
    ASSERT_TRUE(RegistryStore::WriteString(kSaverKey, "SSQfgFil", good));
    // Both keys hold the same value name and the program key takes precedence. Its file must be
    // checked for existence before it replaces the path already found, or the good one would be
    // lost.
    ASSERT_TRUE(RegistryStore::WriteString(kProgramKey, "SSQfgFil", Path("gone.qfg").toStdString()));
    Load();
    EXPECT_EQ(engine_.cfgFilePath, good);
    EXPECT_TRUE(engine_.cfgFileFound);

    // An existing file under the program key still overrides.
    const std::string newer = MakeFile("newer.qfg");
    ASSERT_TRUE(RegistryStore::WriteString(kProgramKey, "SSQfgFil", newer));
    Load();
    EXPECT_EQ(engine_.cfgFilePath, newer);
}

TEST_F(SettingsTest, MachineValuesAreReadBeforeUserValues) {
    const std::string machineCfg = MakeFile("machine.qfg");
    const std::string stencil = MakeFile("stencil.png");
    WriteMachineString("QuorelSS", "SSQfgFil", machineCfg);
    WriteMachineString("Quorella", "Stencil", stencil);
    Load();
    EXPECT_EQ(engine_.cfgFilePath, machineCfg);
    EXPECT_EQ(engine_.stencilPath, stencil);
    // The stencil folder follows from the stencil file: this one lies directly in the temporary
    // folder, so that is its folder.
    EXPECT_EQ(engine_.stencilFolder, dir_.path().toStdString());

    // The user's value comes later and wins.
    const std::string userCfg = MakeFile("user.qfg");
    ASSERT_TRUE(RegistryStore::WriteString(kSaverKey, "SSQfgFil", userCfg));
    Load();
    EXPECT_EQ(engine_.cfgFilePath, userCfg);
}

TEST_F(SettingsTest, OtherEditionsUseQfgFile) {
    const std::string cfg = MakeFile("pro.qfg");
    ASSERT_TRUE(RegistryStore::WriteString(kProgramKey, "QfgFile", cfg));
    // This file exists too, so it is the edition and not a missing file that keeps the
    // screensaver's value from being used.
    ASSERT_TRUE(RegistryStore::WriteString(kSaverKey, "SSQfgFil", MakeFile("saver.qfg")));
    engine_.editionName = "QuorellaPro";
    Load();
    EXPECT_EQ(engine_.cfgFilePath, cfg);
}

TEST_F(SettingsTest, HelpFileFallsBackToTheProgramFolder) {
    ASSERT_TRUE(RegistryStore::WriteString(kSaverKey, "SSHlpFil", Path("missing.chm").toStdString()));
    Load();
    // ProgramFolder() must end in a separator for this name to come out right. The test does not
    // create the help file there.
    EXPECT_EQ(engine_.helpFilePath, TAppSettings::ProgramFolder() + "QuorelSS.chm");
}

TEST_F(SettingsTest, OnlyChangedBlocksAreWrittenBack) {
    QDir().mkpath(Path("pics"));
    Load();
    // A different picture folder is not a change that triggers saving. It is written further down,
    // once QuoOpts itself goes out.
    engine_.pictureFolder = Path("pics").toStdString();
    TAppSettings::SaveOnExit(engine_, *opt_);
    Bytes unused;
    EXPECT_FALSE(ReadUserBlock("QuoOpts", unused)) << "nothing changed, nothing written";
    // Saving without changes must not even create the key.
    EXPECT_FALSE(RegistryStore::KeyExists(RegScope::CurrentUser, kProgramKey));

    // A dialog changed AnClOpts and RoomOpts.
    engine_.anClOpts[30] = 0x42;
    engine_.changedFlags[kChangedAnClOpts] = 1;
    engine_.changedFlags[kChangedRoomOpts] = 1;
    TAppSettings::SaveOnExit(engine_, *opt_);
    Bytes anCl, room;
    ASSERT_TRUE(ReadUserBlock("AnClOpts", anCl));
    EXPECT_EQ(anCl.size(), 36u);
    EXPECT_EQ(anCl[30], 0x42);
    ASSERT_TRUE(ReadUserBlock("RoomOpts", room));
    // The current version is stamped into the block that is written.
    EXPECT_EQ(LeGet16(room.data(), 2), 57);
    EXPECT_FALSE(ReadUserBlock("QuoOpts", unused));
    EXPECT_FALSE(ReadUserBlock("MaskOpts", unused));
    // Saving clears the flags, so a later save does not write the same blocks again.
    for (std::uint8_t flag : engine_.changedFlags)
        EXPECT_EQ(flag, 0);

    // A tracked QuoOpts byte changed since loading: QuoOpts and OpenDir go out.
    opt_->quoOpts[46] = 0;
    // No flag is set this time. Byte 46 was 1 after loading, and saving notices the difference by
    // itself.
    TAppSettings::SaveOnExit(engine_, *opt_);
    Bytes quo;
    ASSERT_TRUE(ReadUserBlock("QuoOpts", quo));
    EXPECT_EQ(quo[43], 57);
    EXPECT_EQ(quo[46], 0);
    std::string openDir;
    ASSERT_TRUE(RegistryStore::ReadString(RegScope::CurrentUser, kProgramKey, "OpenDir", openDir));
    EXPECT_EQ(openDir, Path("pics").toStdString());
}

TEST_F(SettingsTest, MaskOptsIsWrittenWithItsVersionAndStencil) {
    const std::string stencil = MakeFile("mask.png");
    Load();
    // Set after Load, which works out the stencil path itself. Flagging MaskOpts is enough to have
    // this path written along with the block.
    engine_.stencilPath = stencil;
    engine_.changedFlags[kChangedMaskOpts] = 1;
    TAppSettings::SaveOptionBlocks(engine_, *opt_);
    Bytes mask;
    ASSERT_TRUE(ReadUserBlock("MaskOpts", mask));
    EXPECT_EQ(LeGet16(mask.data(), 0), 57);
    EXPECT_EQ(LeGet16(mask.data(), 2), 2);
    std::string stored;
    ASSERT_TRUE(RegistryStore::ReadString(RegScope::CurrentUser, kProgramKey, "Stencil", stored));
    EXPECT_EQ(stored, stencil);
}

TEST_F(SettingsTest, SaveQfgPathWritesTheEditionsValue) {
    // Works without a preceding Load, updates the state and writes to the store at once. The path
    // is not required to exist.
    TAppSettings::SaveQfgPath(engine_, "/some/where.qfg");
    EXPECT_EQ(engine_.cfgFilePath, "/some/where.qfg");
    std::string stored;
    ASSERT_TRUE(RegistryStore::ReadString(RegScope::CurrentUser, kSaverKey, "SSQfgFil", stored));
    EXPECT_EQ(stored, "/some/where.qfg");

    // The edition is looked at on each call, so the same state now writes to QfgFile under the
    // program key, the value OtherEditionsUseQfgFile reads.
    engine_.editionName = "QuorellaPro";
    TAppSettings::SaveQfgPath(engine_, "/other.qfg");
    ASSERT_TRUE(RegistryStore::ReadString(RegScope::CurrentUser, kProgramKey, "QfgFile", stored));
    EXPECT_EQ(stored, "/other.qfg");
}

} // namespace
