// PNG reading (every colour type and depth, interlaced pictures, metadata
// chunks, damage) and writing (chunks, region, metadata).
#include "AllocationWatch.h"
#include "CodecFixtures.h"

#include "imagelib/PngCodec.h"
#include "imagelib/TImgIO.h"

#include <QColorSpace>

#include <zlib.h>

#include <gtest/gtest.h>

#include <functional>

using BrvImgUt::PngCodec;
using BrvImgUt::ReadOptions;
using BrvImgUt::TDibImg;
using BrvImgUt::WriteOptions;
using namespace ImgTest;
using namespace CodecFixtures;

namespace {

// Checks the PNG codec by making files in a scratch folder, reading them through the codec and
// comparing pixels, alpha plane, metadata and picture size with what went in. Ordinary cases go
// from a PngRecipe through Load, while damage tests patch the bytes of a finished fixture. The
// huge and large bitmaps are built by hand: CompressedRows makes the zlib stream, and BitmapPng
// wraps it in chunks made by PngChunk. For the writer the path is reversed, with Chunk pulling
// single chunks out of the written file.
class PngTest : public ::testing::Test {
  protected:
    // False means that either the fixture could not be written or the codec refused it, so tests
    // that expect a refusal call PngCodec::Read themselves. Each call writes over the same file.
    bool Load(const PngRecipe& recipe, TDibImg& pic, const ReadOptions& options = {}) {
        const std::string path = scratch_.Path("p.png");
        return WritePngFixture(path, recipe) && PngCodec::Read(path, options, pic);
    }
    ScratchFolder scratch_;
};

// The chunk of the given type in a PNG file: its data, empty when absent.
Bytes Chunk(const Bytes& file, const char* type) {
    // The chunks start behind the 8-byte signature.
    std::size_t at = 8;
    // A chunk without data takes 12 bytes: length, type and CRC of 4 each. From IHDR at 8 with its
    // 13 data bytes the walk steps to 8 + 12 + 13 = 33.
    while (at + 12 <= file.size()) {
        // PNG numbers are big-endian. The casts come before the shifts because a byte of 0x80 or
        // more, promoted to int, would run into the sign bit when shifted by 24.
        const std::uint32_t length = std::uint32_t(file[at]) << 24 | std::uint32_t(file[at + 1]) << 16 |
                                     std::uint32_t(file[at + 2]) << 8 | file[at + 3];
        // The first chunk of the type wins, and one that is present without data gives the same
        // result as a missing one.
        if (std::memcmp(&file[at + 4], type, 4) == 0)
            return Bytes(file.begin() + std::ptrdiff_t(at + 8),
                         file.begin() + std::ptrdiff_t(at + 8 + length));
        at += 12 + length;
    }
    return {};
}

// The name becomes the suffix of the generated test, so it has to be unique in the list and made
// of characters googletest accepts.
struct VariantCase {
    const char* name;
    int colorType;
    int bitDepth;
    bool trns;
    bool interlaced;
};
class PngVariants : public PngTest, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(PngVariants, LoadAsEightBitRgbWithAlphaWhenTransparent) {
    const VariantCase& c = GetParam();
    PngRecipe s;
    s.colorType = c.colorType;
    s.bitDepth = c.bitDepth;
    s.trns = c.trns;
    s.interlaced = c.interlaced;
    // Neither side is a multiple of 8, so packed rows end inside a byte and the interlace pattern
    // ends in a partial block. At 1 bit, 13 pixels take 2 bytes with 3 bits left over.
    s.width = 13;
    s.height = 11;
    TDibImg pic;
    ASSERT_TRUE(Load(s, pic));
    ASSERT_EQ(pic.width, s.width);
    ASSERT_EQ(pic.height, s.height);
    // Transparency comes from an alpha channel, which the colour type flags with a bit, or from a
    // tRNS chunk on a type without one.
    const bool alpha = (c.colorType & PNG_COLOR_MASK_ALPHA) || c.trns;
    // The alpha plane holds one byte per pixel, 143 here, and stays empty for opaque pictures.
    ASSERT_EQ(pic.alpha.size(), alpha ? std::size_t(s.width * s.height) : 0u);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            int a = 255;
            // A wrong pixel ends the test at once, since one decoding mistake would otherwise
            // report up to 143 failures.
            ASSERT_EQ(PixelOf(pic, x, y), PngExpected(s, x, y, &a)) << x << "," << y;
            if (alpha) {
                EXPECT_EQ(AlphaOf(pic, x, y), a);
            }
        }
}

