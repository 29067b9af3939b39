/*
 * Loads the program's settings from the registry into the engine state and the options block, and
 * writes changed ones back. Load first reads the plain values and the fixed-size blocks, the
 * machine key before the user key so that the user's values win, and then applies the blocks:
 * missing ones get defaults, and many stored values are upgraded or brought back into range. Later
 * steps take values from earlier ones, so their order matters. The engine's changedFlags link
 * loading and saving: SaveOptionBlocks writes only flagged blocks, and SaveOnExit first flags
 * QuoOpts when a tracked byte differs from the loaded one.
 */
#include "engine/TAppSettings.h"

#include "engine/TEffCatalogue.h"
#include "engine/TFunParams.h"
#include "engine/TM3DParams.h"
#include "engine/TMirParams.h"
#include "engine/TQuoParams.h"
#include "imagelib/TImgIO.h"
#include "platform/LeBytes.h"
#include "platform/RegistryKey.h"
#include "platform/ShellFolders.h"
#include "platform/UiStyle.h"

#include <QCoreApplication>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

using BrvImgUt::TImgIO;

namespace {

// The highest surface value a QuoOpts block may hold. Numbering starts at 1, so 0 is out of range
// as well.
constexpr int kSurfaceCount = 18;

using Quo = QuoOptsLayout;
using Qex = QexOptsLayout;
using Patt = PattOptsLayout;
using AnCl = AnClOptsLayout;
using Mask = MaskOptsLayout;
using Mirr = MirrPrmsLayout;
using Funl = FunlPrmsLayout;
using Room = RoomOptsLayout;
using Scr = ScrOptsLayout;

// Accepts text stored under any of three value types. Binary data is taken byte for byte,
// including zero bytes, and other types give an empty string.
std::string TextOf(const RegValue& value) {
    switch (value.type) {
    case RegType::String:
        return value.text;
    case RegType::Binary:
        return std::string(value.bytes.begin(), value.bytes.end());
    case RegType::Dword: {
        std::uint8_t bytes[4];
        // The number's four bytes become four characters, lowest byte first: 0x44434241 reads as
        // "ABCD". The length is always 4, so zero bytes stay in the string.
        LePut32(bytes, 0, value.dword);
        return std::string(reinterpret_cast<const char*>(bytes), 4);
    }
    default:
        return {};
    }
}

// A missing value leaves out unchanged.
bool ReadText(const RegistryKey& key, const char* name, std::string& out) {
    RegValue value;
    if (!key.Read(name, value)) return false;
    out = TextOf(value);
    return true;
}

// A path value is kept only when it names an existing file; otherwise the
// path becomes empty.
void ReadFilePath(const RegistryKey& key, const char* name, std::string& out) {
    std::string value;
    if (!ReadText(key, name, value)) return;
    out = TImgIO::FileFound(value) ? value : std::string();
}

// The folder counterpart of ReadFilePath: a stored folder that no longer exists empties the path,
// which lets Load put its default there, while a missing value leaves the path alone.
void ReadFolderPath(const RegistryKey& key, const char* name, std::string& out) {
    std::string value;
    if (!ReadText(key, name, value)) return;
    out = TImgIO::DirExists(value) ? value : std::string();
}

// The configuration path is taken from several keys in turn; a later value
// that names no existing file must not wipe a good one found earlier.
bool ReadCfgPath(const RegistryKey& key, const char* name, std::string& out) {
    std::string value;
    if (!ReadText(key, name, value) || !TImgIO::FileFound(value)) return false;
    out = value;
    return true;
}

// A block counts as read only when the stored value has exactly its size.
template <std::size_t N>
bool ReadBlock(const RegistryKey& key, const char* name, std::array<std::uint8_t, N>& block) {
    std::vector<std::uint8_t> bytes;
    // The block is untouched on failure, so a short or overlong value can never fill it partly.
    // The caller learns from the result that defaults are needed.
    if (!key.ReadBinary(name, bytes) || bytes.size() != N) return false;
    std::memcpy(block.data(), bytes.data(), N);
    return true;
}

// Writes the whole array, so the stored size is exactly the one ReadBlock demands on the next
// load.
template <std::size_t N>
void WriteBlock(RegistryKey& key, const char* name, const std::array<std::uint8_t, N>& block) {
    key.WriteBinary(name, std::vector<std::uint8_t>(block.begin(), block.end()));
}

// Replaces a help path that names no existing file with the help file beside the program. That
// replacement is not itself checked for existence.
void HelpFallback(TEngineState& engine) {
    if (!TImgIO::FileFound(engine.helpFilePath))
        engine.helpFilePath = TAppSettings::ProgramFolder() + "QuorelSS.chm";
}

// An out-of-range value becomes the fallback, not the nearest bound: with the range 1 to 8 and
// fallback 7, a stored 9 turns into 7. Both bounds are allowed values.
void ClampByte(std::uint8_t* block, int offset, int low, int high, int fallback) {
    if (block[offset] < low || block[offset] > high) block[offset] = std::uint8_t(fallback);
}

// The same rule as ClampByte for a two-byte field. The block is written only when the value is out
// of range.
void ClampInt16(std::uint8_t* block, int offset, int low, int high, int fallback) {
    const int value = LeGet16(block, offset);
    if (value < low || value > high) LePut16(block, offset, fallback);
}

// The same rule for a four-byte field, compared as a signed number, so negative values fall below
// a lower bound of 0 or 1.
void ClampInt32(std::uint8_t* block, int offset, int low, int high, int fallback) {
    const std::int32_t value = LeGet32(block, offset);
    if (value < low || value > high) LePut32(block, offset, fallback);
}

// The folder part of a path, without its trailing separator.
std::string FolderOf(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) return {};
    // For "/a.bmp" the separator is at position 0 and is kept, giving "/" instead of an empty
    // string. For "/pics/a.bmp" the cut is at 5 and gives "/pics".
    return path.substr(0, cut == 0 ? 1 : cut);
}

