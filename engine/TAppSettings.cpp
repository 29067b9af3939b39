#include "engine/TAppSettings.h"

#include "platform/LeBytes.h"
#include "platform/UiStyle.h"
#include "imagelib/TImgIO.h"
#include "platform/RegistryKey.h"
#include "platform/ShellFolders.h"

#include <QCoreApplication>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

using BrvImgUt::TImgIO;

namespace {

// QuoOpts bytes.
constexpr int kQuoSurface = 3;
constexpr int kQuoMotionMode = 6;
constexpr int kQuoEdgeReflect = 10;
constexpr int kQuoSpeed = 12;
constexpr int kQuoWanderSpeed = 13;
constexpr int kQuoStepScale = 20; // int16
constexpr int kQuoMapCode = 22;   // int16
constexpr int kQuoBackground = 24;
constexpr int kQuoScene33 = 33;
constexpr int kQuoAltButtons = 41;
constexpr int kQuoScheme = 42;
constexpr int kQuoVersion = 43;
constexpr int kQuoSizeLetter = 44;
constexpr int kQuoTracked = 45; // 45, 46, 47
constexpr int kSurfaceCount = 18;

// AnClOpts fields.
constexpr int kAnClSteps = 0;
constexpr int kAnClShift1 = 4;
constexpr int kAnClShift2 = 8;
constexpr int kAnClShift3 = 12;
constexpr int kAnClMethod = 16;
constexpr int kAnClCycleType = 17;

// MirrPrms, FunlPrms and RoomOpts fields.
constexpr int kMirrCurvature = 8;
constexpr int kRoomVersion = 2;
constexpr int kMaskVersion = 0;

std::string TextOf(const RegValue& value) {
    switch (value.type) {
    case RegType::String:
        return value.text;
    case RegType::Binary:
        return std::string(value.bytes.begin(), value.bytes.end());
    case RegType::Dword: {
        std::uint8_t bytes[4];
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
    if (!key.ReadBinary(name, bytes) || bytes.size() != N) return false;
    std::memcpy(block.data(), bytes.data(), N);
    return true;
}

template <std::size_t N>
void WriteBlock(RegistryKey& key, const char* name, const std::array<std::uint8_t, N>& block) {
    key.WriteBinary(name, std::vector<std::uint8_t>(block.begin(), block.end()));
}

void HelpFallback(TEngineState& engine) {
    if (!TImgIO::FileFound(engine.helpFilePath))
        engine.helpFilePath = TAppSettings::ProgramFolder() + "QuorelSS.chm";
}

void ClampByte(std::uint8_t* block, int offset, int low, int high, int fallback) {
    if (block[offset] < low || block[offset] > high) block[offset] = std::uint8_t(fallback);
}

void ClampInt16(std::uint8_t* block, int offset, int low, int high, int fallback) {
    const int value = LeGet16(block, offset);
    if (value < low || value > high) LePut16(block, offset, fallback);
}

void ClampInt32(std::uint8_t* block, int offset, int low, int high, int fallback) {
    const std::int32_t value = LeGet32(block, offset);
    if (value < low || value > high) LePut32(block, offset, fallback);
}

// The folder part of a path, without its trailing separator.
std::string FolderOf(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) return {};
    return path.substr(0, cut == 0 ? 1 : cut);
}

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
    RegistryKey key;
    if (!key.Open(scope, kSaverKey)) return;
    if (ReadCfgPath(key, "SSQfgFil", engine.cfgFilePath)) engine.cfgFileFound = true;
    ReadFilePath(key, "SSHlpFil", engine.helpFilePath);
}

void ReadMachineProgramKey(TEngineState& engine) {
    RegistryKey key;
    if (!key.Open(RegScope::LocalMachine, kProgramKey)) return;
    if (engine.IsSaverEdition()) {
        if (ReadCfgPath(key, "SSQfgFil", engine.cfgFilePath)) engine.cfgFileFound = true;
        ReadText(key, "SSHlpFil", engine.helpFilePath);
        HelpFallback(engine);
    }
    if (!engine.cfgFileFound) ReadCfgPath(key, "QfgFile", engine.cfgFilePath);
    ReadFilePath(key, "Stencil", engine.stencilPath);
    ReadFilePath(key, "VidOptFl", engine.videoOptFile);
}

void ReadUserProgramKey(TEngineState& engine, TOptBlock& opt, BlocksRead& read) {
    RegistryKey key;
    if (!key.Open(RegScope::CurrentUser, kProgramKey)) return;
    read.quo = ReadBlock(key, "QuoOpts", opt.quoOpts);
    ReadFolderPath(key, "OpenDir", engine.pictureFolder);
    engine.currentPictureFolder = engine.pictureFolder;
    if (engine.IsSaverEdition()) {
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
    for (int i = 0; i < kChangedFlagCount; ++i) {
        if (flagged[i]) engine.changedFlags[i] = 1;
    }
}

void ApplyQuoOpts(TEngineState& engine, TOptBlock& opt, bool read) {
    std::uint8_t* quo = opt.quoOpts.data();
    if (read) {
        engine.changedFlags[kChangedQuoOpts] = 0;
        TAppSettings::UpgradeQuoOpts(quo, engine.versionNumber);
    } else {
        TAppSettings::SetQuoOptsDefaults(quo);
        TRect area;
        const bool known = ShellFolders::ReadWorkArea(area);
        quo[kQuoSizeLetter] =
            std::uint8_t(TAppSettings::SizeLetterForWorkArea(known, area.Width(), area.Height()));
        quo[kQuoTracked] = quo[kQuoTracked + 1] = quo[kQuoTracked + 2] = 1;
    }
    TAppSettings::ClampQuoOpts(quo);

    engine.surfaceValue = quo[kQuoSurface];
    for (int i = 0; i < 3; ++i)
        opt.backgroundColor[i] = quo[kQuoBackground + i];
    for (int i = 0; i < 3; ++i)
        engine.loadedTrackedBytes[i] = quo[kQuoTracked + i];
    engine.motionMode = quo[kQuoMotionMode] > 1 ? 0 : quo[kQuoMotionMode];
    engine.stepScaleFactor = float(LeGet16(quo, kQuoStepScale)) / 100.0f;
}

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
        LePut16(opt.pattOpts.data(), 2, 0);
    }
    if (!read.cmbPt) {
        opt.cmbPtOpts = opt.pattOpts;
        LePut16(opt.cmbPtOpts.data(), 2, 0);
    }

