/*
 * Reads P1 to P6 pictures, plain or raw, into 24-bit pixels and writes regions as raw P6. Reading
 * parses the header into a layout, checks the claimed size against the file, plans the reduction
 * and makes the picture, then takes one row of samples at a time. Header tokens, plain samples and
 * raw rows all come through one FileReader and share its position, so they must be consumed
 * strictly in file order. A table built once turns each sample into a byte, and colour order is
 * swapped between the file's RGB and the picture's BGR. Writing commits the output only after the
 * last row.
 */
#include "imagelib/PnmCodec.h"

#include "imagelib/FileReader.h"
#include "imagelib/ReduceRule.h"
#include "imagelib/ReplaceFile.h"
#include "platform/CheckedMath.h"
#include "platform/LeBytes.h"

#include <cstring>
#include <vector>

namespace BrvImgUt {

namespace {

bool IsSpace(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool IsDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}

// Reads header and plain-text tokens byte by byte, skipping white space and
// comments (from '#' to the end of the line).
class TokenReader {
  public:
    explicit TokenReader(FileReader& file) : file_(file) {}

    // The next byte that is not white space or comment.
    bool NextSignificant(std::uint8_t& c) {
        for (;;) {
            if (!file_.ReadByte(c)) return false;
            // A comment ends at either line-end character; a file that ends inside one has no
            // further token, so this fails.
            if (c == '#') {
                do {
                    if (!file_.ReadByte(c)) return false;
                } while (c != '\n' && c != '\r');
                continue;
            }
            if (!IsSpace(c)) return true;
        }
    }
    // A decimal number up to limit; the byte that ends it is consumed (it
    // must be white space, or the start of a comment, or the file's end).
    bool Number(std::int64_t limit, std::int64_t& value) {
        std::uint8_t c;
        if (!NextSignificant(c) || !IsDigit(c)) return false;
        value = 0;
        for (;;) {
            value = value * 10 + (c - '0');
            // Testing after each digit keeps value near limit, so the next multiplication by ten
            // cannot overflow 64 bits.
            if (value > limit) return false;
            // The file's end closes a number successfully, so the last plain sample needs no
            // newline after it.
            if (!file_.ReadByte(c)) return true;
            if (IsDigit(c)) continue;
            if (c == '#') {
                do {
                    if (!file_.ReadByte(c)) return true;
                } while (c != '\n' && c != '\r');
                return true;
            }
            // Exactly one white space byte is consumed: after "255\n" in a raw header the position
            // is already on the first sample. A number such as "12x" is refused.
            return IsSpace(c);
        }
    }

  private:
    FileReader& file_;
};

struct PnmLayout {
    int kind = 0; // the digit: 1, 2, 3 plain; 4, 5, 6 raw
    int width = 0;
    int height = 0;
    // Stays 1 for bitmaps, whose header has no such field.
    int maxValue = 1;
    int channels = 1; // 3 for P3 and P6
    bool Raw() const { return kind >= 4; }
    bool Bitmap() const { return kind == 1 || kind == 4; }
};

bool ReadHeader(FileReader& file, PnmLayout& layout) {
    std::uint8_t magic[2];
    if (!file.Read(magic, 2) || !PnmCodec::Sniff(magic, 2)) return false;
    // Sniff has already limited the digit to 1 to 6.
    layout.kind = magic[1] - '0';
    layout.channels = (layout.kind == 3 || layout.kind == 6) ? 3 : 1;
    TokenReader tokens(file);
    std::int64_t width, height, maxValue = 1;
    if (!tokens.Number(TDibImg::kMaxDimension, width) || !tokens.Number(TDibImg::kMaxDimension, height))
        return false;
    if (!layout.Bitmap() && !tokens.Number(PnmCodec::kMaxValueLimit, maxValue)) return false;
    // Number accepts 0, so empty pictures and a zero maximum are turned away here.
    if (width < 1 || height < 1 || maxValue < 1) return false;
    layout.width = int(width);
    layout.height = int(height);
    layout.maxValue = int(maxValue);
    return true;
}

// Bytes the picture's samples take at least.
std::int64_t LeastDataBytes(const PnmLayout& layout) {
    const std::int64_t samples = std::int64_t(layout.width) * layout.height * layout.channels;
    // Raw bitmap rows are padded to whole bytes: a width of 10 takes (10 + 7) / 8 = 2 bytes a row.
    if (layout.kind == 4) return (std::int64_t(layout.width) + 7) / 8 * layout.height;
    if (layout.Raw()) return samples * (layout.maxValue > 255 ? 2 : 1);
    // Each plain sample needs at least one digit; separators are left out, so this stays a lower
    // bound.
    return samples; // plain bitmaps may run their digits together
}

// Reads one row of samples (values 0..maxValue) of any kind.
class SampleReader {
  public:
    SampleReader(FileReader& file, const PnmLayout& layout)
        : file_(file), tokens_(file), layout_(layout),
          raw_(std::size_t(layout.kind == 4 ? (layout.width + 7) / 8
                                            : std::int64_t(layout.width) * layout.channels *
                                                  (layout.maxValue > 255 ? 2 : 1))) {}