// Records which blocks the user key supplied with their exact size. The apply functions use it to
// choose between stored values and defaults; a key that cannot be opened leaves all of them false.
struct BlocksRead {
    bool quo = false;
    bool qex = false;
    bool patt = false;
    bool cmbPt = false;
    bool anCl = false;
    bool mask = false;
    bool mirr = false;
    bool funl = false;
    bool room = false;
    bool scr = false;
};

// A key that cannot be opened is passed over with all its values.
void ReadScreensaverKey(TEngineState& engine, RegScope scope) {
    // Load calls this for the machine first and the user second, so a usable user path replaces
    // the machine's. The cfgFileFound flag also keeps the ordinary configuration path of the
    // machine's program key from taking over later.
    RegistryKey key;
    if (!key.Open(scope, kSaverKey)) return;
    if (ReadCfgPath(key, "SSQfgFil", engine.cfgFilePath)) engine.cfgFileFound = true;
    ReadFilePath(key, "SSHlpFil", engine.helpFilePath);
}

// Runs before ReadUserProgramKey, so what it finds serves as a base that the user's values may
// replace.
void ReadMachineProgramKey(TEngineState& engine) {
    RegistryKey key;
    if (!key.Open(RegScope::LocalMachine, kProgramKey)) return;
    if (engine.IsSaverEdition()) {
        if (ReadCfgPath(key, "SSQfgFil", engine.cfgFilePath)) engine.cfgFileFound = true;
        // Read without the existence check, because HelpFallback makes that check right after and
        // supplies a replacement path instead of an empty one.
        ReadText(key, "SSHlpFil", engine.helpFilePath);
        HelpFallback(engine);
    }
    // The ordinary configuration path is considered only while no screensaver path has been found.
    if (!engine.cfgFileFound) ReadCfgPath(key, "QfgFile", engine.cfgFilePath);
    ReadFilePath(key, "Stencil", engine.stencilPath);
    ReadFilePath(key, "VidOptFl", engine.videoOptFile);
}

// Reads the user's values last, over those of the earlier keys. It only collects: the blocks hold
// raw stored bytes until the apply functions have run, so nothing should use them in between.
void ReadUserProgramKey(TEngineState& engine, TOptBlock& opt, BlocksRead& read) {
    RegistryKey key;
    if (!key.Open(RegScope::CurrentUser, kProgramKey)) return;
    read.quo = ReadBlock(key, "QuoOpts", opt.quoOpts);
    ReadFolderPath(key, "OpenDir", engine.pictureFolder);
    // Both folders start out equal. If the stored folder is missing or gone, both are empty here
    // and Load fills them with the shared picture folder.
    engine.currentPictureFolder = engine.pictureFolder;
    if (engine.IsSaverEdition()) {
        // Here the screensaver edition reads only its own configuration value and the other
        // editions only theirs. ReadCfgPath keeps the earlier path when this one names no existing
        // file.
        ReadCfgPath(key, "SSQfgFil", engine.cfgFilePath);
        ReadText(key, "SSHlpFil", engine.helpFilePath);
        HelpFallback(engine);
    } else {
        ReadCfgPath(key, "QfgFile", engine.cfgFilePath);
    }
    read.qex = ReadBlock(key, "QexOpts", opt.qexOpts);
    read.patt = ReadBlock(key, "PattOpts", opt.pattOpts);
    read.cmbPt = ReadBlock(key, "CmbPtOpts", opt.cmbPtOpts);
    read.anCl = ReadBlock(key, "AnClOpts", engine.anClOpts);
    read.mask = ReadBlock(key, "MaskOpts", opt.maskOpts);
    ReadFilePath(key, "Stencil", engine.stencilPath);
    read.mirr = ReadBlock(key, "MirrPrms", engine.mirrPrms);
    read.funl = ReadBlock(key, "FunlPrms", engine.funlPrms);
    read.room = ReadBlock(key, "RoomOpts", opt.roomOpts);
    read.scr = ReadBlock(key, "ScrOpts", opt.scrOpts);
    ReadFilePath(key, "VidOptFl", engine.videoOptFile);
    ReadFolderPath(key, "VidDir", engine.videoFolder);
    ReadText(key, "VidDev", engine.videoDevice);

    // A block read with its exact size is flagged, and cleared again while
    // it is applied below.
    const bool flagged[kChangedFlagCount] = {read.quo,  read.qex,  read.anCl, read.mirr,
                                             read.funl, read.room, read.mask};
    // Position i of the array sets changedFlags[i], so its order must match the kChanged indexes.
    // Flags that are already set stay set for blocks that were not read.
    for (int i = 0; i < kChangedFlagCount; ++i) {
        if (flagged[i]) engine.changedFlags[i] = 1;
    }
}