    if (read.anCl) {
        engine.changedFlags[kChangedAnClOpts] = 0;
    } else {
        TAppSettings::SetAnClOptsDefaults(engine.anClOpts.data());
    }
    TAppSettings::ClampAnClOpts(engine.anClOpts.data());
    TAppSettings::SetColorAnimDefaults(opt.colorAnimDefaults.data(), engine.anClOpts.data());

    if (read.mask) {
        engine.changedFlags[kChangedMaskOpts] = 0;
        if (opt.quoOpts[kQuoVersion] < 51) LePut16(opt.maskOpts.data(), 24, 2);
    } else {
        TAppSettings::SetMaskOptsDefaults(opt.maskOpts.data());
    }
}

void ApplyFamilyBlocks(TEngineState& engine, TOptBlock& opt, const BlocksRead& read) {
    TAppSettings::SetSavedQuoParams(opt.savedQuoParams.data());

    if (read.mirr) {
        engine.changedFlags[kChangedMirrPrms] = 0;
    } else {
        TAppSettings::SetMirrPrmsDefaults(engine.mirrPrms.data());
    }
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
        TAppSettings::UpgradeRoomOpts(room, engine.versionNumber);
    } else {
        TAppSettings::SetRoomOptsDefaults(room);
    }
    TAppSettings::ClampRoomOpts(room);
    engine.roomViewCount = LeGet16(room, 42);
    engine.roomMotionChoices[0] = room[28];
    engine.roomMotionChoices[1] = room[34];
    engine.roomMotionChoices[2] = room[35];
    engine.roamingSwitch = room[29] ? 88 : 0;
    for (std::int16_t& value : engine.roomValues)
        value = 99;
}

} // namespace

std::string TAppSettings::ProgramFolder() {
    QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString(".");
    if (!dir.endsWith('/')) dir += '/';
    return dir.toStdString();
}

char TAppSettings::SizeLetterForWorkArea(bool known, int w, int h) {
    if (!known) return 'l';
    if (w > 2300 && h > 1214) return 'g';
    if (w > 1920 && h > 1060) return 'e';
    if (w > 1580 && h > 866) return 'h';
    if (w > 1340 && h > 714) return 'j';
    if (w > 1166 && h > 620) return 'l';
    return 'n';
}