    // The next row; its samples are then read with Sample.
    bool Row() {
        // A raw row must arrive whole.
        if (layout_.Raw()) return file_.Read(raw_.data(), raw_.size());
        const std::size_t count = std::size_t(layout_.width) * std::size_t(layout_.channels);
        plain_.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            if (!PlainSample(plain_[i])) return false;
        return true;
    }
    // The index counts samples, not pixels: in a three-channel row, pixel 2 starts at sample 6.
    int Sample(std::size_t i) const { return layout_.Raw() ? RawSample(i) : plain_[i]; }
    // The row as read, for raw files of one byte a sample.
    const std::uint8_t* RawBytes() const { return raw_.data(); }

  private:
    int RawSample(std::size_t i) const {
        // The leftmost pixel is the highest bit: sample 10 is in byte 1, shifted right by 5.
        if (layout_.kind == 4) return (raw_[i / 8] >> (7 - i % 8)) & 1;
        if (layout_.maxValue > 255) return BeGetU16(raw_.data(), 2 * i);
        return raw_[i];
    }
    bool PlainSample(int& value) {
        if (layout_.kind == 1) {
            // Bitmap digits need no separator.
            std::uint8_t c;
            if (!tokens_.NextSignificant(c) || (c != '0' && c != '1')) return false;
            value = c - '0';
            return true;
        }
        std::int64_t number;
        // Values above the maximum are taken as the maximum.
        if (!tokens_.Number(std::int64_t(1) << 31, number)) return false;
        // Clamping before the cast keeps the value within int and within the scaling table.
        value = int(number > layout_.maxValue ? layout_.maxValue : number);
        return true;
    }

