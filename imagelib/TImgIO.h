#pragma once
// The image library's settings and codec object: the extension table, the
// filter texts of the open dialogs, the save options and folders kept in the
// registry, the switches that decide which metadata the readers keep, and the
// state of the load or save under way. Each engine owns exactly one.
//
// Loads and saves go through LoadImageFile and SaveImageFile, which pick the
// reader or writer by the path's extension. Every reader has the form
// Read<Format>(path, maxWidth, maxHeight) and fills `current`; every writer
// writes the region cropX, cropY, cropW, cropH (cropY counted from the top)
// of its picture. Readers and writers report failure by false alone.
//
// Paths are UTF-8.
#include "imagelib/TDibImg.h"
#include "platform/WinTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace BrvImgUt {

// Format codes of the extension table.
enum ImgFormat : int {
    kFmtUnknown = -1, // not in the table: the video-frame grabber tries it
    kFmtBmp = 1,
    kFmtJpeg = 2,
    kFmtTiff = 3,
    kFmtPng = 4,
    kFmtPnm = 5, // ".ppm", through the JPEG-2000 library
    kFmtTga = 6,
    kFmtJp2 = 7, // ".j2k" and ".jp2"
    kFmtJpc = 8,
    kFmtRas = 9,
    kFmtPsd = 10,
    kFmtDng = 11, // read as TIFF
};

class TImgIO {
  public:
    static constexpr int libVersion = 36;

    // Byte offsets of the 36-byte save options block ("ImgOpts").
    enum ImgOptsOffset : int {
        kOptUseFormat = 0, // 0 keep the picture's own format, 1 use kOptExt
        kOptExt = 1,       // extension without dot, zero-padded, 6 bytes
        kOptExtSize = 6,
        kOptVersion = 7,          // set to libVersion whenever stored
        kOptQuality = 8,          // int32: JPEG quality, JPEG-in-TIFF quality, lossy JPEG-2000 rate
        kOptJp2Lossless = 12,     // byte
        kOptTiffCompression = 16, // int32: 1, 5, 7, 32773, 32909, 32946
        kOptShowPreview = 20,     // int32: the picture-open dialog shows its preview when non-zero
        kOptRemakeScript = 24,    // byte
        kOptRemakeWhere = 25,     // byte: 0 with image, 1 prompt, 2 remake folder
        kOptSpare28 = 28,         // 4 bytes, kept unchanged
        kOptEmbedExif = 32,       // byte
    };
    static constexpr int kImgOptsSize = 36;
    static constexpr int kColOptsSize = 60;

    // An empty subkey becomes "Brontive\Quorella" (the key lives below "software\").
    explicit TImgIO(const std::string& subkey = {});
    // Writes the settings back when they changed.
    ~TImgIO();
    TImgIO(const TImgIO&) = delete;
    TImgIO& operator=(const TImgIO&) = delete;

    // ---- Settings ------------------------------------------------------
    void LoadSettings();
    void SaveSettings();
    std::string KeyPath() const { return "software\\" + subkey; }

    // Values of the save options block, read little-endian.
    int SaveQuality() const; // clamped to 1..100
    int TiffCompression() const;
    bool Jp2Lossless() const { return imgOpts[kOptJp2Lossless] != 0; }
    bool EmbedExif() const { return imgOpts[kOptEmbedExif] != 0; }
    // The picture-open dialog's remembered "Show Preview" choice.
    bool ShowPreview() const;
    void SetShowPreview(bool show);
    // Font chooser: the arguments go in as the starting font and come back
    // as the chosen one (points whole, weight 100 to 900, italic 1 or 0; the
    // character set stays). flags 0 asks for the screen fonts. False, with
    // nothing changed, when cancelled.
    static bool ChooseFontDialog(QWidget* owner, std::string& face, short& points, short& weight,
                                 uint8& italic, uint8& charset, int flags);

    // ---- Extension table -----------------------------------------------
    // Format code of the path's extension (any letter case), kFmtUnknown
    // when the extension is not a picture extension.
    int FormatOfPath(const std::string& path) const;
    // ".JPG" -> ".jpg"; "" when the name has no extension.
    static std::string LowerExtension(const std::string& path);

    // ---- File checks -----------------------------------------------------
    static bool DirExists(const std::string& path);
    static bool PathExists(const std::string& path);
    // True when the path names an existing entry, a folder included, or is a
    // pattern with '*' or '?' in its last part that matches an entry.
    static bool FileFound(const std::string& path);
    // Bounded copies that always terminate; a source that does not fit is cut.
    static void StrCopy(char* dst, int size, const char* src);
    static void WStrCopy(wchar_t* dst, int count, const wchar_t* src);

