/*
 * Loads and saves pictures in the format that the path's extension selects, and keeps the image
 * options in the registry between runs. The constructor fills the extension tables and reads the
 * settings; the destructor writes them back when a change flag is set. LoadImageFile points
 * current at a fresh picture for the readers to fill, and SaveImageFile works out the crop
 * rectangle that the writers take from members. Because current, headerOnly and the crop are
 * shared in this way, one object serves one load or save at a time.
 */
#include "imagelib/TImgIO.h"

#include "imagelib/BmpCodec.h"
#include "imagelib/DrawInRect.h"
#include "imagelib/JpegCodec.h"
#include "platform/LeBytes.h"
#include "platform/RegistryKey.h"
#include "platform/ShellFolders.h"
#include "platform/TAsideCopy.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace BrvImgUt {

namespace {

struct ExtensionEntry {
    const char* extension;
    int code;
};

// FormatOfPath compares these with an extension already in lower case, so an entry needs its dot
// and small letters. Their order is also the order in the file dialog's filter texts.
constexpr ExtensionEntry kPictureExtensions[] = {
    {".jpg", kFmtJpeg}, {".jpeg", kFmtJpeg}, {".tif", kFmtTiff}, {".tiff", kFmtTiff}, {".bmp", kFmtBmp},
    {".png", kFmtPng},  {".ppm", kFmtPnm},   {".tga", kFmtTga},  {".j2k", kFmtJp2},   {".jp2", kFmtJp2},
    {".jpc", kFmtJpc},  {".ras", kFmtRas},   {".psd", kFmtPsd},  {".dng", kFmtDng},
};

// These have no format code: FormatOfPath answers kFmtUnknown for them, which sends a load to
// GrabVideoFrame and makes a save fail.
constexpr const char* kVideoExtensions[] = {".avi", ".wmv", ".asf",  ".qt",  ".mov", ".mpg", ".mpeg", ".mp2",
                                            ".mp4", ".mts", ".m2ts", ".flv", ".3gp", ".3g2", ".m1v",  ".vob"};

constexpr char kDefaultSubkey[] = "Brontive\\Quorella";
// Blocks older than this carried other bytes behind a four-letter extension.
constexpr int kFirstVersionWithLongExt = 35;

std::string Joined(const std::vector<std::string>& items, const std::string& prefix, const char* separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += prefix + items[i];
    }
    return out;
}

