#include "imagelib/Jp2Codec.h"

#include "imagelib/FileReader.h"
#include "imagelib/Jp2Layout.h"
#include "imagelib/ReadCost.h"
#include "imagelib/ReduceRule.h"
#include "imagelib/ReplaceFile.h"
#include "platform/CheckedMath.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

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

StreamPtr MakeStream(std::FILE* file, bool input, std::int64_t length) {
    StreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, input ? OPJ_TRUE : OPJ_FALSE));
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

// Width or height of a component on the reference grid: ceil(end / step) -
// ceil(start / step).
std::int64_t Span(OPJ_UINT32 start, OPJ_UINT32 end, OPJ_UINT32 step) {
    if (step < 1 || end <= start) return 0;
    return (std::int64_t(end) + step - 1) / step - (std::int64_t(start) + step - 1) / step;
}

// Every component within the largest picture side, the first one within the
// picture limit as a picture, and 4 bytes a sample of all of them (what the
// decoder holds of them) within that limit too. The sizes come from the reference grid, which the header
// always gives, and from the components once they are decoded.
bool SizesFit(const opj_image_t* image, bool decoded) {
    if (image->numcomps < 1) return false;
    std::int64_t samples = 0;
    for (OPJ_UINT32 i = 0; i < image->numcomps; ++i) {
        const opj_image_comp_t& comp = image->comps[i];
        const std::int64_t w = decoded ? comp.w : Span(image->x0, image->x1, comp.dx);
        const std::int64_t h = decoded ? comp.h : Span(image->y0, image->y1, comp.dy);
        if (w < 1 || h < 1 || w > TDibImg::kMaxDimension || h > TDibImg::kMaxDimension) return false;
        samples += w * h;
        if (samples * 4 > TDibImg::kMaxBytes) return false;
        if (i == 0 && !SizeFits(w, h, 3, TDibImg::kMaxBytes)) return false;
    }
    return true;
}

// What a decode makes: the whole picture, or for a check every packet read
// but few samples made, those around the top-left corner of a picture in
// one tile, or the coarsest resolutions of one in several tiles.
struct DecodeScope {
    bool corner = false;
    int dropLevels = 0;
};

// OpenJPEG's decode of the file, in its strict mode: a code stream that
// ends early fails rather than giving what was there, as damage does in
// every reader.
ImagePtr DecodeFile(FileReader& file, Jp2Codec::Container container, DecodeScope scope) {
    if (!file.SeekTo(0)) return nullptr;
    CodecPtr codec(
        opj_create_decompress(container == Jp2Codec::Container::kJp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec) return nullptr;
    SilenceCodec(codec.get());
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    parameters.cp_reduce = OPJ_UINT32(scope.dropLevels);
    if (!opj_setup_decoder(codec.get(), &parameters) || !opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE))
        return nullptr;
    StreamPtr stream = MakeStream(file.Handle(), true, file.Size());
    if (!stream) return nullptr;

    opj_image_t* rawImage = nullptr;
    const bool headerRead = opj_read_header(stream.get(), codec.get(), &rawImage);
    ImagePtr image(rawImage);
    if (!headerRead || !image || !SizesFit(image.get(), false)) return nullptr;
    // The area is given in signed positions; a picture that starts beyond
    // them is checked whole.
    const bool corner =
        scope.corner && image->x0 < OPJ_UINT32(INT32_MAX) && image->y0 < OPJ_UINT32(INT32_MAX);
    if (corner && !opj_set_decode_area(codec.get(), image.get(), OPJ_INT32(image->x0), OPJ_INT32(image->y0),
                                       OPJ_INT32(image->x0 + 1), OPJ_INT32(image->y0 + 1)))
        return nullptr;
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return nullptr;
    // The decoder may settle the sizes only now.
    if (!SizesFit(image.get(), true)) return nullptr;
    return image;
}

// A decode that reads every packet but makes few samples (Jp2Layout): so
// that damage in a packet shows before a large picture's memory is asked
// for, as OpenJPEG asks for a tile's samples before it reads the tile's
// first packet.
bool CheckPackets(FileReader& file, Jp2Codec::Container container, const Jp2Layout& layout) {
    DecodeScope scope;
    scope.corner = layout.OneTile();
    scope.dropLevels = scope.corner ? 0 : layout.CommonLevels();
    return DecodeFile(file, container, scope) != nullptr;
}