// Runs before the other apply functions, because Load then passes the colour scheme and size
// letter to ApplyUiStyle and ApplyOtherBlocks looks at the block's version.
void ApplyQuoOpts(TEngineState& engine, TOptBlock& opt, bool read) {
    std::uint8_t* quo = opt.quoOpts.data();
    if (read) {
        // Loading alone is no change to save: the flag goes down even if the upgrade below alters
        // bytes, and the upgraded block is written only once something else raises it.
        engine.changedFlags[kChangedQuoOpts] = 0;
        TAppSettings::UpgradeQuoOpts(quo, engine.versionNumber);
    } else {
        TAppSettings::SetQuoOptsDefaults(quo);
        TRect area;
        const bool known = ShellFolders::ReadWorkArea(area);
        // Only a first start without a stored block picks the size letter from the screen; a
        // stored letter is otherwise the user's and is not measured again.
        quo[Quo::kSizeLetter] =
            std::uint8_t(TAppSettings::SizeLetterForWorkArea(known, area.Width(), area.Height()));
        for (int i = 0; i < Quo::kTrackedCount; ++i)
            quo[Quo::kTracked + i] = 1;
    }
    // Must come before the copies below, so that surfaceValue lies within 1 to 18 and the step
    // scale within 1 to 100.
    TAppSettings::ClampQuoOpts(quo);

    engine.surfaceValue = quo[Quo::kSurface];
    for (int i = 0; i < 3; ++i)
        opt.backgroundColor[i] = quo[Quo::kBackground + i];
    // Keeps the tracked bytes as loaded. SaveOnExit compares against this copy to find out whether
    // the block changed during the session.
    for (int i = 0; i < Quo::kTrackedCount; ++i)
        engine.loadedTrackedBytes[i] = quo[Quo::kTracked + i];
    // Only 0 and 1 are accepted as modes; anything higher counts as 0. The byte in the block
    // itself stays as stored.
    engine.motionMode = quo[Quo::kMotionMode] > 1 ? 0 : quo[Quo::kMotionMode];
    // The stored value is a percentage, so 25 gives 0.25. After clamping, the factor lies between
    // 0.01 and 1.0 and is never zero.
    engine.stepScaleFactor = float(LeGet16(quo, Quo::kStepScale)) / 100.0f;
}

// Needs ApplyQuoOpts to have run, since the mask step looks at the version in quoOpts. Within it,
// the pattern block is settled before it is copied and the colour block before it is converted.
void ApplyOtherBlocks(TEngineState& engine, TOptBlock& opt, const BlocksRead& read) {
    // QexOpts: the screensaver edition always starts from the defaults and,
    // when a block was stored, writes them back at the end.
    if (read.qex && !engine.IsSaverEdition()) {
        engine.changedFlags[kChangedQexOpts] = 0;
    } else {
        TAppSettings::SetQexOptsDefaults(opt.qexOpts.data());
    }
    TAppSettings::ClampQexOpts(opt.qexOpts.data());

    if (!read.patt) {
        TAppSettings::SetPattOptsDefaults(opt.pattOpts.data());
    } else if (engine.IsSaverEdition()) {
        // The screensaver edition always draws to the whole output, whatever size the user stored
        // for patterns; the remaining pattern options stay as read.
        LePut16(opt.pattOpts.data(), Patt::kSizeMode, Patt::kWholeOutput);
    }
    if (!read.cmbPt) {
        // Without a block of its own, the combined pattern starts as a copy of the pattern
        // options, already defaulted or adjusted above. Only its size mode is then forced to the
        // whole output.
        opt.cmbPtOpts = opt.pattOpts;
        LePut16(opt.cmbPtOpts.data(), Patt::kSizeMode, Patt::kWholeOutput);
    }

    if (read.anCl) {
        engine.changedFlags[kChangedAnClOpts] = 0;
    } else {
        TAppSettings::SetAnClOptsDefaults(engine.anClOpts.data());
    }
    TAppSettings::ClampAnClOpts(engine.anClOpts.data());
    // Must follow the clamp: the colour animation record takes the low 16 bits of the steps and
    // shifts, which are the full values only once these are within 0 to 256.
    TAppSettings::SetColorAnimDefaults(opt.colorAnimDefaults.data(), engine.anClOpts.data());

    if (read.mask) {
        engine.changedFlags[kChangedMaskOpts] = 0;
        // The version tested is that of the QuoOpts block, not the mask block's own, so an older
        // set of options gets placement 2 whatever the mask block stored.
        if (opt.quoOpts[Quo::kVersion] < 51) LePut16(opt.maskOpts.data(), Mask::kPlacement, 2);
    } else {
        TAppSettings::SetMaskOptsDefaults(opt.maskOpts.data());
    }
}