char LowerAscii(char c) {
    // Touches A to Z alone, whatever the locale, so the bytes of UTF-8 letters beyond ASCII pass
    // unchanged.
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// '*' and '?' as the Windows find functions read them, letter case ignored.
bool WildcardMatch(const char* pattern, const char* name) {
    // The position after the last '*' and the name position it was tried at. On a mismatch the
    // star swallows one more character and matching resumes there: "*.jpg" on "a.b.jpg" fails at
    // 'b' after the first dot, moves on and succeeds at the second. Going back to the latest star
    // is enough, so no recursion is needed.
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern == '?' || (*pattern && LowerAscii(*pattern) == LowerAscii(*name))) {
            ++pattern;
            ++name;
        } else if (starPattern) {
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    // The name is used up; stars left over match nothing, while other characters left over mean no
    // match.
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

} // namespace

TImgIO::TImgIO(const std::string& subkeyName) : subkey(subkeyName.empty() ? kDefaultSubkey : subkeyName) {
    BuildTables();
    // libtiff would print its complaints about damaged files; failures are
    // reported by results alone.
    TIFFSetWarningHandler(nullptr);
    // The libtiff handlers belong to the whole process, so this silences its other users too.
    TIFFSetErrorHandler(nullptr);
    settingsChanged = false;
    colorChanged = false;
    // LoadSettings raises settingsChanged when it falls back on defaults, so the flags are cleared
    // before it and not after.
    LoadSettings();
    previewMode = false;
    keepIptc = keepXmp = keepExif = keepComment = false;
}

TImgIO::~TImgIO() {
    if (settingsChanged || colorChanged) SaveSettings();
}

void TImgIO::BuildTables() {
    // extensions and formatCodes are parallel: the same index has to mean the same format in both.
    // The lists are appended to, so a second call would double them.
    for (const ExtensionEntry& entry : kPictureExtensions) {
        extensions.emplace_back(entry.extension);
        formatCodes.push_back(entry.code);
    }
    for (const char* extension : kVideoExtensions)
        videoExtensions.emplace_back(extension);
    imageFilterName = "Image Files (" + Joined(extensions, "", ",") + ")";
    imagePatterns = Joined(extensions, "*", ";");
    videoFilterName = "Video Files (" + Joined(videoExtensions, "", ",") + ")";
    videoPatterns = Joined(videoExtensions, "*", ";");
    allFilterName = "Image and Video Files";
    allPatterns = imagePatterns + ";" + videoPatterns;
}

void TImgIO::SetDefaultImgOpts() {
    imgOpts.fill(0);
    imgOpts[kOptUseFormat] = 0;
    std::memcpy(&imgOpts[kOptExt], "jpg", 3);
    LePut32(imgOpts.data(), kOptQuality, 92);
    imgOpts[kOptJp2Lossless] = 1;
    LePut32(imgOpts.data(), kOptTiffCompression, 32946);
    LePut32(imgOpts.data(), kOptShowPreview, 1);
    imgOpts[kOptRemakeScript] = 1;
    imgOpts[kOptRemakeWhere] = 1;
    const std::uint8_t spare28[4] = {0x01, 0x00, 0x48, 0x00};
    std::memcpy(&imgOpts[kOptSpare28], spare28, 4);
}

void TImgIO::SetDefaultColOpts() {
    colOpts.fill(0);
    LePut32(colOpts.data(), 0, 1);
}

void TImgIO::LoadSettings() {
    const std::string key = KeyPath();
    savePrefix = "Sav";
    selProfile.clear();
    bool optsRead = false, saveDirFound = false, colOptsRead = false;

    RegistryKey opened;
    if (opened.Open(RegScope::CurrentUser, key)) {
        std::vector<std::uint8_t> block;
        // A block of another size is ignored as a whole, because its fields are read at fixed
        // offsets and a shorter one would not fill the array.
        if (opened.ReadBinary("ImgOpts", block) && block.size() == std::size_t(kImgOptsSize)) {
            std::copy(block.begin(), block.end(), imgOpts.begin());
            optsRead = true;
        }
        std::string text;
        if (opened.ReadString("SaveDir", text)) {
            saveDir = text;
            // A stored folder that no longer exists counts as not found, so the pictures folder
            // replaces it further down.
            saveDirFound = !saveDir.empty() && DirExists(saveDir);
        }
        if (opened.ReadString("SavePrfx", text)) savePrefix = text;
        if (opened.ReadString("ScrptDir", text)) scriptDir = text;
        if (opened.ReadBinary("ColOpts", block) && block.size() == std::size_t(kColOptsSize)) {
            std::copy(block.begin(), block.end(), colOpts.begin());
            colOptsRead = true;
        }
        if (opened.ReadString("SelProf", text)) {
            selProfile = text;
            if (!selProfile.empty() && !FileFound(selProfile)) selProfile.clear();
        }
        if (optsRead) {
            settingsChanged = false;
            // For blocks from before the longer field, the last two bytes are cleared so that they
            // do not end up as letters in saveExt, which is built from this field below.
            if (imgOpts[kOptVersion] < kFirstVersionWithLongExt) {
                imgOpts[kOptExt + 4] = 0;
                imgOpts[kOptExt + 5] = 0;
            }
        }
    }
    if (!optsRead) {
        SetDefaultImgOpts();
        // Marks the defaults for writing, so the destructor stores them even if the user changes
        // nothing.
        settingsChanged = true;
    }

    // The extension field has no room for a terminator of its own.
    const char* ext = reinterpret_cast<const char*>(&imgOpts[kOptExt]);
    saveExt.assign(ext, strnlen(ext, kOptExtSize));

    if (!saveDirFound) {
        std::string pictures = ShellFolders::MyPictures();
        // The trailing separator goes, but a path that is just "/" keeps it, since an empty path
        // would no longer name the root.
        if (pictures.size() > 1 && (pictures.back() == '/' || pictures.back() == '\\')) pictures.pop_back();
        if (!pictures.empty() && DirExists(pictures)) {
            saveDir = pictures;
            settingsChanged = true;
        } else {
            saveDir.clear();
        }
    }
    if (!colOptsRead) SetDefaultColOpts();
}

void TImgIO::SaveSettings() {
    if (!settingsChanged && !colorChanged) return;
    // Both blocks go into one opened key and reach the file together.
    RegistryKey key;
    // When the key cannot be made the flags stay set, so a later call tries again.
    if (!key.Create(KeyPath())) return;
    if (settingsChanged) {
        // Stamps the block with the present version, which LoadSettings compares to decide whether
        // the last extension bytes can be used.
        imgOpts[kOptVersion] = std::uint8_t(libVersion);
        key.WriteBinary("ImgOpts", std::vector<std::uint8_t>(imgOpts.begin(), imgOpts.end()));
        key.WriteString("SaveDir", saveDir);
        key.WriteString("SavePrfx", savePrefix);
        key.WriteString("ScrptDir", scriptDir);
        settingsChanged = false;
    }
    if (colorChanged) {
        key.WriteBinary("ColOpts", std::vector<std::uint8_t>(colOpts.begin(), colOpts.end()));
        if (!selProfile.empty()) key.WriteString("SelProf", selProfile);
        colorChanged = false;
    }
    key.Close();
}

int TImgIO::SaveQuality() const {
    // The value comes from a stored block and may be anything: 0 becomes 1 and 250 becomes 100.
    return std::clamp(LeGet32(imgOpts.data(), kOptQuality), 1, 100);
}

bool TImgIO::ShowPreview() const {
    return LeGet32(imgOpts.data(), kOptShowPreview) != 0;
}

void TImgIO::SetShowPreview(bool show) {
    LePut32(imgOpts.data(), kOptShowPreview, show ? 1u : 0u);
}

int TImgIO::TiffCompression() const {
    return LeGet32(imgOpts.data(), kOptTiffCompression);
}

std::string TImgIO::LowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.rfind('.');
    // A dot in a folder name is not an extension: "/a.b/file" gives an empty string, while
    // "/a.b/file.JPG" gives ".jpg".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), LowerAscii);
    return ext;
}

