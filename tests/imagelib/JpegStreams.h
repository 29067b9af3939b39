#pragma once
// Progressive JPEG files written marker by marker, for the reader's tests:
// a flat grey picture whose DC scan is followed by many AC scans that hold
// nothing but end-of-band runs. Each such scan costs a decoder a pass over
// every block of the picture for a few dozen bytes of file; libjpeg reads
// them all, whether they repeat an earlier scan's coefficients or not.
//
// The Huffman files are written bit by bit here. The arithmetic-coded ones
// take their two scans' coded data from libjpeg's own encoder (a QM coder is
// beyond a test's writer); the markers around them are written here, the
// AC scan repeated as often as asked.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

namespace JpegStreams {

using Bytes = std::vector<std::uint8_t>;

inline void AppendBe16(Bytes& b, unsigned v) {
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}

// A marker segment: 0xFF, the code, a length that counts itself, the body.
inline void AppendSegment(Bytes& b, std::uint8_t code, const Bytes& body) {
    b.push_back(0xFF);
    b.push_back(code);
    AppendBe16(b, unsigned(body.size() + 2));
    b.insert(b.end(), body.begin(), body.end());
}

// Huffman-coded data: bits from the most significant, a zero byte stuffed
// after every 0xFF, the last byte filled with one bits.
class BitWriter {
  public:
    void Put(unsigned value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            current_ = std::uint8_t(current_ << 1 | (value >> i & 1));
            if (++used_ == 8) Flush();
        }
    }
    Bytes Finish() {
        while (used_ != 0)
            Put(1, 1);
        return std::move(out_);
    }

  private:
    void Flush() {
        out_.push_back(current_);
        if (current_ == 0xFF) out_.push_back(0x00);
        current_ = 0;
        used_ = 0;
    }
    Bytes out_;
    std::uint8_t current_ = 0;
    int used_ = 0;
};

struct EmptyScansRecipe {
    int width = 5600;
    int height = 5600;
    bool arithmetic = false;
    int emptyScans = 1000; // AC scans after the DC scan, each all end-of-band
};

inline long long BlocksOf(const EmptyScansRecipe& r) {
    return static_cast<long long>((r.width + 7) / 8) * ((r.height + 7) / 8);
}

// The frame header: 8-bit samples, the size, one component (id 1, no
// subsampling, quantisation table 0).
inline Bytes FrameBody(const EmptyScansRecipe& r) {
    Bytes body = {8};
    AppendBe16(body, unsigned(r.height));
    AppendBe16(body, unsigned(r.width));
    body.insert(body.end(), {1, 1, 0x11, 0});
    return body;
}

// A scan header over component 1: its tables (DC table 0, AC table 0), the
// coefficients Ss to Se, no successive approximation.
inline Bytes ScanBody(int ss, int se) {
    return {1, 1, 0x00, std::uint8_t(ss), std::uint8_t(se), 0x00};
}

// A Huffman table of one symbol, coded as the single bit 0.
inline Bytes OneSymbolTable(std::uint8_t tableClassAndId, std::uint8_t symbol) {
    Bytes body = {tableClassAndId, 1};
    body.resize(body.size() + 15, 0); // no codes of 2 to 16 bits
    body.push_back(symbol);
    return body;
}

// Every block's DC difference is 0 (category 0): a zero bit a block.
inline Bytes HuffmanDcData(long long blocks) {
    BitWriter w;
    for (long long i = 0; i < blocks; ++i)
        w.Put(0, 1);
    return w.Finish();
}

// End-of-band runs over every block: the symbol 0xE0 (a run of 2^14 blocks
// plus the 14 bits that follow), 32767 blocks at most a symbol.
inline Bytes HuffmanEmptyAcData(long long blocks) {
    BitWriter w;
    for (long long left = blocks; left > 0; left -= 32767) {
        w.Put(0, 1);
        w.Put(16383, 14);
    }
    return w.Finish();
}

// The coded data of each scan of a libjpeg-made file, in order.
inline std::vector<Bytes> ScanData(const Bytes& file) {
    std::vector<Bytes> scans;
    std::size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xFF) {
        const std::uint8_t code = file[at + 1];
        if (code == 0xD9) break;
        const std::size_t length = std::size_t(file[at + 2]) << 8 | file[at + 3];
        at += 2 + length;
        if (code != 0xDA) continue;
        const std::size_t start = at;
        while (at + 1 < file.size() && !(file[at] == 0xFF && file[at + 1] != 0x00))
            ++at;
        scans.emplace_back(file.begin() + long(start), file.begin() + long(at));
    }
    return scans;
}

// libjpeg's arithmetic coding of a flat grey (128, so every coefficient is
// 0) picture in two scans: its DC coefficients, then coefficients 1 to 63.
inline std::vector<Bytes> EncodeArithmeticScans(const EmptyScansRecipe& r) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(r.width);
    cinfo.image_height = JDIMENSION(r.height);
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    cinfo.arith_code = TRUE;
    static const jpeg_scan_info script[2] = {{1, {0, 0, 0, 0}, 0, 0, 0, 0}, {1, {0, 0, 0, 0}, 1, 63, 0, 0}};
    cinfo.scan_info = script;
    cinfo.num_scans = 2;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(std::size_t(r.width), 128);
    JSAMPROW rowPointer = row.data();
    for (int y = 0; y < r.height; ++y)
        jpeg_write_scanlines(&cinfo, &rowPointer, 1);
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    const Bytes file(buffer, buffer + size);
    std::free(buffer);
    return ScanData(file);
}

// The same, made once for each size.
inline const std::vector<Bytes>& ArithmeticScanData(const EmptyScansRecipe& r) {
    static std::map<std::pair<int, int>, std::vector<Bytes>> made;
    std::vector<Bytes>& scans = made[{r.width, r.height}];
    if (scans.empty()) scans = EncodeArithmeticScans(r);
    return scans;
}

inline Bytes MakeEmptyScans(const EmptyScansRecipe& r) {
    Bytes b = {0xFF, 0xD8}; // start of image
    Bytes quantisation = {0x00};
    quantisation.resize(65, 1);
    AppendSegment(b, 0xDB, quantisation); // table 0, 8-bit, every step 1
    Bytes dcData, acData;
    if (r.arithmetic) {
        AppendSegment(b, 0xCA, FrameBody(r)); // progressive, arithmetic coding
        const std::vector<Bytes> scans = ArithmeticScanData(r);
        if (scans.size() != 2) return {};
        dcData = scans[0];
        acData = scans[1];
    } else {
        AppendSegment(b, 0xC2, FrameBody(r));               // progressive, Huffman coding
        AppendSegment(b, 0xC4, OneSymbolTable(0x00, 0x00)); // DC table 0: category 0
        AppendSegment(b, 0xC4, OneSymbolTable(0x10, 0xE0)); // AC table 0: the longest run
        dcData = HuffmanDcData(BlocksOf(r));
        acData = HuffmanEmptyAcData(BlocksOf(r));
    }
    AppendSegment(b, 0xDA, ScanBody(0, 0));
    b.insert(b.end(), dcData.begin(), dcData.end());
    for (int i = 0; i < r.emptyScans; ++i) {
        AppendSegment(b, 0xDA, ScanBody(1, 63));
        b.insert(b.end(), acData.begin(), acData.end());
    }
    b.insert(b.end(), {0xFF, 0xD9}); // end of image
    return b;
}

} // namespace JpegStreams