// Prepares the starting parameters of the effect families from the stored blocks. Each source
// block is read or defaulted first, since the records are filled by copying from it.
void ApplyFamilyBlocks(TEngineState& engine, TOptBlock& opt, const BlocksRead& read) {
    TAppSettings::SetSavedQuoParams(opt.savedQuoParams.data());

    if (read.mirr) {
        engine.changedFlags[kChangedMirrPrms] = 0;
    } else {
        TAppSettings::SetMirrPrmsDefaults(engine.mirrPrms.data());
    }
    // Comes before the records are built, because SetSavedM3DParams copies the curvature and would
    // otherwise carry a value outside the engine's limits. Stored and default values are both
    // limited.
    TAppSettings::LimitCurvature(engine.mirrPrms.data(), engine.curvatureMin, engine.curvatureMax);
    TAppSettings::SetSavedMirParams(opt.savedMirParams.data(), engine.mirrPrms.data());
    TAppSettings::SetSavedM3DParams(opt.savedM3DParams.data(), engine.mirrPrms.data());

    if (read.funl) {
        engine.changedFlags[kChangedFunlPrms] = 0;
    } else {
        TAppSettings::SetFunlPrmsDefaults(engine.funlPrms.data());
    }
    TAppSettings::SetSavedFunParams(opt.savedFunParams.data(), engine.funlPrms.data());

    std::uint8_t* room = opt.roomOpts.data();
    if (read.room) {
        engine.changedFlags[kChangedRoomOpts] = 0;
        // The upgrade must run before the clamp. An older block stores tile density as a digit
        // character, so '5' is 53; the upgrade makes it 5, whereas the clamp alone would reject 53
        // and set 2.
        TAppSettings::UpgradeRoomOpts(room, engine.versionNumber);
    } else {
        TAppSettings::SetRoomOptsDefaults(room);
    }
    TAppSettings::ClampRoomOpts(room);
    // The engine's copies are taken only after the clamp, so the view count is 1, 2 or 4 here.
    engine.roomViewCount = LeGet16(room, Room::kViews);
    engine.roomMotionChoices[0] = room[Room::kObserverMotion];
    engine.roomMotionChoices[1] = room[Room::kBubblesMotion];
    engine.roomMotionChoices[2] = room[Room::kBubblesSpin];
    engine.roamingSwitch = room[Room::kRotations] ? 88 : 0;
    for (std::int16_t& value : engine.roomValues)
        value = 99;
}

} // namespace

// The result always ends in a slash, so callers can append a file name directly. Without an
// application object it is the current folder, "./".
std::string TAppSettings::ProgramFolder() {
    QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString(".");
    if (!dir.endsWith('/')) dir += '/';
    return dir.toStdString();
}

// Tests the largest sizes first, and both width and height must exceed a step's limits. A work
// area of 1920 by 1040 fails the first two steps, since 1920 is not above 1920, and gives 'h'. An
// unknown area gives 'l'.
char TAppSettings::SizeLetterForWorkArea(bool known, int w, int h) {
    if (!known) return 'l';
    if (w > 2300 && h > 1214) return 'g';
    if (w > 1920 && h > 1060) return 'e';
    if (w > 1580 && h > 866) return 'h';
    if (w > 1340 && h > 714) return 'j';
    if (w > 1166 && h > 620) return 'l';
    return 'n';
}

// Fills the block field by field instead of clearing it first, so bytes not named here keep what
// the array held. The size letter may then be replaced by ApplyQuoOpts.
void TAppSettings::SetQuoOptsDefaults(std::uint8_t* q) {
    static constexpr std::uint8_t kBytes[18] = {0, 1, 1, 1, 1, 0, 0, 1, 0, 0, 1, 1, 7, 2, 1, 0, 1, 0};
    std::memcpy(q, kBytes, sizeof kBytes);
    LePut16(q, 18, 1);
    LePut16(q, Quo::kStepScale, 100);
    LePut16(q, Quo::kMapCode, 5511);
    q[Quo::kBackground] = q[Quo::kBackground + 1] = q[Quo::kBackground + 2] = 36;
    q[Quo::kBackground + 3] = 0;
    q[28] = 2, q[29] = 1, q[30] = 2, q[31] = 1, q[32] = 0;
    q[Quo::kDisplayFlagB] = 0, q[34] = 0, q[Quo::kDisplayFlagA] = 1, q[36] = 0, q[Quo::kMirrorBorders] = 1,
    q[38] = 0, q[Quo::kStepScaleFlag] = 0, q[40] = 0;
    q[Quo::kAltButtons] = 0;
    q[Quo::kColorScheme] = 'W';
    for (int i = 0; i < Quo::kTrackedCount; ++i)
        q[Quo::kTracked + i] = 1;
}

// Brings a stored block up to the current layout. The steps are cumulative: a version 47 block
// skips the steps for versions below 43, 45 and 46 and goes through those for 49, 50 and 51.
void TAppSettings::UpgradeQuoOpts(std::uint8_t* q, int engineVersion) {
    if (q[Quo::kSizeLetter] == 't') q[Quo::kSizeLetter] = 'n';
    const int v = q[Quo::kVersion];
    // A block from a newer engine is treated like a very old one for these fields only; the later
    // steps look for low versions and leave it alone.
    if (v < 43 || v > engineVersion) {
        q[Quo::kEdgeReflect] = 1;
        q[Quo::kAltButtons] = 0;
        q[Quo::kColorScheme] = 'W';
        q[Quo::kBackground] = q[Quo::kBackground + 1] = q[Quo::kBackground + 2] = 36;
        q[Quo::kBackground + 3] = 0;
    }
    if (v < 45) q[11] = 1;
    if (v < 46) q[Quo::kSizeLetter] = 'n';
    if (v < 49) q[14] = 1, q[15] = 0;
    if (v < 50) {
        if (q[Quo::kColorScheme] != 'W' && q[Quo::kColorScheme] != 'S') q[Quo::kColorScheme] = 'W';
        ClampByte(q, Quo::kSurface, 1, kSurfaceCount, 1);
    }
    if (v < 51) {
        q[Quo::kMirrorBorders] = 1;
        q[28] = 2, q[29] = 1, q[30] = 2, q[31] = 1, q[32] = 0;
    }
    if (q[Quo::kDisplayFlagB] > 2) q[Quo::kDisplayFlagB] = 0;
    ClampInt16(q, Quo::kMapCode, 5500, 5700, 5511);
}