void TAppSettings::SetQuoOptsDefaults(std::uint8_t* q) {
    static constexpr std::uint8_t kBytes[18] = {0, 1, 1, 1, 1, 0, 0, 1, 0, 0, 1, 1, 7, 2, 1, 0, 1, 0};
    std::memcpy(q, kBytes, sizeof kBytes);
    LePut16(q, 18, 1);
    LePut16(q, kQuoStepScale, 100);
    LePut16(q, kQuoMapCode, 5511);
    q[24] = q[25] = q[26] = 36;
    q[27] = 0;
    q[28] = 2, q[29] = 1, q[30] = 2, q[31] = 1, q[32] = 0;
    q[33] = 0, q[34] = 0, q[35] = 1, q[36] = 0, q[37] = 1, q[38] = 0, q[39] = 0, q[40] = 0;
    q[kQuoAltButtons] = 0;
    q[kQuoScheme] = 'W';
    q[45] = q[46] = q[47] = 1;
}

void TAppSettings::UpgradeQuoOpts(std::uint8_t* q, int engineVersion) {
    if (q[kQuoSizeLetter] == 't') q[kQuoSizeLetter] = 'n';
    const int v = q[kQuoVersion];
    if (v < 43 || v > engineVersion) {
        q[kQuoEdgeReflect] = 1;
        q[kQuoAltButtons] = 0;
        q[kQuoScheme] = 'W';
        q[24] = q[25] = q[26] = 36;
        q[27] = 0;
    }
    if (v < 45) q[11] = 1;
    if (v < 46) q[kQuoSizeLetter] = 'n';
    if (v < 49) q[14] = 1, q[15] = 0;
    if (v < 50) {
        if (q[kQuoScheme] != 'W' && q[kQuoScheme] != 'S') q[kQuoScheme] = 'W';
        ClampByte(q, kQuoSurface, 1, kSurfaceCount, 1);
    }
    if (v < 51) {
        q[37] = 1;
        q[28] = 2, q[29] = 1, q[30] = 2, q[31] = 1, q[32] = 0;
    }
    if (q[kQuoScene33] > 2) q[kQuoScene33] = 0;
    ClampInt16(q, kQuoMapCode, 5500, 5700, 5511);
}

void TAppSettings::ClampQuoOpts(std::uint8_t* q) {
    // The surface value indexes the surface list whatever the block's version.
    ClampByte(q, kQuoSurface, 1, kSurfaceCount, 1);
    ClampByte(q, kQuoSpeed, 1, 8, 7);
    ClampByte(q, kQuoWanderSpeed, 1, 8, 2);
    ClampInt16(q, kQuoStepScale, 1, 100, 100);
    ClampInt16(q, kQuoMapCode, 5500, 5700, 5511);
    if (q[kQuoScene33] > 2) q[kQuoScene33] = 0;
}

void TAppSettings::SetQexOptsDefaults(std::uint8_t* x) {
    std::memset(x, 0, kQexOptsSize);
    x[2] = x[3] = x[4] = 1;
    x[5] = x[6] = x[7] = 2;
    x[8] = 1;
    x[15] = x[16] = 1;
}

void TAppSettings::ClampQexOpts(std::uint8_t* x) {
    // Bytes 0-4 are the families' antialias levels 0, 1 or 2: they choose
    // how many sub-sample tables a Build fills.
    for (int i = 0; i <= 4; ++i)
        ClampByte(x, i, 0, 2, i < 2 ? 0 : 1);
}

void TAppSettings::SetPattOptsDefaults(std::uint8_t* p) {
    std::memset(p, 0, kPattOptsSize);
    LePut16(p, 4, 888);
    LePut16(p, 6, 666);
    LePut16(p, 8, 10000);
    LePut16(p, 10, 4);
    LePut16(p, 12, 3);
    p[24] = p[25] = p[26] = 1;
    LePut16(p, 30, 1);
    LePut16(p, 34, 1);
}

void TAppSettings::SetAnClOptsDefaults(std::uint8_t* a) {
    LePut32(a, kAnClSteps, 256);
    LePut32(a, kAnClShift1, 5);
    LePut32(a, kAnClShift2, 1);
    LePut32(a, kAnClShift3, 3);
    a[kAnClMethod] = 1;
    a[kAnClCycleType] = 0;
}