// One component's samples brought to 8 bits at the positions of component
// 0's samples: a component sampled more coarsely gives the sample whose cell
// on the reference grid holds the position.
class ComponentReader {
  public:
    ComponentReader(const opj_image_comp_t& comp, const opj_image_comp_t& first)
        : comp_(comp), first_(first) {
        const int precision = std::clamp(int(comp.prec), 1, 31);
        maxValue_ = (std::int64_t(1) << precision) - 1;
        offset_ = comp.sgnd ? std::int64_t(1) << (precision - 1) : 0;
    }
    bool Valid() const {
        return comp_.data && comp_.w >= 1 && comp_.h >= 1 && comp_.dx >= 1 && comp_.dy >= 1;
    }

    std::uint8_t At(std::uint32_t x, std::uint32_t y) const {
        const std::uint64_t cx = Index(x, first_.x0, first_.dx, comp_.x0, comp_.dx, comp_.w);
        const std::uint64_t cy = Index(y, first_.y0, first_.dy, comp_.y0, comp_.dy, comp_.h);
        const std::int64_t v =
            std::clamp<std::int64_t>(std::int64_t(comp_.data[cy * comp_.w + cx]) + offset_, 0, maxValue_);
        return std::uint8_t((v * 255 + maxValue_ / 2) / maxValue_);
    }

  private:
    static std::uint64_t Index(std::uint32_t i, std::uint32_t firstStart, std::uint32_t firstStep,
                               std::uint32_t start, std::uint32_t step, std::uint32_t count) {
        const std::uint64_t grid = (std::uint64_t(firstStart) + i) * std::max<std::uint32_t>(firstStep, 1);
        const std::uint64_t index = grid / step;
        return std::min<std::uint64_t>(index > start ? index - start : 0, count - 1);
    }

    const opj_image_comp_t& comp_;
    const opj_image_comp_t& first_;
    std::int64_t maxValue_ = 255;
    std::int64_t offset_ = 0;
};

bool CopyPixels(const opj_image_t* image, const ReduceRule& rule, TDibImg& pic) {
    const opj_image_comp_t& first = image->comps[0];
    const bool color = image->numcomps >= 3;
    const ComponentReader red(first, first);
    const ComponentReader green(image->comps[color ? 1 : 0], first);
    const ComponentReader blue(image->comps[color ? 2 : 0], first);
    if (!red.Valid() || !green.Valid() || !blue.Valid()) return false;
    const std::vector<int> rowSources = rule.RowSources();
    const std::vector<int> columnSources = rule.ColumnSources();
    for (int row = 0; row < pic.height; ++row) {
        const int fromRow = rowSources[std::size_t(row)];
        if (fromRow < 0) continue;
        std::uint8_t* out = pic.PixelAt(0, row);
        for (int column = 0; column < pic.width; ++column) {
            const int fromColumn = columnSources[std::size_t(column)];
            if (fromColumn < 0) continue;
            out[3 * column] = blue.At(std::uint32_t(fromColumn), std::uint32_t(fromRow));
            out[3 * column + 1] = green.At(std::uint32_t(fromColumn), std::uint32_t(fromRow));
            out[3 * column + 2] = red.At(std::uint32_t(fromColumn), std::uint32_t(fromRow));
        }
    }
    return true;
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
    // headers first, by the readers' rule.
    Jp2Layout layout;
    if (!layout.Read(file, container == Container::kCodeStream, ReadCost(file.Size()), kMaxDecoderBytes,
                     maxWidth, maxHeight))
        return false;
    if (layout.NeedsCheck() && !CheckPackets(file, container, layout)) return false;
    const ImagePtr image = DecodeFile(file, container, DecodeScope{});
    if (!image) return false;

    const opj_image_comp_t& first = image->comps[0];
    const ReduceRule rule = ReduceRule::Plan(int(first.w), int(first.h), maxWidth, maxHeight);
    if (!rule.CreatePicture(pic)) return false;
    return CopyPixels(image.get(), rule, pic);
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