    // ---- Drawing (no state of this object is used) -----------------------
    // dc is the picture drawn into; its brush paints the margins. See DrawInRect.
    static void DrawImage(TDibImg& dc, const TDibImg* pic, TRect& area, bool centre, short mode, bool stretch,
                          bool fillMargins, uint8 flip);
    static void MirrorExtend(TDibImg* pic, int x, int y, int w, int h);

    // ---- Loading and saving by extension ---------------------------------
    // Replaces pic by a new picture of the file. maxWidth and maxHeight, both
    // above 0, ask for a picture that exceeds both to be reduced while
    // reading. A load that fails (the file missing included) leaves pic as
    // it was, so no half-read picture reaches the caller.
    bool LoadImageFile(std::unique_ptr<TDibImg>& pic, const std::string& path, int maxWidth, int maxHeight,
                       bool headerOnly);
    // Writes pic, or its part x, y, w, h (y from the top), in the format of
    // the path's extension. metaSource supplies the metadata to embed.
    bool SaveImageFile(const TDibImg* pic, const std::string& path, const TDibImg* metaSource, int x, int y,
                       int w, int h, bool pngTransparent, COLORREF pngTransparentColor);

    // Readers: fill `current`.
    bool ReadBmp(const std::string& path, int maxWidth, int maxHeight);
    bool ReadJpeg(const std::string& path, int maxWidth, int maxHeight);
    bool ReadTiff(const std::string& path, int maxWidth, int maxHeight);
    bool ReadPng(const std::string& path, int maxWidth, int maxHeight);
    bool ReadJasPer(int formatCode, const std::string& path, int maxWidth, int maxHeight);
    bool ReadTga(const std::string& path, int maxWidth, int maxHeight);
    bool ReadPsd(const std::string& path, int maxWidth, int maxHeight);
    // A still frame of a video file into `current`.
    bool GrabVideoFrame(const std::string& path);

    // Writers: write the crop region of pic.
    bool WriteBmp(const TDibImg* pic, const std::string& path);
    bool WriteJpeg(const TDibImg* pic, const std::string& path, const TDibImg* metaSource);
    bool WriteTiff(const TDibImg* pic, const std::string& path, const TDibImg* metaSource);
    bool WritePng(const TDibImg* pic, const std::string& path, const TDibImg* metaSource, bool pngTransparent,
                  COLORREF pngTransparentColor);
    bool WriteJasPer(const TDibImg* pic, const std::string& path, int formatCode);
    bool WriteTga(const TDibImg* pic, const std::string& path);
    bool WritePsd(const TDibImg* pic, const std::string& path, const TDibImg* metaSource);

    // True when the crop fields name a non-empty region inside pic; every
    // writer checks this before it writes.
    bool CropFits(const TDibImg& pic) const;

    // ---- Fields -----------------------------------------------------------
    std::string subkey;
    std::vector<std::string> extensions; // lower case with dot, table order
    std::vector<int> formatCodes;        // same index
    std::string saveExt;                 // without dot
    std::string imageFilterName, imagePatterns;
    std::vector<std::string> videoExtensions;
    std::string videoFilterName, videoPatterns;
    std::string allFilterName, allPatterns;

    int cropX = 0, cropY = 0, cropW = 0, cropH = 0;
    bool headerOnly = false;
    bool settingsChanged = false;
    bool colorChanged = false;
    bool previewMode = false; // loads skip all metadata
    bool keepIptc = false, keepXmp = false, keepExif = false, keepComment = false;
    TDibImg* current = nullptr; // the picture the load under way fills (not owned)

    std::array<std::uint8_t, kImgOptsSize> imgOpts{};
    std::string saveDir;
    std::string savePrefix = "Sav";
    std::string scriptDir;
    std::array<std::uint8_t, kColOptsSize> colOpts{};
    std::string selProfile;

  private:
    // Runs a reader on a picture of its own and hands the result to
    // `current` only when it succeeds, so a failed read leaves `current` as
    // it was.
    template <class Decode> bool DecodeIntoCurrent(Decode decode) {
        if (!current) return false;
        TDibImg decoded;
        if (!decode(decoded)) return false;
        current->AdoptPicture(decoded);
        return true;
    }

    void BuildTables();
    void SetDefaultImgOpts();
    void SetDefaultColOpts();
};

} // namespace BrvImgUt