void TAppSettings::ClampAnClOpts(std::uint8_t* a) {
    // The steps divide the cycle, the shifts are bit shifts and the method
    // picks one of five colorize functions.
    ClampInt32(a, kAnClSteps, 1, 256, 256);
    ClampInt32(a, kAnClShift1, 0, 32, 5);
    ClampInt32(a, kAnClShift2, 0, 32, 1);
    ClampInt32(a, kAnClShift3, 0, 32, 3);
    ClampByte(a, kAnClMethod, 0, 4, 1);
    ClampByte(a, kAnClCycleType, 0, 1, 0);
}

void TAppSettings::SetColorAnimDefaults(std::uint8_t* c, const std::uint8_t* a) {
    LePut16(c, 0, 0);
    LePut16(c, 2, LeGet16(a, kAnClSteps));
    LePut16(c, 4, 1);
    LePut16(c, 6, LeGet16(a, kAnClShift1));
    LePut16(c, 8, LeGet16(a, kAnClShift2));
    LePut16(c, 10, LeGet16(a, kAnClShift3));
    c[12] = a[kAnClMethod];
    c[13] = a[kAnClCycleType];
    c[14] = 0;
    c[15] = 0;
}

void TAppSettings::SetMaskOptsDefaults(std::uint8_t* m) {
    std::memset(m + 2, 0, kMaskOptsSize - 2);
    LePut16(m, 2, 2);
    m[4] = m[5] = m[6] = 51;
    m[7] = 0;
    m[15] = m[16] = 100;
    m[17] = 1;
    m[19] = 1;
    m[20] = m[21] = 128;
    m[22] = 1;
    LePut16(m, 24, 2);
}

void TAppSettings::SetMirrPrmsDefaults(std::uint8_t* m) {
    std::memset(m, 0, kMirrPrmsSize);
    LePut16(m, 2, 400);
    LePut16(m, 4, 350);
    m[7] = 1;
    LePutFloat(m, kMirrCurvature, 0.35f);
    LePut16(m, 12, 10);
    LePut16(m, 16, 25);
    LePut16(m, 18, 22);
}

void TAppSettings::LimitCurvature(std::uint8_t* m, float lower, float upper) {
    const float curvature = LeGetFloat(m, kMirrCurvature);
    // A value that is not a number compares false both ways: it takes the
    // lower bound rather than passing through.
    if (!(curvature >= lower)) {
        LePutFloat(m, kMirrCurvature, lower);
    } else if (curvature > upper) {
        LePutFloat(m, kMirrCurvature, upper);
    }
}

void TAppSettings::SetFunlPrmsDefaults(std::uint8_t* f) {
    std::memset(f, 0, kFunlPrmsSize);
    LePut16(f, 2, 400);
    LePut16(f, 4, 350);
    f[6] = 1;
    LePut16(f, 8, 50);
    LePut16(f, 10, 15);
    f[13] = 1;
    f[14] = 1;
}

void TAppSettings::SetRoomOptsDefaults(std::uint8_t* r) {
    std::memset(r, 0, kRoomOptsSize);
    r[0] = '9';
    LePut32(r, 4, 99);
    LePutFloat(r, 8, 45.0f);
    LePut32(r, 12, 512);
    LePut32(r, 16, 6);
    r[20] = 's';
    r[21] = r[22] = 1;
    LePut16(r, 24, 4);
    LePut16(r, 26, 4);
    r[28] = r[29] = 1;
    r[30] = 2;
    r[31] = r[32] = r[33] = r[34] = r[35] = 1;
    LePut32(r, 36, 5);
    r[40] = 32;
    LePut16(r, 42, 1);
}

void TAppSettings::UpgradeRoomOpts(std::uint8_t* r, int engineVersion) {
    const int v = LeGet16(r, kRoomVersion);
    if (v < 44 || v > engineVersion) r[21] = 0, r[22] = 1;
    if (v < 50) {
        LePut32(r, 4, 99);
        r[23] = 0;
        r[29] = 1;
        ClampInt16(r, 24, 0, 11, 2);
        ClampInt16(r, 26, 0, 11, 2);
        r[33] = 1;
    }
    if (r[30] > 48) r[30] = std::uint8_t(r[30] - 48);
}