// Applied to stored and default blocks alike, after any upgrade. Each fallback is also the value a
// damaged field gets, so a bad speed of 0 becomes 7 and not the slowest setting.
void TAppSettings::ClampQuoOpts(std::uint8_t* q) {
    // The surface value indexes the surface list whatever the block's version.
    ClampByte(q, Quo::kSurface, 1, kSurfaceCount, 1);
    ClampByte(q, Quo::kSpeed, 1, 8, 7);
    ClampByte(q, Quo::kWanderSpeed, 1, 8, 2);
    ClampInt16(q, Quo::kStepScale, 1, 100, 100);
    ClampInt16(q, Quo::kMapCode, 5500, 5700, 5511);
    if (q[Quo::kDisplayFlagB] > 2) q[Quo::kDisplayFlagB] = 0;
}

void TAppSettings::SetQexOptsDefaults(std::uint8_t* x) {
    std::memset(x, 0, Qex::kSize);
    x[Qex::kDistortedAntialias] = x[Qex::k3DMirrorAntialias] = x[Qex::kFunnelAntialias] = 1;
    x[Qex::kSurfaceAntialias] = x[Qex::kMapAntialias] = x[Qex::kAnimSamples] = 2;
    x[8] = 1;
    x[Qex::kFollowPosition] = x[Qex::kFollowZoom] = 1;
}

// The fallbacks equal the values of SetQexOptsDefaults: 0 for the families before the distorted
// one, 1 from there on.
void TAppSettings::ClampQexOpts(std::uint8_t* x) {
    // Bytes 0-4 are the families' antialias levels 0, 1 or 2: they choose
    // how many sub-sample tables a Build fills.
    for (int i = Qex::kKaleidoAntialias; i <= Qex::kFunnelAntialias; ++i)
        ClampByte(x, i, 0, 2, i < Qex::kDistortedAntialias ? 0 : 1);
}

void TAppSettings::SetPattOptsDefaults(std::uint8_t* p) {
    std::memset(p, 0, Patt::kSize);
    // The fixed size agrees with the ratio set below: 888 divided by 4 and 666 divided by 3 both
    // give 222.
    LePut16(p, Patt::kFixedWidth, 888);
    LePut16(p, Patt::kFixedHeight, 666);
    LePut16(p, Patt::kPercent, 10000);
    LePut16(p, Patt::kRatioX, 4);
    LePut16(p, Patt::kRatioY, 3);
    p[Patt::kPercentFlag] = p[Patt::kAspectFlag] = p[26] = 1;
    LePut16(p, 30, 1);
    LePut16(p, 34, 1);
}

// Sets only these fields and does not clear the block. The three shifts lie kShiftStride bytes
// apart, so shift i is at kShifts + i * kShiftStride.
void TAppSettings::SetAnClOptsDefaults(std::uint8_t* a) {
    LePut32(a, AnCl::kSteps, 256);
    LePut32(a, AnCl::kShifts, 5);
    LePut32(a, AnCl::kShifts + AnCl::kShiftStride, 1);
    LePut32(a, AnCl::kShifts + 2 * AnCl::kShiftStride, 3);
    a[AnCl::kMethod] = 1;
    a[AnCl::kCycleType] = 0;
}

void TAppSettings::ClampAnClOpts(std::uint8_t* a) {
    // The steps divide the cycle, the shifts are bit shifts and the method
    // picks one of five colorize functions.
    ClampInt32(a, AnCl::kSteps, 1, 256, 256);
    ClampInt32(a, AnCl::kShifts, 0, 32, 5);
    ClampInt32(a, AnCl::kShifts + AnCl::kShiftStride, 0, 32, 1);
    ClampInt32(a, AnCl::kShifts + 2 * AnCl::kShiftStride, 0, 32, 3);
    ClampByte(a, AnCl::kMethod, 0, 4, 1);
    ClampByte(a, AnCl::kCycleType, 0, 1, 0);
}

// Translates the AnClOpts block into the layout of a colour animation record. It expects a clamped
// source block.
void TAppSettings::SetColorAnimDefaults(std::uint8_t* c, const std::uint8_t* a) {
    LePut16(c, TColorAnim::kMethodCode, 0);
    // Reads only the low half of a four-byte field, which is the whole value because the bytes are
    // stored lowest first and the steps are at most 256. The shifts below work the same way, but
    // are packed two bytes apart in the record.
    LePut16(c, TColorAnim::kStepsPerCycle, LeGet16(a, AnCl::kSteps));
    LePut16(c, TColorAnim::kWindowFlag, 1);
    for (int i = 0; i < AnCl::kShiftCount; ++i)
        LePut16(c, TColorAnim::kShifts + 2 * i, LeGet16(a, AnCl::kShifts + AnCl::kShiftStride * i));
    c[TColorAnim::kColorize] = a[AnCl::kMethod];
    c[TColorAnim::kCycleType] = a[AnCl::kCycleType];
    c[14] = 0;
    c[15] = 0;
}

void TAppSettings::SetMaskOptsDefaults(std::uint8_t* m) {
    // Clears from the background field to the end; bytes before that field are left as they are.
    std::memset(m + Mask::kBackground, 0, Mask::kSize - Mask::kBackground);
    LePut16(m, Mask::kBackground, 2);
    m[Mask::kColor] = m[Mask::kColor + 1] = m[Mask::kColor + 2] = 51;
    m[Mask::kColor + 3] = 0;
    m[Mask::kContrast] = m[Mask::kImageContrast] = 100;
    m[Mask::kCentreWhileTaking] = 1;
    m[Mask::kAdaptThreshold] = 1;
    m[Mask::kThreshold] = m[Mask::kImageThreshold] = 128;
    m[Mask::kActionDefault] = 1;
    LePut16(m, Mask::kPlacement, 2);
}

