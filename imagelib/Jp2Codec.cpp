#include "imagelib/Jp2Codec.h"

#include "imagelib/FileReader.h"
#include "imagelib/Jp2Geometry.h"
#include "imagelib/Jp2Layout.h"
#include "imagelib/Jp2Painter.h"
#include "imagelib/ReadCost.h"
#include "imagelib/ReadStop.h"
#include "imagelib/ReplaceFile.h"
#include "platform/CheckedMath.h"
#include "platform/TWorkerPool.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace BrvImgUt {

namespace {

void Quiet(const char*, void*) {}

struct CodecDeleter {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageDeleter {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

void SilenceCodec(opj_codec_t* codec) {
    opj_set_info_handler(codec, Quiet, nullptr);
    opj_set_warning_handler(codec, Quiet, nullptr);
    opj_set_error_handler(codec, Quiet, nullptr);
}

// ---- Streams over a FILE we own, so that every write and the close are checked.

OPJ_SIZE_T ReadFromFile(void* buffer, OPJ_SIZE_T bytes, void* user) {
    const std::size_t got = std::fread(buffer, 1, bytes, static_cast<std::FILE*>(user));
    return got == 0 ? OPJ_SIZE_T(-1) : got;
}
OPJ_SIZE_T WriteToFile(void* buffer, OPJ_SIZE_T bytes, void* user) {
    return std::fwrite(buffer, 1, bytes, static_cast<std::FILE*>(user));
}
OPJ_OFF_T SkipInFile(OPJ_OFF_T bytes, void* user) {
    return ::fseeko(static_cast<std::FILE*>(user), off_t(bytes), SEEK_CUR) == 0 ? bytes : -1;
}
OPJ_BOOL SeekInFile(OPJ_OFF_T position, void* user) {
    return ::fseeko(static_cast<std::FILE*>(user), off_t(position), SEEK_SET) == 0 ? OPJ_TRUE : OPJ_FALSE;
}

// The FILE buffers small reads itself, and OpenJPEG reads a tile-part's data
// past its own buffer: the 1 MB it would keep by default is of no use to a
// reader, nor to a preview that holds little else.
constexpr OPJ_SIZE_T kReadChunkBytes = 64 * 1024;

StreamPtr MakeStream(std::FILE* file, bool input, std::int64_t length) {
    StreamPtr stream(
        opj_stream_create(input ? kReadChunkBytes : OPJ_J2K_STREAM_CHUNK_SIZE, input ? OPJ_TRUE : OPJ_FALSE));
    if (!stream) return stream;
    opj_stream_set_user_data(stream.get(), file, nullptr);
    if (input) {
        opj_stream_set_user_data_length(stream.get(), OPJ_UINT64(length));
        opj_stream_set_read_function(stream.get(), ReadFromFile);
    } else {
        opj_stream_set_write_function(stream.get(), WriteToFile);
    }
    opj_stream_set_skip_function(stream.get(), SkipInFile);
    opj_stream_set_seek_function(stream.get(), SeekInFile);
    return stream;
}

// ---- Reading

// A reader told to stop reads no more of the file: OpenJPEG, in its strict
// mode, then fails as for a file cut short.
OPJ_SIZE_T ReadUnlessStopped(void* buffer, OPJ_SIZE_T bytes, void* user) {
    if (ReadStopAsked()) return OPJ_SIZE_T(-1);
    return ReadFromFile(buffer, bytes, user);
}

// Every component within the largest picture side, the first one within the
// picture limit as a picture, and 4 bytes a sample of all of them (what the
// decoder holds of them) within that limit too. The sizes come from the
// reference grid, which the header always gives, and from the components
// once they are decoded.
bool SizesFit(const opj_image_t* image, bool decoded) {
    if (image->numcomps < 1) return false;
    const Jp2Geometry geometry = Jp2Geometry::Of(*image);
    std::int64_t samples = 0;
    for (OPJ_UINT32 i = 0; i < image->numcomps; ++i) {
        const opj_image_comp_t& comp = image->comps[i];
        const Jp2Geometry::Area stored = geometry.ComponentAt(i, 0);
        const std::int64_t w = decoded ? comp.w : stored.x.Size();
        const std::int64_t h = decoded ? comp.h : stored.y.Size();
        if (w < 1 || h < 1 || w > TDibImg::kMaxDimension || h > TDibImg::kMaxDimension) return false;
        samples += w * h;
        if (samples * 4 > TDibImg::kMaxBytes) return false;
        if (i == 0 && !SizeFits(w, h, 3, TDibImg::kMaxBytes)) return false;
    }
    return true;
}

void CountError(const char*, void* errors) {
    ++*static_cast<int*>(errors);
}

// OpenJPEG's decoder over the file from its start, in its strict mode (a
// code stream that ends early fails rather than giving what was there, as
// damage does in every reader), dropping `dropLevels` resolution levels and
// given `threads` threads; and the image its header describes.
class Decoder {
  public:
    bool Open(FileReader& file, Jp2Codec::Container container, int dropLevels, int threads) {
        if (!file.SeekTo(0)) return false;
        codec_.reset(
            opj_create_decompress(container == Jp2Codec::Container::kJp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
        if (!codec_) return false;
        opj_set_info_handler(codec_.get(), Quiet, nullptr);
        opj_set_warning_handler(codec_.get(), Quiet, nullptr);
        opj_set_error_handler(codec_.get(), CountError, &errors_);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        parameters.cp_reduce = OPJ_UINT32(dropLevels);
        if (!opj_setup_decoder(codec_.get(), &parameters) ||
            !opj_decoder_set_strict_mode(codec_.get(), OPJ_TRUE))
            return false;
        // Without threads of its own (or without thread support) OpenJPEG
        // works on the calling thread alone.
        if (threads > 1) opj_codec_set_threads(codec_.get(), threads);
        stream_ = MakeStream(file.Handle(), true, file.Size());
        if (!stream_) return false;
        opj_stream_set_read_function(stream_.get(), ReadUnlessStopped);
        opj_image_t* rawImage = nullptr;
        const bool headerRead = opj_read_header(stream_.get(), codec_.get(), &rawImage);
        image_.reset(rawImage);
        return headerRead && image_ && SizesFit(image_.get(), false);
    }

    opj_codec_t* Codec() const { return codec_.get(); }
    opj_stream_t* Stream() const { return stream_.get(); }
    opj_image_t* Image() const { return image_.get(); }
    ImagePtr TakeImage() { return std::move(image_); }
    // OpenJPEG's error messages so far.
    int Errors() const { return errors_; }

  private:
    CodecPtr codec_;
    StreamPtr stream_;
    ImagePtr image_;
    int errors_ = 0;
};

// What a whole decode makes: the whole picture, or for a check every packet
// read but few samples made, those around the top-left corner of a picture
// in one tile, or the coarsest resolutions of one in several tiles.
struct DecodeScope {
    bool corner = false;
    int dropLevels = 0;
    int threads = 1;
};

// OpenJPEG's decode of the whole image at once.
ImagePtr DecodeWhole(FileReader& file, Jp2Codec::Container container, DecodeScope scope) {
    Decoder decoder;
    if (!decoder.Open(file, container, scope.dropLevels, scope.threads)) return nullptr;
    opj_image_t* image = decoder.Image();
    // The area is given in signed positions; a picture that starts beyond
    // them is checked whole.
    const bool corner =
        scope.corner && image->x0 < OPJ_UINT32(INT32_MAX) && image->y0 < OPJ_UINT32(INT32_MAX);
    const bool signedArea = image->x1 <= OPJ_UINT32(INT32_MAX) && image->y1 <= OPJ_UINT32(INT32_MAX);
    if (corner && !opj_set_decode_area(decoder.Codec(), image, OPJ_INT32(image->x0), OPJ_INT32(image->y0),
                                       OPJ_INT32(image->x0 + 1), OPJ_INT32(image->y0 + 1)))
        return nullptr;
    // Without a decode area OpenJPEG sizes an image that drops levels from
    // its width and height as a whole, rounded up (a column or a row more
    // than its tiles fill where the image starts at an odd position); the
    // whole image as its area sizes it on the reference grid, as OpenJPEG's
    // own decompress tool does and as the picture is planned (Jp2Geometry).
    // Beyond signed positions OpenJPEG takes no area: the painter then finds
    // sizes other than it planned, and the read fails.
    if (!corner && signedArea && scope.dropLevels > 0 &&
        !opj_set_decode_area(decoder.Codec(), image, 0, 0, 0, 0))
        return nullptr;
    if (!opj_decode(decoder.Codec(), decoder.Stream(), image) ||
        !opj_end_decompress(decoder.Codec(), decoder.Stream()))
        return nullptr;
    // The decoder may settle the sizes only now.
    if (!SizesFit(image, true)) return nullptr;
    return decoder.TakeImage();
}

// A decode that reads every packet but makes few samples (Jp2Layout): so
// that damage in a packet shows before a large picture's memory is asked
// for, as OpenJPEG asks for a tile's samples before it reads the tile's
// first packet.
bool CheckPackets(FileReader& file, Jp2Codec::Container container, const Jp2Layout& layout) {
    DecodeScope scope;
    scope.corner = layout.OneTile();
    scope.dropLevels = scope.corner ? 0 : layout.CheckLevel();
    return DecodeWhole(file, container, scope) != nullptr;
}

// The picture of a file decoded whole (Jp2Layout::WholeDecode): one that is
// its one tile, which OpenJPEG makes its image without a copy; one whose JP2
// header remaps its components, which OpenJPEG does to a whole image only;
// one with progression changes, whose tiles only a whole image shows as
// OpenJPEG decoded them.
bool ReadWhole(FileReader& file, Jp2Codec::Container container, const Jp2Layout& layout, int maxWidth,
               int maxHeight, TDibImg& pic) {
    DecodeScope scope;
    scope.dropLevels = layout.Level();
    scope.threads = layout.Threads();
    const ImagePtr image = DecodeWhole(file, container, scope);
    if (!image || ReadStopAsked()) return false;
    const Jp2Painter painter(*image, layout.Level(), maxWidth, maxHeight);
    return painter.CreatePicture(pic) && painter.PaintImage(*image, pic);
}

// The picture read tile by tile, each tile's samples painted into it before
// the next tile is read: the samples held at once are a tile's, and a
// reader told to stop fails between tiles. The tiles are those OpenJPEG's
// own decode of the whole image decodes: it stops once it has decoded as
// many as the grid has, or (without a word) where the code stream ended
// without its end marker right after a tile.
bool ReadTiles(FileReader& file, Jp2Codec::Container container, const Jp2Layout& layout, int maxWidth,
               int maxHeight, TDibImg& pic) {
    Decoder decoder;
    if (!decoder.Open(file, container, layout.Level(), layout.Threads())) return false;
    const Jp2Painter painter(*decoder.Image(), layout.Level(), maxWidth, maxHeight);
    if (!painter.CreatePicture(pic)) return false;
    // The tiles' copies, OpenJPEG's to fill: not cleared first, a pass over
    // as many bytes as the tile has samples.
    std::unique_ptr<std::uint8_t[]> copy;
    std::size_t copyBytes = 0;
    std::uint64_t decoded = 0;
    for (;;) {
        if (ReadStopAsked()) return false;
        OPJ_UINT32 tile = 0, bytes = 0, components = 0;
        OPJ_INT32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        OPJ_BOOL more = OPJ_FALSE;
        const int errors = decoder.Errors();
        if (!opj_read_tile_header(decoder.Codec(), decoder.Stream(), &tile, &bytes, &x0, &y0, &x1, &y1,
                                  &components, &more)) {
            if (decoded > 0 && decoder.Errors() == errors) break;
            return false;
        }
        if (!more) break;
        if (ReadStopAsked()) return false;
        // A copy of no bytes would leave the tile's data with OpenJPEG.
        if (copyBytes < std::max<std::size_t>(bytes, 1)) {
            copyBytes = std::max<std::size_t>(bytes, 1);
            copy.reset();
            copy.reset(new (std::nothrow) std::uint8_t[copyBytes]);
            if (!copy) return false;
        }
        if (!opj_decode_tile_data(decoder.Codec(), tile, copy.get(), bytes, decoder.Stream())) return false;
        if (!painter.PaintTile({x0, y0, x1, y1}, copy.get(), bytes, pic)) return false;
        if (++decoded == layout.TileCount()) break;
    }
    return decoded > 0 && opj_end_decompress(decoder.Codec(), decoder.Stream()) && !ReadStopAsked();
}

// ---- Writing

ImagePtr BuildImage(const TDibImg& pic, int x, int y, int w, int h) {
    opj_image_cmptparm_t parameters[3];
    std::memset(parameters, 0, sizeof parameters);
    for (opj_image_cmptparm_t& p : parameters) {
        p.dx = p.dy = 1;
        p.w = OPJ_UINT32(w);
        p.h = OPJ_UINT32(h);
        p.prec = 8;
        p.sgnd = 0;
    }
    ImagePtr image(opj_image_create(3, parameters, OPJ_CLRSPC_SRGB));
    if (!image) return image;
    image->x0 = image->y0 = 0;
    image->x1 = OPJ_UINT32(w);
    image->y1 = OPJ_UINT32(h);
    for (int i = 0; i < h; ++i) {
        const std::uint8_t* in = pic.PixelAt(x, y + i);
        const std::size_t rowStart = std::size_t(i) * std::size_t(w);
        for (int column = 0; column < w; ++column) {
            image->comps[0].data[rowStart + column] = in[3 * column + 2];
            image->comps[1].data[rowStart + column] = in[3 * column + 1];
            image->comps[2].data[rowStart + column] = in[3 * column];
        }
    }
    return image;
}

void SetRate(opj_cparameters_t& parameters, int w, int h, bool lossless, int quality) {
    parameters.tcp_numlayers = 1;
    parameters.cp_disto_alloc = 1;
    parameters.irreversible = 0;
    // The rate is the share of the uncompressed size that the stream may take.
    parameters.tcp_rates[0] = (lossless || quality > 99) ? 0.0f : 100.0f / float(std::clamp(quality, 1, 99));
    // A small picture cannot carry the default six resolution levels.
    int levels = parameters.numresolution;
    while (levels > 1 && (1 << (levels - 1)) > std::min(w, h))
        --levels;
    parameters.numresolution = levels;
}

} // namespace

Jp2Codec::Container Jp2Codec::Sniff(const std::uint8_t* head, std::size_t size) {
    if (size >= sizeof kJp2Signature && std::memcmp(head, kJp2Signature, sizeof kJp2Signature) == 0)
        return Container::kJp2;
    if (size >= sizeof kCodeStreamStart && std::memcmp(head, kCodeStreamStart, sizeof kCodeStreamStart) == 0)
        return Container::kCodeStream;
    return Container::kUnknown;
}

bool Jp2Codec::Read(const std::string& path, int maxWidth, int maxHeight, TDibImg& pic) {
    FileReader file;
    if (!file.Open(path)) return false;
    std::uint8_t head[sizeof kJp2Signature] = {};
    const std::size_t headBytes = std::size_t(std::min<std::int64_t>(file.Size(), sizeof head));
    if (!file.Read(head, headBytes) || !file.SeekTo(0)) return false;
    const Container container = Sniff(head, headBytes);
    if (container == Container::kUnknown) return false;

    // What the decode would hold and do is judged from the code stream's
    // headers first, by the readers' rule, for the threads the reading
    // thread's runs are given.
    Jp2Layout layout;
    if (!layout.Read(file, container == Container::kCodeStream, ReadCost(file.Size()), kMaxDecoderBytes,
                     maxWidth, maxHeight, TWorkerPool::Current().ThreadCount()))
        return false;
    if (layout.NeedsCheck() && !CheckPackets(file, container, layout)) return false;
    return layout.WholeDecode() ? ReadWhole(file, container, layout, maxWidth, maxHeight, pic)
                                : ReadTiles(file, container, layout, maxWidth, maxHeight, pic);
}

bool Jp2Codec::Write(const TDibImg& pic, const std::string& path, int x, int y, int w, int h,
                     Container container, bool lossless, int quality) {
    if (!pic.HasPixels() || x < 0 || y < 0 || w < 1 || h < 1 || x > pic.width - w || y > pic.height - h)
        return false;
    if (container == Container::kUnknown) return false;
    ImagePtr image = BuildImage(pic, x, y, w, h);
    if (!image) return false;
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    SetRate(parameters, w, h, lossless, quality);

    CodecPtr codec(opj_create_compress(container == Container::kJp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec) return false;
    SilenceCodec(codec.get());
    if (!opj_setup_encoder(codec.get(), &parameters, image.get())) return false;

    ReplaceFile out(path);
    std::FILE* f = out.Open();
    if (!f) return false;
    StreamPtr stream = MakeStream(f, false, 0);
    if (!stream) return false;
    if (!opj_start_compress(codec.get(), image.get(), stream.get()) ||
        !opj_encode(codec.get(), stream.get()) || !opj_end_compress(codec.get(), stream.get()))
        return false;
    stream.reset();
    return out.Commit();
}

} // namespace BrvImgUt