    FileReader& file_;
    TokenReader tokens_;
    // Held by reference, so the layout must outlive the reader.
    const PnmLayout& layout_;
    std::vector<std::uint8_t> raw_;
    std::vector<int> plain_;
};

// Maps 0..maxValue to 0..255, rounding to nearest: 100 of 1000 gives (25500 + 500) / 1000 = 26.
std::uint8_t Scale(int value, int maxValue) {
    if (value >= maxValue) return 255;
    return std::uint8_t((std::int64_t(value) * 255 + maxValue / 2) / maxValue);
}

} // namespace

bool PnmCodec::Sniff(const std::uint8_t* head, std::size_t size) {
    return size >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6';
}

bool PnmCodec::Read(const std::string& path, int maxWidth, int maxHeight, TDibImg& pic) {
    FileReader file;
    if (!file.Open(path)) return false;
    PnmLayout layout;
    if (!ReadHeader(file, layout)) return false;
    if (!SizeFits(layout.width, layout.height, 3, TDibImg::kMaxBytes)) return false;
    // Checked before the picture is made, so a short file with a huge claimed size costs no
    // picture memory.
    if (LeastDataBytes(layout) > file.Remaining()) return false;

    const ReduceRule rule = ReduceRule::Plan(layout.width, layout.height, maxWidth, maxHeight);
    if (!rule.CreatePicture(pic)) return false;
    const std::vector<int> rowTargets = rule.RowTargets();
    const std::vector<int> columnSources = rule.ColumnSources();

    // Every sample value the file can hold, scaled once (raw samples may
    // exceed the maximum; they read as 255).
    std::vector<std::uint8_t> scaled(layout.maxValue > 255 ? 65536 : 256);
    // Bitmaps run the other way from grey: 0 is white (255) and 1 is black (0).
    for (std::size_t v = 0; v < scaled.size(); ++v)
        scaled[v] = layout.Bitmap() ? (v ? 0 : 255) : Scale(int(v), layout.maxValue);

    // Only when a sample is exactly one byte can the row's bytes index the table directly; bits
    // and two-byte samples go through Sample.
    const bool byteSamples = layout.Raw() && !layout.Bitmap() && layout.maxValue <= 255;
    SampleReader reader(file, layout);
    for (int r = 0; r < layout.height; ++r) {
        const int target = rowTargets[std::size_t(r)];
        // Rows the reduction drops must still be read, or the next row would start at the wrong
        // place. A failure here leaves pic created but only partly filled.
        if (!reader.Row()) return false;
        if (target < 0) continue;
        std::uint8_t* out = pic.PixelAt(0, target);
        for (int column = 0; column < pic.width; ++column) {
            const int from = columnSources[std::size_t(column)];
            if (from < 0) continue;
            std::uint8_t* pixel = out + 3 * column;
            if (byteSamples) {
                const std::uint8_t* in = reader.RawBytes() + std::size_t(from) * std::size_t(layout.channels);
                // With one channel, the same sample fills all three colours.
                pixel[0] = scaled[in[layout.channels == 3 ? 2 : 0]];
                pixel[1] = scaled[in[layout.channels == 3 ? 1 : 0]];
                pixel[2] = scaled[in[0]];
            } else if (layout.channels == 3) {
                const std::size_t first = std::size_t(from) * 3;
                pixel[0] = scaled[std::size_t(reader.Sample(first + 2))];
                pixel[1] = scaled[std::size_t(reader.Sample(first + 1))];
                pixel[2] = scaled[std::size_t(reader.Sample(first))];
            } else {
                pixel[0] = pixel[1] = pixel[2] = scaled[std::size_t(reader.Sample(std::size_t(from)))];
            }
        }
    }
    return true;
}

bool PnmCodec::Write(const TDibImg& pic, const std::string& path, int x, int y, int w, int h) {
    // Subtracting w and h from the picture's size, rather than adding them to x and y, avoids
    // integer overflow for large offsets.
    if (!pic.HasPixels() || x < 0 || y < 0 || w < 1 || h < 1 || x > pic.width - w || y > pic.height - h)
        return false;
    ReplaceFile out(path);
    std::FILE* f = out.Open();
    // The maximum of 255 makes every sample one byte, and the single newline after it is where the
    // pixel data begins.
    if (!f || std::fprintf(f, "P6\n%d %d\n255\n", w, h) < 0) return false;
    std::vector<std::uint8_t> row(std::size_t(w) * 3);
    for (int i = 0; i < h; ++i) {
        const std::uint8_t* in = pic.PixelAt(x, y + i);
        for (int column = 0; column < w; ++column) {
            row[3 * std::size_t(column)] = in[3 * column + 2];
            row[3 * std::size_t(column) + 1] = in[3 * column + 1];
            row[3 * std::size_t(column) + 2] = in[3 * column];
        }
        // A short write returns without reaching Commit.
        if (std::fwrite(row.data(), 1, row.size(), f) != row.size()) return false;
    }
    return out.Commit();
}

} // namespace BrvImgUt
