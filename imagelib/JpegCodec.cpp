#include "imagelib/JpegCodec.h"

#include "imagelib/FileReader.h"
#include "imagelib/ReadCost.h"
#include "imagelib/ReadStop.h"
#include "imagelib/ReplaceFile.h"
#include "platform/CheckedMath.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace BrvImgUt {

namespace {

constexpr int kApp1 = JPEG_APP0 + 1;
constexpr int kApp2 = JPEG_APP0 + 2;
constexpr int kApp13 = JPEG_APP0 + 13;
constexpr unsigned kSaveMarkerLimit = 0xFFFF;
constexpr int kMaxIccChunks = 255;

const char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/"; // followed by its zero byte

// libjpeg's error manager with the place to jump back to.
struct JpegErrorMgr {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Replaces the error exit: libjpeg must not end the process; the reader or
// writer that set the jump buffer releases its object and fails.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<JpegErrorMgr*>(cinfo->err)->jump, 1);
}

// The user sees no message of libjpeg's.
void SilentMessage(j_common_ptr) {}

// A file that ends before its picture data does is damaged, even though
// libjpeg would only warn and fill the rest with grey; so is arithmetic-coded
// data that makes no sense, after which libjpeg decodes nothing more of the
// scan (a file cut and closed with an end-of-image marker often shows so).
// Bytes between segments, which cameras write, stay harmless.
bool WarningIsDamage(int msgCode) {
    return msgCode == JWRN_JPEG_EOF || msgCode == JWRN_HIT_MARKER || msgCode == JWRN_ARITH_BAD_CODE;
}

void WarningsThatFail(j_common_ptr cinfo, int msgLevel) {
    if (msgLevel < 0 && WarningIsDamage(cinfo->err->msg_code)) JpegErrorExit(cinfo);
    if (msgLevel < 0) cinfo->err->num_warnings++;
}

// libjpeg's progress monitor, with what the read has cost so far.
struct JpegProgress {
    jpeg_progress_mgr pub{};
    std::int64_t allowance = std::numeric_limits<std::int64_t>::max(); // the steps the file justifies
    JpegCodec::Costs costs;
    int scansCounted = 0; // the scans whose blocks are in costs.steps
};

// The blocks a scan decodes: every block of its components, an MCU of a scan
// of one component being one block.
std::int64_t ScanBlocks(const jpeg_decompress_struct& cinfo) {
    return std::int64_t(cinfo.MCUs_per_row) * cinfo.MCU_rows_in_scan * cinfo.blocks_in_MCU;
}

// libjpeg calls it before each row of blocks it takes in from a scan (a file
// of several scans is taken in whole when decompression starts) and before
// each row it puts out. A read no longer wanted leaves by the error exit, and
// so does one whose scans come to more work than the file justifies: a scan
// may take a few bytes (end-of-band runs) and still pass over every block of
// the picture, and nothing bounds how many scans a file has. A scan is
// counted whole as it starts, so the work that would go beyond the allowance
// is never done.
void WatchProgress(j_common_ptr common) {
    if (ReadStopAsked()) JpegErrorExit(common);
    const jpeg_decompress_struct& cinfo = *reinterpret_cast<j_decompress_ptr>(common);
    JpegProgress& progress = *reinterpret_cast<JpegProgress*>(common->progress);
    if (cinfo.input_scan_number == progress.scansCounted) return;
    progress.scansCounted = cinfo.input_scan_number;
    progress.costs.steps += ScanBlocks(cinfo);
    if (progress.costs.steps > progress.allowance) {
        progress.costs.refused = ReadCost::Reason::kWork;
        JpegErrorExit(common);
    }
}

void InstallErrorManager(JpegErrorMgr& err) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegErrorExit;
    err.pub.output_message = SilentMessage;
    err.pub.emit_message = WarningsThatFail;
}

// A decompressor wired to this reader's error manager and progress monitor,
// for a file of fileBytes (-1: not known). The caller sets the jump point
// (setjmp on err.jump) in its own frame before Begin, and destroys the
// decompressor on every way out.
struct JpegReadState {
    jpeg_decompress_struct cinfo;
    JpegErrorMgr err;
    JpegProgress progress;

    explicit JpegReadState(long long fileBytes) {
        cinfo.err = &err.pub;
        InstallErrorManager(err);
        progress.pub.progress_monitor = WatchProgress;
        progress.allowance = ReadCost(fileBytes).Allowance();
    }
    JpegReadState(const JpegReadState&) = delete;
    JpegReadState& operator=(const JpegReadState&) = delete;