void TAppSettings::SetMirrPrmsDefaults(std::uint8_t* m) {
    std::memset(m, 0, Mirr::kSize);
    LePut16(m, Mirr::kWidth, 400);
    LePut16(m, Mirr::kHeight, 350);
    m[Mirr::kDoubleCell] = 1;
    LePutFloat(m, Mirr::kCurvature, 0.35f);
    LePut16(m, Mirr::kMirrorHeight, 10);
    LePut16(m, Mirr::kWavelength, 25);
    LePut16(m, Mirr::kAmplitude, 22);
}

void TAppSettings::LimitCurvature(std::uint8_t* m, float lower, float upper) {
    const float curvature = LeGetFloat(m, Mirr::kCurvature);
    // A value that is not a number compares false both ways: it takes the
    // lower bound rather than passing through.
    if (!(curvature >= lower)) {
        LePutFloat(m, Mirr::kCurvature, lower);
    } else if (curvature > upper) {
        LePutFloat(m, Mirr::kCurvature, upper);
    }
}

// Clears the block before setting its fields, so bytes not named here are zero. SetSavedFunParams
// later copies the size, band width and double cell flag from it.
void TAppSettings::SetFunlPrmsDefaults(std::uint8_t* f) {
    std::memset(f, 0, Funl::kSize);
    LePut16(f, Funl::kWidth, 400);
    LePut16(f, Funl::kHeight, 350);
    f[6] = 1;
    LePut16(f, Funl::kBandWidth, 50);
    LePut16(f, Funl::kBandPercent, 15);
    f[Funl::kDoubleCell] = 1;
    f[14] = 1;
}

void TAppSettings::SetRoomOptsDefaults(std::uint8_t* r) {
    // Clearing first makes every field not set below zero, the version included; SaveOptionBlocks
    // stamps the version when it writes the block.
    std::memset(r, 0, Room::kSize);
    r[Room::kRenderer] = '9';
    LePut32(r, Room::kInitialRoom, 99);
    LePutFloat(r, Room::kFieldOfView, 45.0f);
    LePut32(r, Room::kResolution, 512);
    LePut32(r, Room::kQuality, 6);
    r[Room::kTiling] = 's';
    r[Room::kMasking] = r[22] = 1;
    LePut16(r, Room::kMotionSpeed, 4);
    LePut16(r, Room::kRotationSpeed, 4);
    r[Room::kObserverMotion] = r[Room::kRotations] = 1;
    r[Room::kTileDensity] = 2;
    r[Room::kShading] = r[Room::kBubbles] = r[Room::kBubblesTiling] = r[Room::kBubblesMotion] =
        r[Room::kBubblesSpin] = 1;
    LePut32(r, Room::kBubblesDensity, 5);
    r[40] = 32;
    LePut16(r, Room::kViews, 1);
}

// Changes only what older versions stored differently; the version field itself stays as read.
// ApplyFamilyBlocks then runs ClampRoomOpts over the result.
void TAppSettings::UpgradeRoomOpts(std::uint8_t* r, int engineVersion) {
    const int v = LeGet16(r, Room::kVersion);
    if (v < 44 || v > engineVersion) r[Room::kMasking] = 0, r[22] = 1;
    if (v < 50) {
        // Blocks before version 50 lose their stored room and start with a random one.
        LePut32(r, Room::kInitialRoom, 99);
        r[23] = 0;
        r[Room::kRotations] = 1;
        ClampInt16(r, Room::kMotionSpeed, 0, 11, 2);
        ClampInt16(r, Room::kRotationSpeed, 0, 11, 2);
        r[Room::kBubblesTiling] = 1;
    }
    // Turns a digit character into its number: '2' is 50 and becomes 2. Numbers up to 20 pass
    // unchanged, and a '0', which is 48, also passes here and then gets 2 from the clamp.
    if (r[Room::kTileDensity] > 48) r[Room::kTileDensity] = std::uint8_t(r[Room::kTileDensity] - 48);
}

void TAppSettings::ClampRoomOpts(std::uint8_t* r) {
    // Values the rooms renderer uses as room and motion indexes, texture
    // sizes, densities and view counts.
    const std::int32_t room = LeGet32(r, Room::kInitialRoom);
    if (room != 99 && (room < 0 || room >= kRoomCount)) LePut32(r, Room::kInitialRoom, 99);
    const float fieldOfView = LeGetFloat(r, Room::kFieldOfView);
    // The test is written as "not inside the range", so a value that is not a number fails it too
    // and becomes 45. Values between the listed angles, such as 47, are kept.
    if (!(fieldOfView >= 30.0f && fieldOfView <= 60.0f)) LePutFloat(r, Room::kFieldOfView, 45.0f);
    const std::int32_t resolution = LeGet32(r, Room::kResolution);
    // Only these three sizes pass; 300, for instance, becomes 512 and is not rounded to the
    // nearest size.
    if (resolution != 256 && resolution != 512 && resolution != 1024) LePut32(r, Room::kResolution, 512);
    ClampInt32(r, Room::kQuality, 1, 6, 6);
    ClampInt16(r, Room::kMotionSpeed, 0, 11, 2);
    ClampInt16(r, Room::kRotationSpeed, 0, 11, 2);
    ClampByte(r, Room::kTileDensity, 1, 20, 2);
    ClampByte(r, Room::kBubblesTiling, 0, 2, 1);
    ClampInt32(r, Room::kBubblesDensity, 1, 10, 5);
    const int views = LeGet16(r, Room::kViews);
    if (views != 1 && views != 2 && views != 4) LePut16(r, Room::kViews, 1);
}