// All five colour types appear, and interlacing is paired with depths of 4, 8 and 16 bits. The
// tRNS cases are grey and palette, as PNG forbids that chunk on types with an alpha channel.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PngVariants,
    ::testing::Values(VariantCase{"grey1", PNG_COLOR_TYPE_GRAY, 1, false, false},
                      VariantCase{"grey2", PNG_COLOR_TYPE_GRAY, 2, false, false},
                      VariantCase{"grey4Interlaced", PNG_COLOR_TYPE_GRAY, 4, false, true},
                      VariantCase{"grey8Trns", PNG_COLOR_TYPE_GRAY, 8, true, false},
                      VariantCase{"grey16", PNG_COLOR_TYPE_GRAY, 16, false, false},
                      VariantCase{"greyAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
                      VariantCase{"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false},
                      VariantCase{"rgb16Interlaced", PNG_COLOR_TYPE_RGB, 16, false, true},
                      VariantCase{"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
                      VariantCase{"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
                      VariantCase{"rgba8Interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, true},
                      VariantCase{"palette1", PNG_COLOR_TYPE_PALETTE, 1, false, false},
                      VariantCase{"palette4", PNG_COLOR_TYPE_PALETTE, 4, false, false},
                      VariantCase{"palette8Trns", PNG_COLOR_TYPE_PALETTE, 8, true, false},
                      VariantCase{"palette8TrnsInterlaced", PNG_COLOR_TYPE_PALETTE, 8, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PngTest, InterlacedPicturesEqualTheirPlainTwins) {
    // The 1 x 1 picture lies wholly in the first Adam7 pass and leaves six passes empty. In 7 x 3
    // the third pass, which starts at row 4, has no rows. 37 x 29 has pixels in all seven.
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{7, 3}, std::pair{37, 29}}) {
        PngRecipe s;
        s.width = w;
        s.height = h;
        TDibImg plain, interlaced;
        ASSERT_TRUE(Load(s, plain));
        s.interlaced = true;
        ASSERT_TRUE(Load(s, interlaced));
        EXPECT_EQ(PixelsOf(interlaced), PixelsOf(plain)) << w << "x" << h;
    }
    // With reduction too.
    PngRecipe s;
    s.width = 200;
    s.height = 100;
    ReadOptions options;
    // 200 x 100 has to shrink by 4 to fit, giving 50 x 25. Interlaced rows arrive spread over the
    // passes, yet must reduce to the same pixels.
    options.maxWidth = options.maxHeight = 50;
    TDibImg plain, interlaced;
    ASSERT_TRUE(Load(s, plain, options));
    s.interlaced = true;
    ASSERT_TRUE(Load(s, interlaced, options));
    EXPECT_EQ(plain.width, 50);
    EXPECT_EQ(plain.height, 25);
    EXPECT_EQ(PixelsOf(interlaced), PixelsOf(plain));
}

TEST_F(PngTest, LargePicturesAreReducedWhileRead) {
    PngRecipe s;
    s.width = 2000;
    s.height = 1000;
    ReadOptions options;
    // 2000 / 500 makes the reduction factor 4, and the height follows with 1000 / 4 = 250.
    options.maxWidth = options.maxHeight = 500;
    TDibImg pic;
    ASSERT_TRUE(Load(s, pic, options));
    EXPECT_EQ(pic.width, 500);
    EXPECT_EQ(pic.height, 250);
    EXPECT_EQ(pic.origWidth, 2000);
    EXPECT_EQ(pic.origHeight, 1000);
    // Reduction takes one source pixel instead of an average: (3, 2) must equal source pixel (3 *
    // 4, 2 * 4) = (12, 8).
    EXPECT_EQ(PixelOf(pic, 3, 2), PngExpected(s, 12, 8));
}

// ---- Metadata

TEST_F(PngTest, TextChunksBecomeCommentLinesWhenAsked) {
    PngRecipe s;
    s.texts = {{"Title", "Sunset"}, {"Author", "Somebody"}};
    TDibImg pic;
    ASSERT_TRUE(Load(s, pic));
    EXPECT_TRUE(pic.comment.empty());
    ReadOptions options;
    options.keepComment = true;
    ASSERT_TRUE(Load(s, pic, options));
    // Each text chunk gives one line of keyword, " = " and text, in file order and with a line
    // feed after the last one too.
    const std::string expected = "Title = Sunset\nAuthor = Somebody\n";
    EXPECT_EQ(pic.comment, Bytes(expected.begin(), expected.end()));
}

// Lays bytes out as the body of a raw profile text: a line feed before every 36 bytes, so 72
// digits a line, and one at the end. The leading line feed also ends the byte count that callers
// put in front.
std::string Hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 36 == 0) out += '\n';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out + "\n";
}

TEST_F(PngTest, RawProfilesFillTheirBlocks) {
    // A smallest TIFF block of 14 bytes: little-endian mark, 42, the directory's offset 8, then a
    // directory with no entries and no successor.
    const Bytes tiff{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes exifPayload{'E', 'x', 'i', 'f', 0, 0};
    exifPayload.insert(exifPayload.end(), tiff.begin(), tiff.end());
    const Bytes iptc{0x1C, 0x02, 0x05, 0x00, 0x03, 'a', 'b', 'c'};
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    PngRecipe s;
    // The number in a raw profile counts bytes, not digits: 6 for the "Exif" prefix and 14 of TIFF
    // data make 20, followed by 40 hex digits. The IPTC text pads its count with blanks, which the
    // reader must skip.
    s.texts = {{"Raw profile type exif", "\nexif\n" + std::to_string(exifPayload.size()) + Hex(exifPayload)},
               {"Raw profile type iptc", "\niptc\n      8" + Hex(iptc)},
               {"XML:com.adobe.xmp", xmp},
               {"Comment", "kept"}};
    ReadOptions options;
    options.keepExif = options.keepIptc = options.keepXmp = true;
    TDibImg pic;
    ASSERT_TRUE(Load(s, pic, options));
    EXPECT_EQ(pic.exif, tiff); // from the TIFF header on; "Exif" and its zeros dropped
    EXPECT_EQ(pic.iptc, iptc);
    EXPECT_EQ(pic.xmp, Bytes(xmp.begin(), xmp.end()));
    EXPECT_TRUE(pic.comment.empty()); // comments not asked for

    // Carriers whose switch is off are comments.
    ReadOptions comments;
    comments.keepComment = true;
    TDibImg other;
    ASSERT_TRUE(Load(s, other, comments));
    EXPECT_NE(std::string(other.comment.begin(), other.comment.end()).find("Raw profile type exif = "),
              std::string::npos);
}

TEST_F(PngTest, ExifChunkIccProfileAndPreviewMode) {
    const QByteArray profile = QColorSpace(QColorSpace::SRgb).iccProfile();
    ASSERT_FALSE(profile.isEmpty());
    TDibImg meta;
    meta.icc.assign(profile.begin(), profile.end());
    // The same empty TIFF directory as a big-endian block, so both byte orders pass through the
    // tests.
    meta.exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
    auto pic = PatternPicture(6, 5);
    WriteOptions options = WriteOptions::Whole(*pic);
    // The options hold a pointer to the metadata picture, so it has to live until the last write.
    options.metaSource = &meta;
    const std::string path = scratch_.Path("m.png");

    ASSERT_TRUE(PngCodec::Write(*pic, path, options, false, 0));
    EXPECT_TRUE(Chunk(ReadFile(path), "eXIf").empty()); // the switch is off
    const Bytes iccp = Chunk(ReadFile(path), "iCCP");
    // Guards the next line, which takes four bytes from the start of the chunk.
    ASSERT_GE(iccp.size(), 4u);
    // An iCCP chunk opens with the profile's name and a zero byte. The explicit length 4 keeps
    // that zero in the expected string. The profile behind it is compressed, so it is compared
    // after reading back.
    EXPECT_EQ(std::string(iccp.begin(), iccp.begin() + 4), std::string("ICC\0", 4));

    options.embedExif = true;
    ASSERT_TRUE(PngCodec::Write(*pic, path, options, false, 0));
    EXPECT_EQ(Chunk(ReadFile(path), "eXIf"), meta.exif);

    TDibImg back;
    ASSERT_TRUE(PngCodec::Read(path, {}, back));
    EXPECT_EQ(back.icc, meta.icc); // the profile is always kept
    EXPECT_TRUE(back.exif.empty());
    ReadOptions keep;
    keep.keepExif = true;
    ASSERT_TRUE(PngCodec::Read(path, keep, back));
    EXPECT_EQ(back.exif, meta.exif);
    // Preview mode overrides the keep switch that is still on, and drops the ICC profile as well,
    // while the pixels stay complete.
    keep.previewMode = true;
    TDibImg preview;
    ASSERT_TRUE(PngCodec::Read(path, keep, preview));
    EXPECT_TRUE(preview.icc.empty() && preview.exif.empty());
    EXPECT_EQ(MaxDifference(preview, *pic), 0);
}

TEST_F(PngTest, HeaderOnlyReadsMetadataButNoRows) {
    PngRecipe s;
    s.texts = {{"Title", "T"}};
    ReadOptions options;
    options.headerOnly = options.keepComment = true;
    TDibImg pic;
    ASSERT_TRUE(Load(s, pic, options));
    // A picture whose rows were not asked for stays at its initial 1 x 1, so the width shows that
    // no full picture was made although the comment was read.
    EXPECT_EQ(pic.width, 1);
    EXPECT_EQ(pic.comment, (Bytes{'T', 'i', 't', 'l', 'e', ' ', '=', ' ', 'T', '\n'}));
}

// ---- Writing

TEST_F(PngTest, WriterChunksResolutionAndTransparentColor) {
    auto pic = PatternPicture(9, 7, 72);
    WriteOptions options;
    // The region is 5 x 4 pixels from (2, 1) of a 9 x 7 picture, so a writer that ignored the
    // offset or the size would show in the header or in the pixels.
    options.x = 2;
    options.y = 1;
    options.w = 5;
    options.h = 4;
    const std::string path = scratch_.Path("w.png");
    ASSERT_TRUE(PngCodec::Write(*pic, path, options, true, RGB(0, 0, 255)));
    const Bytes b = ReadFile(path);
    // 72 dots per inch over 0.0254 metres is 2834.6, rounded to 2835 or 0x0B13. The last byte, 1,
    // names the metre as the unit.
    EXPECT_EQ(Chunk(b, "pHYs"), (Bytes{0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1})); // 2835 per metre
    // For an RGB picture tRNS holds three 16-bit samples in the order red, green, blue, so pure
    // blue sets the last byte.
    EXPECT_EQ(Chunk(b, "tRNS"), (Bytes{0, 0, 0, 0, 0, 255}));
    const Bytes ihdr = Chunk(b, "IHDR");
    // Width 5, height 4, depth 8, colour type 2 for RGB, then compression, filter and interlace
    // methods 0.
    EXPECT_EQ(ihdr, (Bytes{0, 0, 0, 5, 0, 0, 0, 4, 8, 2, 0, 0, 0}));
    // These options name no metadata source, so there is no profile to write.
    EXPECT_TRUE(Chunk(b, "iCCP").empty());

    TDibImg back;
    ASSERT_TRUE(PngCodec::Read(path, {}, back));
    ASSERT_EQ(back.width, 5);
    ASSERT_EQ(back.height, 4);
    // The last two arguments shift the comparison: pixel (0, 0) read back stands for (2, 1) of the
    // source.
    EXPECT_EQ(MaxDifference(back, *pic, 2, 1), 0);
    EXPECT_EQ(back.dpiX, 72);          // pHYs is not read
    EXPECT_EQ(back.alpha.size(), 20u); // the tRNS colour gives an alpha plane
}

TEST_F(PngTest, DamagedFilesFail) {
    PngRecipe s;
    s.width = 40;
    s.height = 30;
    ASSERT_TRUE(WritePngFixture(scratch_.Path("g.png"), s));
    const Bytes good = ReadFile(scratch_.Path("g.png"));
    // The end chunk has no data and takes the last 12 bytes, so this is where it starts.
    const std::size_t iend = good.size() - 12;
    // 0 and 7 end before the signature is complete, 20 ends inside IHDR, which spans bytes 8 to
    // 32, and 40 in the header of the next chunk. iend - 1 takes one check byte from the chunk
    // before the end chunk.
    for (std::size_t cut :
         {std::size_t(0), std::size_t(7), std::size_t(20), std::size_t(40), iend / 2, iend - 1}) {
        ASSERT_TRUE(
            WriteFile(scratch_.Path("c.png"), Bytes(good.begin(), good.begin() + std::ptrdiff_t(cut))));
        TDibImg pic;
        EXPECT_FALSE(PngCodec::Read(scratch_.Path("c.png"), {}, pic)) << cut;
    }
    // A file cut in its end chunk still has every row.
    ASSERT_TRUE(WriteFile(scratch_.Path("e.png"), Bytes(good.begin(), good.end() - 2)));
    TDibImg pic;
    EXPECT_TRUE(PngCodec::Read(scratch_.Path("e.png"), {}, pic));

    // Sizes beyond the picture limit, with the header's check value made right.
    // 16000 x 16000 fits the limit but not the few bytes of data behind the header.
    for (std::uint32_t size : {0x10001u, 0x7FFFFFFFu, 16000u}) {
        Bytes huge = good;
        // Width and height are the first data of IHDR: 8 bytes of signature, 4 of length and 4 of
        // type put them at 16 and 20.
        PutBe32(huge, 16, size);
        PutBe32(huge, 20, size);
        // The CRC covers the 4 type bytes at 12 and the 13 data bytes, 17 in all, and is stored
        // behind them at 29. Left stale, it would have the file refused for its checksum and say
        // nothing about the size.
        const std::uint32_t crc = std::uint32_t(crc32(crc32(0, nullptr, 0), &huge[12], 17));
        PutBe32(huge, 29, crc);
        ASSERT_TRUE(WriteFile(scratch_.Path("h.png"), huge));
        TDibImg hugePic;
        EXPECT_FALSE(PngCodec::Read(scratch_.Path("h.png"), {}, hugePic)) << size;
        EXPECT_EQ(hugePic.width, 1);
    }
}

// ---- Small files that claim huge pictures

// A chunk as the format lays it out: length, type, data, and the CRC of
// type and data.
Bytes PngChunk(const char* type, const Bytes& data) {
    ByteWriter w;
    // The length field counts the data alone, without type and CRC.
    w.Be32(std::uint32_t(data.size()));
    w.Text(std::string(type, 4));
    w.Raw(data);
    std::uint32_t crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(type), 4));
    crc = std::uint32_t(crc32(crc, data.data(), uInt(data.size())));
    w.Be32(crc);
    return w.bytes;
}

// A 1-bit grey PNG: signature, header, `padding` bytes in a private chunk
// (none when 0), the compressed rows in chunks of at most 32 KB, end.
Bytes BitmapPng(std::uint32_t width, std::uint32_t height, bool interlaced, const Bytes& stream,
                std::size_t padding = 0) {
    ByteWriter w;
    w.Raw({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    ByteWriter header;
    header.Be32(width);
    header.Be32(height);
    // Depth 1, grey, compression and filter methods 0, then 1 for Adam7 interlacing or 0 for none.
    header.Raw({1, PNG_COLOR_TYPE_GRAY, 0, 0, std::uint8_t(interlaced ? 1 : 0)});
    w.Raw(PngChunk("IHDR", header.bytes));
    // A lower-case first letter marks a chunk as ancillary, so a decoder that does not know it may
    // skip it.
    if (padding) w.Raw(PngChunk("qsPd", Bytes(padding, 0)));
    // A decoder joins the IDAT chunks into one zlib stream, so the cuts may fall anywhere. A
    // stream of 33000 bytes gives chunks of 32768 and 232.
    for (std::size_t at = 0; at < stream.size(); at += 32768) {
        const std::size_t end = std::min(stream.size(), at + 32768);
        w.Raw(PngChunk("IDAT",
                       Bytes(stream.begin() + std::ptrdiff_t(at), stream.begin() + std::ptrdiff_t(end))));
    }
    w.Raw(PngChunk("IEND", {}));
    return w.bytes;
}

// Whether pixel (x, y) of a test bitmap is set (white); null: none is.
using BitAt = std::function<bool(std::uint32_t x, std::uint32_t y)>;

// The rows of a 1-bit grey picture as stored (pass by pass when interlaced),
// each with its filter byte 0, zlib-compressed. `rowsKept` rows are stored
// (all when larger), and the stored row `badFilterRow` gets the filter byte
// 5, which no filter has.
Bytes CompressedRows(std::uint32_t width, std::uint32_t height, bool interlaced, const BitAt& bit,
                     std::size_t rowsKept = SIZE_MAX, std::size_t badFilterRow = SIZE_MAX) {
    // Zeroed allocator fields make zlib use its own memory functions.
    z_stream z{};
    deflateInit(&z, 9);
    Bytes stream, row;
    std::uint8_t out[65536];
    const auto feed = [&](const Bytes& in, int flush) {
        z.next_in = const_cast<Bytef*>(in.data());
        z.avail_in = uInt(in.size());
        // A full output buffer may mean that deflate holds more, so it is called again until it
        // leaves room.
        do {
            z.next_out = out;
            z.avail_out = sizeof out;
            deflate(&z, flush);
            stream.insert(stream.end(), out, out + (sizeof out - z.avail_out));
        } while (z.avail_out == 0);
    };
    // Counts rows in stored order across all passes; rowsKept and badFilterRow refer to this
    // count, not to the y of the picture.
    std::size_t stored = 0;
    // A plain picture goes through the loop once, as pass 6.
    for (int pass = interlaced ? 0 : 6; pass < 7 && stored < rowsKept; ++pass) {
        const std::uint32_t cols = interlaced ? PNG_PASS_COLS(width, pass) : width;
        const std::uint32_t rows = interlaced ? PNG_PASS_ROWS(height, pass) : height;
        // A pass without columns stores nothing, not even filter bytes, so its rows must not be
        // counted.
        if (cols == 0) continue;
        for (std::uint32_t r = 0; r < rows && stored < rowsKept; ++r, ++stored) {
            // One filter byte and the pixels packed eight to a byte: 16384 columns make 2049
            // bytes. Assigning also clears the bits of the row before.
            row.assign(1 + (std::size_t(cols) + 7) / 8, 0);
            row[0] = stored == badFilterRow ? 5 : 0;
            const std::uint32_t y = interlaced ? PNG_ROW_FROM_PASS_ROW(r, pass) : r;
            for (std::uint32_t c = 0; bit && c < cols; ++c) {
                const std::uint32_t x = interlaced ? PNG_COL_FROM_PASS_COL(c, pass) : c;
                // The leftmost pixel sits in the highest bit: column 10 goes to row[2] with mask
                // 0x80 >> 2 = 0x20.
                if (bit(x, y)) row[1 + c / 8] |= std::uint8_t(0x80 >> (c % 8));
            }
            feed(row, Z_NO_FLUSH);
        }
    }
    // Finishing closes the stream properly even when rowsKept left rows out, which gives valid
    // zlib data that is merely too short.
    feed({}, Z_FINISH);
    deflateEnd(&z);
    return stream;
}

// kStreamCut breaks the compressed data in the middle, while kStreamEndsEarly is a complete stream
// with too few rows. kBadFilter and kBadCrc place their damage at the very end, so the reader must
// check all the data to find it.
enum class Fault { kNoise, kStreamCut, kStreamEndsEarly, kBadFilter, kBadCrc };
struct FaultCase {
    const char* name;
    Fault fault;
    bool interlaced;
};
class PngHugeClaim : public PngTest, public ::testing::WithParamInterface<FaultCase> {};

// A blank 1-bit 16384 x 16384 picture deflates into 33 KB, so a file that
// small may rightly hold a picture of 805 MB, and these damaged ones are as
// small: each is refused before that picture (or the whole picture that an
// interlaced read holds) is made, asking for no more than 100 MB in all.
TEST_P(PngHugeClaim, RefusedBeforeThePictureIsMade) {
    const FaultCase& c = GetParam();
    constexpr std::uint32_t kSide = 16384;
    std::size_t storedRows = 0;
    // Counts the rows as stored. Interlaced, the passes hold 2048 three times, 4096 twice and 8192
    // twice, 30720 in all; otherwise the first step adds the 16384 rows and the others nothing.
    for (int pass = 0; pass < 7; ++pass)
        storedRows += c.interlaced ? PNG_PASS_ROWS(kSide, pass) : pass == 0 ? kSide : 0;
    Bytes stream;
    switch (c.fault) {
    case Fault::kNoise: {
        // A fixed seed gives the same noise in every run. The top byte of the state is used, as
        // the low bits of such a generator repeat quickly.
        std::uint32_t state = 46;
        stream.resize(40000);
        for (std::uint8_t& b : stream)
            b = std::uint8_t((state = state * 1103515245u + 12345u) >> 24);
        break;
    }
    case Fault::kStreamCut:
        stream = CompressedRows(kSide, kSide, c.interlaced, nullptr);
        stream.resize(stream.size() / 2);
        break;
    case Fault::kStreamEndsEarly:
        stream = CompressedRows(kSide, kSide, c.interlaced, nullptr, kSide / 2);
        break;
    case Fault::kBadFilter:
        stream = CompressedRows(kSide, kSide, c.interlaced, nullptr, SIZE_MAX, storedRows - 1);
        break;
    case Fault::kBadCrc:
        stream = CompressedRows(kSide, kSide, c.interlaced, nullptr);
        break;
    }
    // Data that breaks off is padded out to the size of the whole, which the
    // header's size alone cannot tell from a whole file.
    const std::size_t whole = CompressedRows(kSide, kSide, c.interlaced, nullptr).size();
    // A stream longer than the whole one gets no padding; the unsigned subtraction would wrap
    // around there.
    Bytes file =
        BitmapPng(kSide, kSide, c.interlaced, stream, whole > stream.size() ? whole - stream.size() : 0);
    // The end chunk takes the last 12 bytes, so the 13th from the end is the last CRC byte of the
    // data chunk before it.
    if (c.fault == Fault::kBadCrc) file[file.size() - 13] ^= 1; // the last data chunk's
    ASSERT_LT(file.size(), 65536u);
    const std::string path = scratch_.Path("claim.png");
    ASSERT_TRUE(WriteFile(path, file));
    TDibImg pic;
    // Starts as true so that a read that did not run cannot pass for a refusal.
    bool read = true;
    const AllocationWatch::Usage used =
        AllocationWatch::During([&] { read = PngCodec::Read(path, {}, pic); });
    EXPECT_FALSE(read);
    EXPECT_EQ(pic.width, 1);
    EXPECT_EQ(pic.height, 1);
    // The first limit catches any single large buffer, the second many smaller ones that add up.
    EXPECT_LT(used.largest, std::size_t(16) << 20);
    EXPECT_LT(used.peak, std::size_t(100) << 20);
}
INSTANTIATE_TEST_SUITE_P(Faults, PngHugeClaim,
                         ::testing::Values(FaultCase{"noise", Fault::kNoise, false},
                                           FaultCase{"noiseInterlaced", Fault::kNoise, true},
                                           FaultCase{"streamCut", Fault::kStreamCut, false},
                                           FaultCase{"streamEndsEarly", Fault::kStreamEndsEarly, false},
                                           FaultCase{"streamEndsEarlyInterlaced", Fault::kStreamEndsEarly,
                                                     true},
                                           FaultCase{"badFilterInLastRow", Fault::kBadFilter, false},
                                           FaultCase{"badFilterInLastRowInterlaced", Fault::kBadFilter, true},
                                           FaultCase{"badCheckValue", Fault::kBadCrc, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Files of a few kilobytes holding pictures of some 70 MB read whole.
TEST_F(PngTest, SmallFilesOfLargePicturesRead) {
    // Blocks of eight equal pixels fill whole bytes and compress well, and the diagonal gives each
    // row a pixel of its own position. For y = 2, columns 8 to 15 are white because (1 + 2) % 3 is
    // 0.
    const BitAt bit = [](std::uint32_t x, std::uint32_t y) { return (x / 8 + y) % 3 == 0 || x == y; };
    for (const bool interlaced : {false, true}) {
        // At three bytes a pixel 5000 x 5000 makes 75 MB and 4800 x 4800 about 69 MB.
        const std::uint32_t side = interlaced ? 4800 : 5000;
        const Bytes file = BitmapPng(side, side, interlaced, CompressedRows(side, side, interlaced, bit));
        ASSERT_LT(file.size(), 65536u);
        ASSERT_TRUE(WriteFile(scratch_.Path("large.png"), file));
        TDibImg pic;
        ASSERT_TRUE(PngCodec::Read(scratch_.Path("large.png"), {}, pic)) << interlaced;
        ASSERT_EQ(pic.width, int(side));
        ASSERT_EQ(pic.height, int(side));
        // Six rows are compared over their full width instead of some 25 million pixels; the last
        // one shows that the read reached the bottom.
        for (const std::uint32_t y : {0u, 1u, 2u, 7u, 1234u, side - 1})
            for (std::uint32_t x = 0; x < side; ++x) {
                const std::uint8_t v = bit(x, y) ? 255 : 0;
                ASSERT_EQ(PixelOf(pic, int(x), int(y)), (Bgr{v, v, v})) << x << "," << y << " " << interlaced;
            }
    }
}

} // namespace