int TImgIO::FormatOfPath(const std::string& path) const {
    const std::string ext = LowerExtension(path);
    if (ext.empty()) return kFmtUnknown;
    for (std::size_t i = 0; i < extensions.size() && i < formatCodes.size(); ++i) {
        if (extensions[i] == ext) return formatCodes[i];
    }
    return kFmtUnknown;
}

bool TImgIO::DirExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool TImgIO::PathExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

bool TImgIO::FileFound(const std::string& path) {
    if (path.empty()) return false;
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Without wildcards this is a plain existence test, which a folder passes as well.
    if (name.find_first_of("*?") == std::string::npos) return PathExists(path);
    // A pattern: only its last part may hold wildcards, as with the find functions.
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    // Wildcards in the folder part are refused, since just the one folder is listed and its name
    // has to be literal.
    if (folder.find_first_of("*?") != std::string::npos) return false;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        // Without this, "*" would be found even in an empty folder.
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (WildcardMatch(name.c_str(), entry->d_name)) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

void TImgIO::StrCopy(char* dst, int size, const char* src) {
    if (!dst || size < 1) return;
    int n = 0;
    if (src) {
        // Stops one short of size to leave room for the terminator: size 4 turns "abcdef" into
        // "abc". A null src gives an empty string.
        while (n < size - 1 && src[n]) {
            dst[n] = src[n];
            ++n;
        }
    }
    dst[n] = '\0';
}

void TImgIO::WStrCopy(wchar_t* dst, int count, const wchar_t* src) {
    if (!dst || count < 1) return;
    int n = 0;
    if (src) {
        // The limit counts wchar_t units, not bytes, and includes the terminator.
        while (n < count - 1 && src[n]) {
            dst[n] = src[n];
            ++n;
        }
    }
    dst[n] = L'\0';
}

bool TImgIO::LoadImageFile(std::unique_ptr<TDibImg>& pic, const std::string& path, int maxWidth,
                           int maxHeight, bool headerOnlyLoad) {
    // Cleared first so that the early return for a missing file leaves no pointer from an earlier
    // load.
    current = nullptr;
    headerOnly = headerOnlyLoad;
    if (!FileFound(path)) return false;
    // A save of this picture in place that was cut short kept its old bytes
    // aside: they go back before it is read.
    TAsideCopy::Restore(path);
    // Decoding goes into a picture of its own, and the caller's pic is replaced only on success;
    // after a failed load it still shows what it did before.
    auto loaded = std::make_unique<TDibImg>();
    current = loaded.get();

    const int code = FormatOfPath(path);
    bool ok = false;
    switch (code) {
    case kFmtBmp:
        ok = ReadBmp(path, maxWidth, maxHeight);
        break;
    case kFmtJpeg:
        ok = ReadJpeg(path, maxWidth, maxHeight);
        break;
    case kFmtTiff:
    case kFmtDng:
        ok = ReadTiff(path, maxWidth, maxHeight);
        break;
    case kFmtPng:
        ok = ReadPng(path, maxWidth, maxHeight);
        break;
    case kFmtPnm:
    case kFmtJp2:
    case kFmtJpc:
    case kFmtRas:
        // One reader serves four formats, so it is given the code to tell them apart.
        ok = ReadJasPer(code, path, maxWidth, maxHeight);
        break;
    case kFmtTga:
        ok = ReadTga(path, maxWidth, maxHeight);
        break;
    case kFmtPsd:
        ok = ReadPsd(path, maxWidth, maxHeight);
        break;
    default:
        // Whatever has no picture code lands here, not just the listed video extensions but also a
        // path without an extension.
        ok = GrabVideoFrame(path);
        break;
    }
    // current does not own the picture, which is about to move to the caller or be destroyed, so
    // the pointer must not outlive this call.
    current = nullptr;
    if (ok) pic = std::move(loaded);
    return ok;
}

bool TImgIO::CropFits(const TDibImg& pic) const {
    // Comparing against width - cropW avoids the sum cropX + cropW, which could overflow. With
    // width 100, cropW 40 allows cropX up to 60.
    return pic.HasPixels() && cropX >= 0 && cropY >= 0 && cropW >= 1 && cropH >= 1 &&
           cropX <= pic.width - cropW && cropY <= pic.height - cropH;
}

bool TImgIO::SaveImageFile(const TDibImg* pic, const std::string& path, const TDibImg* metaSource, int x,
                           int y, int w, int h, bool pngTransparent, COLORREF pngTransparentColor) {
    if (!pic || !pic->HasPixels()) return false;
    cropX = cropY = 0;
    cropW = pic->width;
    cropH = pic->height;
    // A w of zero, below zero or not smaller than the picture means the full width. For a real
    // crop, an x that does not fit falls back to 0 and the size is kept: width 100, w 40, x 70
    // saves columns 0 to 39. Rows follow the same rule.
    if (w > 0 && w < pic->width) {
        cropW = w;
        if (x > 0 && x <= pic->width - w) cropX = x;
    }
    if (h > 0 && h < pic->height) {
        cropH = h;
        if (y > 0 && y <= pic->height - h) cropY = y;
    }
    if (extensions.empty()) return false;
    const int code = FormatOfPath(path);
    switch (code) {
    case kFmtBmp:
        return WriteBmp(pic, path);
    case kFmtJpeg:
        return WriteJpeg(pic, path, metaSource);
    case kFmtTiff:
    case kFmtDng:
        return WriteTiff(pic, path, metaSource);
    case kFmtPng:
        return WritePng(pic, path, metaSource, pngTransparent, pngTransparentColor);
    case kFmtPnm:
    case kFmtJp2:
    case kFmtJpc:
    case kFmtRas:
        return WriteJasPer(pic, path, code);
    case kFmtTga:
        return WriteTga(pic, path);
    case kFmtPsd:
        return WritePsd(pic, path, metaSource);
    default:
        // Unlike a load, a save has no fallback: an unknown or video extension is refused before
        // anything is written.
        return false;
    }
}

void TImgIO::DrawImage(TDibImg& dc, const TDibImg* pic, TRect& area, bool centre, short mode, bool stretch,
                       bool fillMargins, std::uint8_t flip) {
    DrawInRect::DrawImage(dc, pic, area, centre, mode, stretch, fillMargins, flip);
}

void TImgIO::MirrorExtend(TDibImg* pic, int x, int y, int w, int h) {
    DrawInRect::MirrorExtend(pic, x, y, w, h);
}

bool TImgIO::ReadBmp(const std::string& path, int maxWidth, int maxHeight) {
    // The lambda carries the path and the limits, and DecodeIntoCurrent supplies the picture it
    // decodes into.
    return DecodeIntoCurrent([&](TDibImg& pic) { return BmpCodec::Read(path, maxWidth, maxHeight, pic); });
}

bool TImgIO::WriteBmp(const TDibImg* pic, const std::string& path) {
    // The crop is left over from the last SaveImageFile, perhaps for another picture, so it is
    // checked against this one before the codec uses it.
    return pic && CropFits(*pic) && BmpCodec::Write(*pic, path, cropX, cropY, cropW, cropH);
}

bool TImgIO::ReadJpeg(const std::string& path, int maxWidth, int maxHeight) {
    // current is set only during LoadImageFile, so a call outside it fails here.
    if (!current) return false;
    JpegCodec::ReadOptions options;
    options.maxWidth = maxWidth;
    options.maxHeight = maxHeight;
    options.headerOnly = headerOnly;
    options.previewMode = previewMode;
    options.keepExif = keepExif;
    options.keepXmp = keepXmp;
    options.keepIptc = keepIptc;
    options.keepComment = keepComment;
    return DecodeIntoCurrent([&](TDibImg& pic) { return JpegCodec::Read(path, options, pic); });
}

bool TImgIO::WriteJpeg(const TDibImg* pic, const std::string& path, const TDibImg* metaSource) {
    if (!pic || !CropFits(*pic)) return false;
    JpegCodec::WriteOptions options;
    options.x = cropX;
    options.y = cropY;
    options.w = cropW;
    options.h = cropH;
    // SaveQuality has already brought the stored value into 1 to 100, so the codec does not see a
    // raw registry number.
    options.quality = SaveQuality();
    options.embedExif = EmbedExif();
    return JpegCodec::Write(*pic, path, options, metaSource);
}

} // namespace BrvImgUt