void TAppSettings::SetScrOptsDefaults(std::uint8_t* s) {
    std::memset(s, 0, Scr::kSize);
    LePut16(s, 8, 1);
    LePut16(s, Scr::kDuration, 4);
    LePut16(s, 12, 1);
    LePut16(s, 16, 1);
}

// Builds the starting record from fixed values only; unlike the other families' records, it takes
// nothing from a stored block.
void TAppSettings::SetSavedQuoParams(std::uint8_t* q) {
    using P = TQuoParams;
    std::memset(q, 0, kRecordSizes[kRsQuoParams]);
    LePut16(q, P::kOriginX, 400);
    LePut16(q, P::kOriginY, 400);
    LePut16(q, P::kWidth, 400);
    LePut16(q, P::kHeight, 350);
    LePut16(q, P::kSplitMode, 1);
    LePutFloat(q, P::kWedgeAngle, 0.2617994f);
    LePut16(q, P::kStartAngle, 9000);
    q[P::kSplitFlag] = 1;
    q[P::kReserved] = 0;
}

// Takes the size and double cell flag from the mirror block, which must be settled before the
// call; the other fields get fixed starting values.
void TAppSettings::SetSavedMirParams(std::uint8_t* p, const std::uint8_t* mirr) {
    using P = TMirParams;
    std::memset(p, 0, kRecordSizes[kRsMirParams]);
    p[P::kSplitFlag] = mirr[Mirr::kDoubleCell];
    LePut16(p, P::kOriginX, 400);
    LePut16(p, P::kOriginY, 350);
    LePut16(p, P::kWidth, LeGet16(mirr, Mirr::kWidth));
    LePut16(p, P::kHeight, LeGet16(mirr, Mirr::kHeight));
    // The record carries its own size in this field, so it must follow kRecordSizes and not be a
    // separate number.
    LePut16(p, P::kSizeMarker, kRecordSizes[kRsMirParams]);
    // Each polygon has its own set of values. One-byte fields are indexed by i and two-byte fields
    // by 2 * i.
    for (int i = 0; i < P::kPolygons; ++i) {
        p[P::kScalePercent + i] = 'R';
        LePut16(p, P::kRipplePeriod + 2 * i, 88);
        LePut16(p, P::kSawWidth + 2 * i, 33);
        p[P::kSawAngle + i] = 44;
        LePut16(p, P::kWavePeriod + 2 * i, 99);
    }
}

// Uses the same mirror block as SetSavedMirParams, but also its curvature and ripple fields. The
// curvature is copied without a check, so LimitCurvature has to run first.
void TAppSettings::SetSavedM3DParams(std::uint8_t* p, const std::uint8_t* mirr) {
    using P = TM3DParams;
    std::memset(p, 0, kRecordSizes[kRsM3DParams]);
    p[P::kSplitFlag] = mirr[Mirr::kDoubleCell];
    LePut16(p, P::kOriginX, 400);
    LePut16(p, P::kOriginY, 350);
    LePut16(p, P::kWidth, LeGet16(mirr, Mirr::kWidth));
    LePut16(p, P::kHeight, LeGet16(mirr, Mirr::kHeight));
    LePutFloat(p, P::kCurvature, LeGetFloat(mirr, Mirr::kCurvature));
    LePutFloat(p, P::kTilt, 0.2f);
    LePut16(p, P::kMirrorHeight, LeGet16(mirr, Mirr::kMirrorHeight));
    LePut16(p, P::kOrientation, LeGet16(mirr, Mirr::kOrientation));
    LePut16(p, P::kWavelength, LeGet16(mirr, Mirr::kWavelength));
    LePut16(p, P::kAmplitude, LeGet16(mirr, Mirr::kAmplitude));
    LePut16(p, P::kRippleCentreX, 50);
    LePut16(p, P::kRippleCentreY, 50);
}

// Copies the size, band width and double cell flag from the funnel block. The remaining settings
// are fixed and do not depend on what the user stored.
void TAppSettings::SetSavedFunParams(std::uint8_t* p, const std::uint8_t* funl) {
    using P = TFunParams;
    std::memset(p, 0, kRecordSizes[kRsFunParams]);
    p[P::kOptionCode] = 11;
    p[P::kSplitFlag] = funl[Funl::kDoubleCell];
    LePut16(p, P::kOriginX, 400);
    LePut16(p, P::kOriginY, 350);
    LePut16(p, P::kWidth, LeGet16(funl, Funl::kWidth));
    LePut16(p, P::kHeight, LeGet16(funl, Funl::kHeight));
    LePut16(p, P::kBandWidth, LeGet16(funl, Funl::kBandWidth));
    LePut16(p, P::kSplitMode, 1);
    p[P::kWedgeCount] = 8;
    p[P::kTilt] = 175;
    LePut16(p, P::kStartAngle, 6750);
}

