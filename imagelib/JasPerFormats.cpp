/*
 * Reads and writes the JPEG 2000, PNM and Sun raster formats by handing each to its codec. Reading
 * goes by content: Detect looks at the first bytes of the file and Read picks the codec from the
 * result. Writing goes by the format code instead. The two TImgIO methods at the end connect this
 * to the image object, which supplies the decoding target and the write options.
 */
#include "imagelib/JasPerFormats.h"

#include "imagelib/FileReader.h"
#include "imagelib/Jp2Codec.h"
#include "imagelib/PnmCodec.h"
#include "imagelib/RasCodec.h"
#include "imagelib/TImgIO.h"

#include <algorithm>

namespace BrvImgUt {

JasPerFormats::Kind JasPerFormats::Detect(const std::string& path) {
    FileReader file;
    if (!file.Open(path)) return Kind::kUnknown;
    std::uint8_t head[16] = {};
    // FileReader refuses a read longer than the file, so a 5-byte file is asked for 5 bytes only;
    // the sniffers are told how many bytes of head count.
    const std::size_t size = std::size_t(std::min<std::int64_t>(file.Size(), sizeof head));
    if (!file.Read(head, size)) return Kind::kUnknown;
    switch (Jp2Codec::Sniff(head, size)) {
    case Jp2Codec::Container::kJp2:
        return Kind::kJp2;
    case Jp2Codec::Container::kCodeStream:
        return Kind::kCodeStream;
    case Jp2Codec::Container::kUnknown:
        break;
    }
    if (PnmCodec::Sniff(head, size)) return Kind::kPnm;
    if (RasCodec::Sniff(head, size)) return Kind::kSunRaster;
    return Kind::kUnknown;
}

// A file that cannot be opened and one of unknown content both end in false, with pic untouched.
bool JasPerFormats::Read(const std::string& path, int maxWidth, int maxHeight, TDibImg& pic) {
    switch (Detect(path)) {
    case Kind::kJp2:
    case Kind::kCodeStream:
        return Jp2Codec::Read(path, maxWidth, maxHeight, pic);
    case Kind::kPnm:
        return PnmCodec::Read(path, maxWidth, maxHeight, pic);
    case Kind::kSunRaster:
        return RasCodec::Read(path, maxWidth, maxHeight, pic);
    case Kind::kUnknown:
        break;
    }
    return false;
}

bool JasPerFormats::Write(const TDibImg& pic, const std::string& path, int formatCode,
                          const WriteOptions& options) {
    // Checked before any codec is called, so a region that does not fit leaves the path alone.
    if (!options.RegionFits(pic)) return false;
    const int x = options.x, y = options.y, w = options.w, h = options.h;
    switch (formatCode) {
    case kFmtPnm:
        return PnmCodec::Write(pic, path, x, y, w, h);
    case kFmtRas:
        return RasCodec::Write(pic, path, x, y, w, h);
    case kFmtJp2:
    case kFmtJpc: {
        // ".j2k" and ".jp2" are the JP2 file format, as other versions of
        // the program expect; only ".jpc" is a bare code stream.
        const bool codeStream = formatCode == kFmtJpc;
        // Only this codec takes the lossless and quality options; the other two get just the
        // region.
        return Jp2Codec::Write(pic, path, x, y, w, h,
                               codeStream ? Jp2Codec::Container::kCodeStream : Jp2Codec::Container::kJp2,
                               options.jp2Lossless, options.quality);
    }
    default:
        return false;
    }
}

bool TImgIO::ReadJasPer(int formatCode, const std::string& path, int maxWidth, int maxHeight) {
    // The content decides, whatever the extension promised.
    (void)formatCode;
    return DecodeIntoCurrent(
        [&](TDibImg& pic) { return JasPerFormats::Read(path, maxWidth, maxHeight, pic); });
}

bool TImgIO::WriteJasPer(const TDibImg* pic, const std::string& path, int formatCode) {
    // The null test must come first, as the crop is checked against the picture itself.
    if (!pic || !CropFits(*pic)) return false;
    return JasPerFormats::Write(*pic, path, formatCode, WriteOptions::From(*this, nullptr));
}

} // namespace BrvImgUt