    // Creates the decompressor (which keeps the error manager) on file.
    void Begin(std::FILE* file) {
        jpeg_create_decompress(&cinfo);
        cinfo.progress = &progress.pub;
        jpeg_stdio_src(&cinfo, file);
    }
};

bool SameLetters(const std::uint8_t* data, const char* text, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        unsigned char a = data[i], b = static_cast<unsigned char>(text[i]);
        if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// Metadata that cannot be allocated is left out; the load goes on.
void AssignBlock(std::vector<std::uint8_t>& block, const std::uint8_t* data, std::size_t length) {
    try {
        block.assign(data, data + length);
    } catch (const std::bad_alloc&) {
        block.clear();
    }
}

struct IccChunk {
    const std::uint8_t* data;
    unsigned length;
    int sequence;
};

// The chunks must number 1 to count, each once, all naming the same count;
// anything else would give a profile with pieces missing or doubled.
void AssembleIcc(const std::vector<IccChunk>& chunks, int count, TDibImg& pic) {
    if (chunks.empty() || count < 1 || int(chunks.size()) != count || !pic.icc.empty()) return;
    std::vector<const IccChunk*> bySequence(std::size_t(count) + 1, nullptr);
    std::size_t total = 0;
    for (const IccChunk& chunk : chunks) {
        if (bySequence[std::size_t(chunk.sequence)]) return;
        bySequence[std::size_t(chunk.sequence)] = &chunk;
        total += chunk.length;
    }
    try {
        pic.icc.reserve(total);
        for (int s = 1; s <= count; ++s) {
            const IccChunk* chunk = bySequence[std::size_t(s)];
            pic.icc.insert(pic.icc.end(), chunk->data, chunk->data + chunk->length);
        }
    } catch (const std::bad_alloc&) {
        pic.icc.clear();
    }
}

// ---- libjpeg frames: plain data only from here to the writer's end ----

// Marks the markers to keep; they must be asked for before the header is read.
void AskForMarkers(jpeg_decompress_struct& cinfo, const JpegCodec::ReadOptions& options) {
    if (options.previewMode) return;
    jpeg_save_markers(&cinfo, kApp2, kSaveMarkerLimit);
    if (options.keepComment) jpeg_save_markers(&cinfo, JPEG_COM, kSaveMarkerLimit);
    if (options.keepXmp || options.keepExif) jpeg_save_markers(&cinfo, kApp1, kSaveMarkerLimit);
    if (options.keepIptc) jpeg_save_markers(&cinfo, kApp13, kSaveMarkerLimit);
}

// Runs between libjpeg calls, so its C++ objects never meet a long jump.
void CopySavedMarkers(const jpeg_decompress_struct& cinfo, const JpegCodec::ReadOptions& options,
                      TDibImg& pic) {
    std::vector<JpegCodec::Marker> markers;
    try {
        for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
            markers.push_back({int(m->marker), m->data, m->data_length});
    } catch (const std::bad_alloc&) {
        return;
    }
    JpegCodec::ReadMetadata(markers, options, pic);
}

int DpiFromDensity(int unit, int density) {
    if (unit == 2) return TruncToInt(float(density) * 2.54f + 0.5f); // dots per centimetre
    return density;
}

bool SizeAllowed(long long width, long long height) {
    return width <= TDibImg::kMaxDimension && height <= TDibImg::kMaxDimension &&
           SizeFits(width, height, 3, TDibImg::kMaxBytes);
}

// A progressive file codes each component's DC coefficients before any of
// its AC coefficients, so its first scan is a DC scan. One that starts with
// an AC scan is broken, and could pass over a whole claimed picture with a
// few end-of-band runs before its data ran short.
bool FirstScanIsDc(const jpeg_decompress_struct& cinfo) {
    return !cinfo.progressive_mode || cinfo.Ss == 0;
}

// The fewest bits a block of the first scan takes in a file that decodes to
// its end. Huffman codes are at least a bit long: a sequential scan codes
// every block's DC difference and at least one AC symbol (an end of block),
// a progressive DC scan one symbol or one refinement bit a block.
// Arithmetic coding can spend far less than a bit on a block, so it gives no
// bound.
int FewestBitsPerBlock(const jpeg_decompress_struct& cinfo) {
    if (cinfo.arith_code) return 0;
    return cinfo.progressive_mode ? 1 : 2;
}

// Whether the bytes after the first scan's header can hold that scan. A
// header may claim a picture of a gigabyte in a file of a few kilobytes;
// such a file runs out of data whatever it holds, and is refused before
// the picture is allocated. No file that decodes is refused: its scan's
// bits are all in the file.
bool FirstScanFits(const jpeg_decompress_struct& cinfo, long long bytesLeft) {
    long long blocks = 0;
    for (int i = 0; i < cinfo.comps_in_scan; ++i)
        blocks += static_cast<long long>(cinfo.cur_comp_info[i]->width_in_blocks) *
                  cinfo.cur_comp_info[i]->height_in_blocks;
    return bytesLeft * 8 >= blocks * FewestBitsPerBlock(cinfo);
}

// The file's position that libjpeg has read up to (its source buffers what
// lies beyond the FILE's own position).
long long DecoderPosition(const jpeg_decompress_struct& cinfo, std::FILE* file) {
    const long long position = std::ftell(file);
    return position < 0 ? -1 : position - static_cast<long long>(cinfo.src->bytes_in_buffer);
}

// The bytes of the file that libjpeg has not taken yet; as many as could be
// when the file's length is unknown.
long long BytesLeft(const jpeg_decompress_struct& cinfo, std::FILE* file, long long fileSize) {
    const long long position = DecoderPosition(cinfo, file);
    if (fileSize < 0 || position < 0) return std::numeric_limits<long long>::max() / 8;
    return fileSize - position;
}

// Whether an end-of-image marker (0xFF 0xD9) follows in the file. A read
// fails wherever the data ends before that marker, so a file without one
// (a file cut short) cannot be read; it is refused before its picture is
// made. That matters most for arithmetic coding, where the data of a cut
// file gives no bound: once a scan's data meets a marker the decoder goes
// on with zeros to the end of the claimed picture. Searched from the end,
// where the marker stands in a whole file; the FILE's position is kept, so
// libjpeg reads on as before.
bool EndMarkerFollows(std::FILE* file, long long from, long long fileSize) {
    const long long position = std::ftell(file);
    if (fileSize < 0 || from < 0 || position < 0) return true; // nothing to tell it by
    unsigned char chunk[4096];
    bool found = false;
    unsigned char next = 0; // the byte after the chunk, 0 at the end
    for (long long end = fileSize; end > from && !found;) {
        const long long start = std::max(from, end - static_cast<long long>(sizeof chunk));
        const std::size_t n = static_cast<std::size_t>(end - start);
        if (std::fseek(file, static_cast<long>(start), SEEK_SET) != 0 || std::fread(chunk, 1, n, file) != n)
            break;
        for (std::size_t i = n; i-- > 0 && !found;) {
            found = chunk[i] == 0xFF && (i + 1 < n ? chunk[i + 1] : next) == 0xD9;
        }
        next = chunk[0];
        end = start;
    }
    std::fseek(file, static_cast<long>(position), SEEK_SET);
    return found;
}

// What libjpeg asks for at the start of a read of several scans, before it
// has seen any of their data: a block of 64 coefficients of two bytes each
// for every block of every component, rounded up to whole MCUs.
long long CoefficientBytes(const jpeg_decompress_struct& cinfo) {
    const auto roundUp = [](long long n, long long m) { return (n + m - 1) / m * m; };
    long long total = 0;
    for (int ci = 0; ci < cinfo.num_components; ++ci) {
        const jpeg_component_info& comp = cinfo.comp_info[ci];
        total += roundUp(comp.width_in_blocks, comp.h_samp_factor) *
                 roundUp(comp.height_in_blocks, comp.v_samp_factor) * static_cast<long long>(sizeof(JBLOCK));
    }
    return total;
}

long long PictureBytes(const jpeg_decompress_struct& cinfo) {
    const long long rowBytes = (3LL * cinfo.output_width + 3) & ~3LL;
    return rowBytes * cinfo.output_height;
}

// The output pass transforms every block of every component once.
long long OutputBlocks(const jpeg_decompress_struct& cinfo) {
    long long total = 0;
    for (int ci = 0; ci < cinfo.num_components; ++ci)
        total += static_cast<long long>(cinfo.comp_info[ci].width_in_blocks) *
                 cinfo.comp_info[ci].height_in_blocks;
    return total;
}

// Decodes the file from its start at an eighth of its size, one row at a
// time, and tells whether it decodes to its end without damage. Arithmetic
// coding gives no bound on the picture from the file's size (a flat picture
// of a gigabyte may take a few hundred bytes), so a small single-scan file
// claiming a large picture is decoded like this first, in a few kilobytes,
// and its picture is made only when the data holds. The FILE's position is
// kept for the reader that asked.
bool DecodesWhole(std::FILE* file, long long fileSize) {
    JpegReadState state(fileSize);
    jpeg_decompress_struct& cinfo = state.cinfo;
    if (setjmp(state.err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    state.Begin(file);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;
    cinfo.scale_denom = 8;
    cinfo.out_color_space = JCS_EXT_BGR;
    cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&cinfo);
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * JDIMENSION(cinfo.output_components), 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        if (ReadStopAsked()) JpegErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
        jpeg_read_scanlines(&cinfo, row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

bool DecodesWholeFromStart(std::FILE* file, long long fileSize) {
    const long position = std::ftell(file);
    if (position < 0 || std::fseek(file, 0, SEEK_SET) != 0) return false;
    const bool whole = DecodesWhole(file, fileSize);
    return std::fseek(file, position, SEEK_SET) == 0 && whole;
}

// The memory a read holds at once: its picture, and beside it libjpeg's
// coefficients for a file of several scans, which is read whole into them
// when decompression starts.
long long HeldBytes(const jpeg_decompress_struct& cinfo, bool multiScan) {
    return PictureBytes(cinfo) + (multiScan ? CoefficientBytes(cinfo) : 0);
}

// A file of several scans whose picture would not fit beside its
// coefficients in what the file justifies is decoded at the largest of half,
// a quarter and an eighth of the size asked for at which it fits, as a
// preview is: such a file is a photograph compressed as far as JPEG goes (a few
// hundredths of a bit a pixel), or a flat picture. The size of the picture in
// the file is still told (origWidth, origHeight).
void ScaleToFit(jpeg_decompress_struct& cinfo, const ReadCost& cost) {
    while (cinfo.scale_num > 1 && cost.Outsized(HeldBytes(cinfo, true))) {
        cinfo.scale_num /= 2;
        jpeg_calc_output_dimensions(&cinfo);
    }
}

// Judges what the read is about to hold and the work of its output pass
// (ReadCost), before the file's data has shown whether it holds them; the
// scans' work is counted as they come (WatchProgress).
//
// Every Huffman-coded file that decodes holds its coefficients: each block
// of each component takes at least a bit of the file and 128 bytes of
// coefficients. Arithmetic coding can take far less than a bit a block, but
// only for a nearly flat picture (a photograph takes a bit or more a pixel).
// A single-scan one is decoded first to see whether its data holds its
// picture; one of several scans whose coefficients alone are more than it
// justifies, tens of megapixels in a few kilobytes, is refused, as a damaged
// file claiming them would be.
bool ClaimHolds(jpeg_decompress_struct& cinfo, bool multiScan, std::FILE* file, long long fileSize,
                JpegCodec::Costs& costs) {
    const ReadCost cost(fileSize);
    if (multiScan) ScaleToFit(cinfo, cost);
    costs.bytes = HeldBytes(cinfo, multiScan);
    costs.steps = OutputBlocks(cinfo);
    costs.refused = cost.Judge(costs.bytes, costs.steps);
    if (costs.refused == ReadCost::Reason::kMemory && !multiScan && cinfo.arith_code &&
        DecodesWholeFromStart(file, fileSize))
        costs.refused = ReadCost::Reason::kNone;
    return costs.refused == ReadCost::Reason::kNone;
}

bool CreatePicture(const jpeg_decompress_struct& cinfo, TDibImg& pic) {
    const int dpiX = DpiFromDensity(cinfo.density_unit, cinfo.X_density);
    const int dpiY = DpiFromDensity(cinfo.density_unit, cinfo.Y_density);
    if (!SizeAllowed(cinfo.output_width, cinfo.output_height) ||
        !pic.Create(int(cinfo.output_width), int(cinfo.output_height), dpiX, dpiY))
        return false;
    pic.origWidth = int(cinfo.image_width);
    pic.origHeight = int(cinfo.image_height);
    return true;
}

bool DecodeJpeg(std::FILE* file, long long fileSize, const JpegCodec::ReadOptions& options, TDibImg& pic,
                JpegCodec::Costs& costs) {
    JpegReadState state(fileSize);
    jpeg_decompress_struct& cinfo = state.cinfo;
    JpegCodec::Costs& counted = state.progress.costs;
    if (setjmp(state.err.jump)) {
        costs = counted;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    state.Begin(file);
    AskForMarkers(cinfo, options);
    jpeg_read_header(&cinfo, TRUE);
    if (!options.previewMode) CopySavedMarkers(cinfo, options, pic);
    if (options.headerOnly) {
        jpeg_destroy_decompress(&cinfo);
        return true;
    }
    if (!SizeAllowed(cinfo.image_width, cinfo.image_height) || !FirstScanIsDc(cinfo) ||
        !FirstScanFits(cinfo, BytesLeft(cinfo, file, fileSize)) ||
        !EndMarkerFollows(file, DecoderPosition(cinfo, file), fileSize)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.scale_num = unsigned(JpegCodec::ScaleNumerator(int(cinfo.image_width), int(cinfo.image_height),
                                                         options.maxWidth, options.maxHeight));
    cinfo.scale_denom = 8;
    // libjpeg-turbo hands the rows over in the picture's own blue-green-red order.
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_calc_output_dimensions(&cinfo);

    if (!SizeAllowed(cinfo.output_width, cinfo.output_height) ||
        !ClaimHolds(cinfo, jpeg_has_multiple_scans(&cinfo), file, fileSize, counted)) {
        costs = counted;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // The picture is made once decompression has started: a file of several
    // scans is decoded whole by then, and a colour conversion libjpeg lacks
    // has shown.
    jpeg_start_decompress(&cinfo);
    if (!CreatePicture(cinfo, pic)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        if (ReadStopAsked()) JpegErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
        JSAMPROW row = pic.MemRow(pic.height - 1 - int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    costs = counted;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

void WriteExifMarker(jpeg_compress_struct& cinfo, const std::uint8_t* exif, unsigned exifLen) {
    jpeg_write_m_header(&cinfo, kApp1, exifLen + JpegCodec::kExifSignatureSize);
    for (const char c : {'E', 'x', 'i', 'f', '\0', '\0'})
        jpeg_write_m_byte(&cinfo, c);
    for (unsigned i = 0; i < exifLen; ++i)
        jpeg_write_m_byte(&cinfo, exif[i]);
}

void WriteIccMarkers(jpeg_compress_struct& cinfo, const std::uint8_t* icc, std::size_t iccLen) {
    const int chunks = int((iccLen + JpegCodec::kIccChunkBytes - 1) / JpegCodec::kIccChunkBytes);
    std::size_t offset = 0;
    for (int k = 1; k <= chunks; ++k) {
        const std::size_t remaining = iccLen - offset;
        const unsigned piece =
            unsigned(remaining < JpegCodec::kIccChunkBytes ? remaining : JpegCodec::kIccChunkBytes);
        jpeg_write_m_header(&cinfo, kApp2, piece + JpegCodec::kIccHeaderSize);
        for (const char* p = "ICC_PROFILE"; *p; ++p)
            jpeg_write_m_byte(&cinfo, *p);
        jpeg_write_m_byte(&cinfo, 0);
        jpeg_write_m_byte(&cinfo, k);
        jpeg_write_m_byte(&cinfo, chunks);
        for (unsigned i = 0; i < piece; ++i)
            jpeg_write_m_byte(&cinfo, icc[offset + i]);
        offset += piece;
    }
}

struct EncodeJob {
    const TDibImg* pic;
    const JpegCodec::WriteOptions* options;
    const std::uint8_t* exif; // null: none to embed
    unsigned exifLen;
    const std::uint8_t* icc; // null: none to embed
    std::size_t iccLen;
};

bool EncodeJpeg(std::FILE* file, const EncodeJob& job) {
    jpeg_compress_struct cinfo;
    JpegErrorMgr err;
    cinfo.err = &err.pub;
    InstallErrorManager(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    const JpegCodec::WriteOptions& options = *job.options;
    cinfo.image_width = JDIMENSION(options.w);
    cinfo.image_height = JDIMENSION(options.h);
    cinfo.input_components = 3;
    // The picture's rows go in as they are, blue-green-red.
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    cinfo.density_unit = 1;
    cinfo.X_density = UINT16(job.pic->dpiX);
    cinfo.Y_density = UINT16(job.pic->dpiY);
    jpeg_start_compress(&cinfo, TRUE);
    if (job.exif) WriteExifMarker(cinfo, job.exif, job.exifLen);
    if (job.icc) WriteIccMarkers(cinfo, job.icc, job.iccLen);
    for (int i = 0; i < options.h; ++i) {
        // libjpeg only reads the rows it is given.
        JSAMPROW row = const_cast<std::uint8_t*>(job.pic->PixelAt(options.x, options.y + i));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// ---- end of the libjpeg frames ----

} // namespace

int JpegCodec::ScaleNumerator(int width, int height, int maxWidth, int maxHeight) {
    if (maxWidth <= 0 || maxHeight <= 0 || width <= 0 || height <= 0) return 8;
    const bool byWidth = float(width) / float(height) >= float(maxWidth) / float(maxHeight);
    const int side = byWidth ? width : height;
    const int limit = byWidth ? maxWidth : maxHeight;
    if (side / 2 < limit) return 8;
    if (side / 4 < limit) return 4;
    if (side / 8 < limit) return 2;
    return 1;
}

void JpegCodec::ReadMetadata(const std::vector<Marker>& markers, const ReadOptions& options, TDibImg& pic) {
    std::vector<IccChunk> iccChunks;
    bool iccValid = false;
    int iccCount = 0;
    bool iccSeen = false;
    for (const Marker& marker : markers) {
        if (!marker.data) continue;
        const unsigned n = marker.length < unsigned(kMaxPayload) ? marker.length : unsigned(kMaxPayload);
        const std::uint8_t* data = marker.data;
        if (marker.code == kApp1 || marker.code == kApp2) {
            if (options.keepExif && n >= 4 && SameLetters(data, "exif", 4)) {
                if (pic.exif.empty() && n > unsigned(kExifSignatureSize))
                    AssignBlock(pic.exif, data + kExifSignatureSize, n - kExifSignatureSize);
            } else if (marker.code == kApp2 && n > unsigned(kIccHeaderSize) &&
                       SameLetters(data, "icc_profile", 11)) {
                const int sequence = data[kIccSequenceAt];
                const int count = data[kIccCountAt];
                if (!iccSeen) {
                    iccSeen = true;
                    iccValid = true;
                    iccCount = count;
                }
                if (count != iccCount || sequence == 0 || sequence > iccCount) {
                    iccValid = false;
                } else {
                    try {
                        iccChunks.push_back({data + kIccHeaderSize, n - kIccHeaderSize, sequence});
                    } catch (const std::bad_alloc&) {
                        iccValid = false;
                    }
                }
            } else if (options.keepXmp && n > unsigned(kXmpSignatureSize) &&
                       SameLetters(data, kXmpSignature, kXmpSignatureSize)) {
                if (pic.xmp.empty()) AssignBlock(pic.xmp, data + kXmpSignatureSize, n - kXmpSignatureSize);
            }
        } else if (marker.code == kApp13) {
            if (options.keepIptc && pic.iptc.empty() && n > unsigned(kPhotoshopSignatureSize) &&
                SameLetters(data, "photoshop ", 10))
                AssignBlock(pic.iptc, data + kPhotoshopSignatureSize, n - kPhotoshopSignatureSize);
        } else if (marker.code == JPEG_COM) {
            if (options.keepComment && pic.comment.empty() && n > 0) AssignBlock(pic.comment, data, n);
        }
    }
    if (iccValid) AssembleIcc(iccChunks, iccCount, pic);
}

bool JpegCodec::Read(const std::string& path, const ReadOptions& options, TDibImg& pic, Costs* costs) {
    if (costs) *costs = {};
    FileReader file;
    if (!file.Open(path)) return false;
    Costs counted;
    const bool ok = DecodeJpeg(file.Handle(), file.Size(), options, pic, counted);
    if (costs) *costs = counted;
    return ok;
}

bool JpegCodec::Write(const TDibImg& pic, const std::string& path, const WriteOptions& options,
                      const TDibImg* metaSource) {
    if (!pic.HasPixels() || options.x < 0 || options.y < 0 || options.w < 1 || options.h < 1 ||
        options.x > pic.width - options.w || options.y > pic.height - options.h)
        return false;
    EncodeJob job{&pic, &options, nullptr, 0, nullptr, 0};
    if (metaSource) {
        const std::size_t exifLen = metaSource->exif.size();
        if (options.embedExif && exifLen > 0 && exifLen + kExifSignatureSize <= std::size_t(kMaxPayload)) {
            job.exif = metaSource->exif.data();
            job.exifLen = unsigned(exifLen);
        }
        const std::size_t iccLen = metaSource->icc.size();
        if (iccLen > 0 && iccLen <= std::size_t(kMaxIccChunks) * kIccChunkBytes) {
            job.icc = metaSource->icc.data();
            job.iccLen = iccLen;
        }
    }
    ReplaceFile out(path);
    std::FILE* file = out.Open();
    if (!file) return false;
    if (!EncodeJpeg(file, job)) return false;
    return out.Commit();
}

} // namespace BrvImgUt