void TAppSettings::Load(TEngineState& engine, TOptBlock& opt) {
    engine.registryKey = kProgramKey;
    // These texts are cleared because a missing registry value leaves its target unchanged; a
    // second load would otherwise keep the previous result.
    engine.pictureFolder.clear();
    engine.currentPictureFolder.clear();
    engine.videoOptFile.clear();
    engine.videoFolder.clear();
    engine.videoDevice.clear();

    if (engine.IsSaverEdition()) {
        // The last usable path wins, so the order runs from the machine's screensaver key to the
        // user's, with the program keys after both.
        ReadScreensaverKey(engine, RegScope::LocalMachine);
        ReadScreensaverKey(engine, RegScope::CurrentUser);
        HelpFallback(engine);
    }
    ReadMachineProgramKey(engine);
    BlocksRead read;
    ReadUserProgramKey(engine, opt, read);

    ApplyQuoOpts(engine, opt, read.quo);
    if (engine.pictureFolder.empty()) {
        // The shared folder is joined without a separator, so sharedFolder must already end in
        // one. The same holds for the other default folders below.
        engine.pictureFolder = engine.sharedFolder + "Images";
        engine.currentPictureFolder = engine.pictureFolder;
    }
    ApplyUiStyle(char(opt.quoOpts[Quo::kColorScheme]), char(opt.quoOpts[Quo::kSizeLetter]),
                 opt.quoOpts[Quo::kAltButtons] != 0);

    ApplyOtherBlocks(engine, opt, read);
    engine.stencilFolder =
        engine.stencilPath.empty() ? engine.sharedFolder + "Stencils" : FolderOf(engine.stencilPath);
    ApplyFamilyBlocks(engine, opt, read);
    engine.scriptsFolder = engine.sharedFolder + "Scripts";
    if (!read.scr) SetScrOptsDefaults(opt.scrOpts.data());
    if (engine.videoFolder.empty()) engine.videoFolder = engine.sharedFolder + "Video";
    // Depends on the line above: the default options file is placed in the video folder, which is
    // no longer empty at this point.
    if (engine.videoOptFile.empty()) engine.videoOptFile = engine.videoFolder + "/VidOpts.qvo";
}

void TAppSettings::SaveOptionBlocks(TEngineState& engine, TOptBlock& opt) {
    // Every block goes into the one opened key and reaches the file when it
    // is closed: the save is all or nothing.
    RegistryKey key;
    // If the key cannot be opened, the flags stay set, so a later save still knows what has to be
    // written.
    if (!key.Create(kProgramKey)) return;
    std::uint8_t* flags = engine.changedFlags;
    if (flags[kChangedQuoOpts]) {
        // The version is stamped only when the block is written, so an upgraded block that is
        // never saved goes through the same upgrade at the next start.
        opt.quoOpts[Quo::kVersion] = std::uint8_t(kCurrentVersion);
        WriteBlock(key, "QuoOpts", opt.quoOpts);
        // A folder that no longer exists is not written, which leaves the previously stored one in
        // place.
        if (TImgIO::DirExists(engine.pictureFolder)) key.WriteString("OpenDir", engine.pictureFolder);
    }
    if (flags[kChangedQexOpts]) WriteBlock(key, "QexOpts", opt.qexOpts);
    if (flags[kChangedAnClOpts]) WriteBlock(key, "AnClOpts", engine.anClOpts);
    if (flags[kChangedMirrPrms]) WriteBlock(key, "MirrPrms", engine.mirrPrms);
    if (flags[kChangedFunlPrms]) WriteBlock(key, "FunlPrms", engine.funlPrms);
    if (flags[kChangedRoomOpts]) {
        LePut16(opt.roomOpts.data(), Room::kVersion, kCurrentVersion);
        WriteBlock(key, "RoomOpts", opt.roomOpts);
    }
    if (flags[kChangedMaskOpts]) {
        LePut16(opt.maskOpts.data(), Mask::kVersion, kCurrentVersion);
        WriteBlock(key, "MaskOpts", opt.maskOpts);
        if (TImgIO::FileFound(engine.stencilPath)) key.WriteString("Stencil", engine.stencilPath);
    }
    for (int i = 0; i < kChangedFlagCount; ++i)
        flags[i] = 0;
    if (engine.videoDeviceChanged) key.WriteString("VidDev", engine.videoDevice);
    key.Close();
}

void TAppSettings::SaveOnExit(TEngineState& engine, TOptBlock& opt) {
    // The tracked bytes may change without anyone raising the flag, so they are compared with the
    // copy made in ApplyQuoOpts. One difference is enough to save the whole block.
    for (int i = 0; i < Quo::kTrackedCount; ++i) {
        if (opt.quoOpts[Quo::kTracked + i] != engine.loadedTrackedBytes[i])
            engine.changedFlags[kChangedQuoOpts] = 1;
    }
    bool any = engine.videoDeviceChanged != 0;
    for (std::uint8_t flag : engine.changedFlags)
        any = any || flag != 0;
    // With nothing changed, the key is not even created. A changed video device alone is enough to
    // save, although no block is then written.
    if (any) SaveOptionBlocks(engine, opt);
}

// Stores the path at once and does not wait for the flags or the save on exit. The key and value
// name depend on the edition and match those the load reads.
void TAppSettings::SaveQfgPath(TEngineState& engine, const std::string& path) {
    engine.cfgFilePath = path;
    if (engine.IsSaverEdition()) {
        RegistryStore::WriteString(kSaverKey, "SSQfgFil", path);
    } else {
        RegistryStore::WriteString(kProgramKey, "QfgFile", path);
    }
}