void TAppSettings::ClampRoomOpts(std::uint8_t* r) {
    // Values the rooms renderer uses as room and motion indexes, texture
    // sizes, densities and view counts.
    const std::int32_t room = LeGet32(r, 4);
    if (room != 99 && (room < 0 || room > 11)) LePut32(r, 4, 99);
    const float fieldOfView = LeGetFloat(r, 8);
    if (!(fieldOfView >= 30.0f && fieldOfView <= 60.0f)) LePutFloat(r, 8, 45.0f);
    const std::int32_t resolution = LeGet32(r, 12);
    if (resolution != 256 && resolution != 512 && resolution != 1024) LePut32(r, 12, 512);
    ClampInt32(r, 16, 1, 6, 6);
    ClampInt16(r, 24, 0, 11, 2);
    ClampInt16(r, 26, 0, 11, 2);
    ClampByte(r, 30, 1, 20, 2);
    ClampByte(r, 33, 0, 2, 1);
    ClampInt32(r, 36, 1, 10, 5);
    const int views = LeGet16(r, 42);
    if (views != 1 && views != 2 && views != 4) LePut16(r, 42, 1);
}

void TAppSettings::SetScrOptsDefaults(std::uint8_t* s) {
    std::memset(s, 0, kScrOptsSize);
    LePut16(s, 8, 1);
    LePut16(s, 10, 4);
    LePut16(s, 12, 1);
    LePut16(s, 16, 1);
}

void TAppSettings::SetSavedQuoParams(std::uint8_t* q) {
    std::memset(q, 0, kRecordSizes[kRsQuoParams]);
    LePut16(q, 2, 400);
    LePut16(q, 4, 400);
    LePut16(q, 6, 400);
    LePut16(q, 8, 350);
    LePut16(q, 10, 1);
    LePutFloat(q, 12, 0.2617994f);
    LePut16(q, 28, 9000);
    q[30] = 1;
    q[31] = 0;
}

void TAppSettings::SetSavedMirParams(std::uint8_t* p, const std::uint8_t* mirr) {
    std::memset(p, 0, kRecordSizes[kRsMirParams]);
    p[1] = mirr[7];
    LePut16(p, 4, 400);
    LePut16(p, 6, 350);
    LePut16(p, 8, LeGet16(mirr, 2));
    LePut16(p, 10, LeGet16(mirr, 4));
    LePut16(p, 24, kRecordSizes[kRsMirParams]);
    for (int i = 0; i < 10; ++i) {
        p[36 + i] = 'R';
        LePut16(p, 56 + 2 * i, 88);
        LePut16(p, 86 + 2 * i, 33);
        p[106 + i] = 44;
        LePut16(p, 126 + 2 * i, 99);
    }
}

void TAppSettings::SetSavedM3DParams(std::uint8_t* p, const std::uint8_t* mirr) {
    std::memset(p, 0, kRecordSizes[kRsM3DParams]);
    p[1] = mirr[7];
    LePut16(p, 4, 400);
    LePut16(p, 6, 350);
    LePut16(p, 8, LeGet16(mirr, 2));
    LePut16(p, 10, LeGet16(mirr, 4));
    LePutFloat(p, 12, LeGetFloat(mirr, kMirrCurvature));
    LePutFloat(p, 16, 0.2f);
    LePut16(p, 20, LeGet16(mirr, 12));
    LePut16(p, 22, LeGet16(mirr, 14));
    LePut16(p, 24, LeGet16(mirr, 16));
    LePut16(p, 26, LeGet16(mirr, 18));
    LePut16(p, 28, 50);
    LePut16(p, 30, 50);
}

void TAppSettings::SetSavedFunParams(std::uint8_t* p, const std::uint8_t* funl) {
    std::memset(p, 0, kRecordSizes[kRsFunParams]);
    p[0] = 11;
    p[1] = funl[13];
    LePut16(p, 4, 400);
    LePut16(p, 6, 350);
    LePut16(p, 8, LeGet16(funl, 2));
    LePut16(p, 10, LeGet16(funl, 4));
    LePut16(p, 12, LeGet16(funl, 8));
    LePut16(p, 14, 1);
    p[28] = 8;
    p[29] = 175;
    LePut16(p, 30, 6750);
}

void TAppSettings::Load(TEngineState& engine, TOptBlock& opt) {
    engine.registryKey = kProgramKey;
    engine.pictureFolder.clear();
    engine.currentPictureFolder.clear();
    engine.videoOptFile.clear();
    engine.videoFolder.clear();
    engine.videoDevice.clear();

    if (engine.IsSaverEdition()) {
        ReadScreensaverKey(engine, RegScope::LocalMachine);
        ReadScreensaverKey(engine, RegScope::CurrentUser);
        HelpFallback(engine);
    }
    ReadMachineProgramKey(engine);
    BlocksRead read;
    ReadUserProgramKey(engine, opt, read);

    ApplyQuoOpts(engine, opt, read.quo);
    if (engine.pictureFolder.empty()) {
        engine.pictureFolder = engine.sharedFolder + "Images";
        engine.currentPictureFolder = engine.pictureFolder;
    }
    ApplyUiStyle(char(opt.quoOpts[kQuoScheme]), char(opt.quoOpts[kQuoSizeLetter]),
                 opt.quoOpts[kQuoAltButtons] != 0);

    ApplyOtherBlocks(engine, opt, read);
    engine.stencilFolder =
        engine.stencilPath.empty() ? engine.sharedFolder + "Stencils" : FolderOf(engine.stencilPath);
    ApplyFamilyBlocks(engine, opt, read);
    engine.scriptsFolder = engine.sharedFolder + "Scripts";
    if (!read.scr) SetScrOptsDefaults(opt.scrOpts.data());
    if (engine.videoFolder.empty()) engine.videoFolder = engine.sharedFolder + "Video";
    if (engine.videoOptFile.empty()) engine.videoOptFile = engine.videoFolder + "/VidOpts.qvo";
}

void TAppSettings::SaveOptionBlocks(TEngineState& engine, TOptBlock& opt) {
    // Every block goes into the one opened key and reaches the file when it
    // is closed: the save is all or nothing.
    RegistryKey key;
    if (!key.Create(kProgramKey)) return;
    std::uint8_t* flags = engine.changedFlags;
    if (flags[kChangedQuoOpts]) {
        opt.quoOpts[kQuoVersion] = std::uint8_t(kCurrentVersion);
        WriteBlock(key, "QuoOpts", opt.quoOpts);
        if (TImgIO::DirExists(engine.pictureFolder)) key.WriteString("OpenDir", engine.pictureFolder);
    }
    if (flags[kChangedQexOpts]) WriteBlock(key, "QexOpts", opt.qexOpts);
    if (flags[kChangedAnClOpts]) WriteBlock(key, "AnClOpts", engine.anClOpts);
    if (flags[kChangedMirrPrms]) WriteBlock(key, "MirrPrms", engine.mirrPrms);
    if (flags[kChangedFunlPrms]) WriteBlock(key, "FunlPrms", engine.funlPrms);
    if (flags[kChangedRoomOpts]) {
        LePut16(opt.roomOpts.data(), kRoomVersion, kCurrentVersion);
        WriteBlock(key, "RoomOpts", opt.roomOpts);
    }
    if (flags[kChangedMaskOpts]) {
        LePut16(opt.maskOpts.data(), kMaskVersion, kCurrentVersion);
        WriteBlock(key, "MaskOpts", opt.maskOpts);
        if (TImgIO::FileFound(engine.stencilPath)) key.WriteString("Stencil", engine.stencilPath);
    }
    for (int i = 0; i < kChangedFlagCount; ++i)
        flags[i] = 0;
    if (engine.videoDeviceChanged) key.WriteString("VidDev", engine.videoDevice);
    key.Close();
}

void TAppSettings::SaveOnExit(TEngineState& engine, TOptBlock& opt) {
    for (int i = 0; i < 3; ++i) {
        if (opt.quoOpts[kQuoTracked + i] != engine.loadedTrackedBytes[i])
            engine.changedFlags[kChangedQuoOpts] = 1;
    }
    bool any = engine.videoDeviceChanged != 0;
    for (std::uint8_t flag : engine.changedFlags)
        any = any || flag != 0;
    if (any) SaveOptionBlocks(engine, opt);
}

void TAppSettings::SaveQfgPath(TEngineState& engine, const std::string& path) {
    engine.cfgFilePath = path;
    if (engine.IsSaverEdition()) {
        RegistryStore::WriteString(kSaverKey, "SSQfgFil", path);
    } else {
        RegistryStore::WriteString(kProgramKey, "QfgFile", path);
    }
}
