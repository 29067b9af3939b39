#pragma once
// EXIF blocks and TIFF files: building a self-contained EXIF block (a small
// TIFF byte stream) from a TIFF file's first IFD, and appending the EXIF
// sub-IFD of such a block to a TIFF file that was just written.
//
// Block built from a file, in the file's byte order:
//   0   byte-order mark, 42, offset 8 of IFD0
//   8   IFD0: count n, the kept entries, next-IFD 0, then their out-of-line values
//   L0  the EXIF sub-IFD: count m, its entries, 0, then their values
//   L1  the interoperability IFD: count k, its entries, 0, then their values
// IFD0 keeps the tags of kIfd0Tags; the pointer entries (34665, 40965) get
// the new positions L0 and L1. Sizes are 32-bit and checked against the
// file; an entry whose data cannot be read is dropped rather than left
// pointing at bytes the block does not hold, and so is a pointer whose IFD
// cannot be read.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace BrvImgUt {

class FileReader;

class TiffExif {
  public:
    enum Tag : std::uint16_t {
        kImageDescription = 270,
        kMake = 271,
        kModel = 272,
        kOrientation = 274,
        kSoftware = 305,
        kDateTime = 306,
        kArtist = 315,
        kCopyright = 33432,
        kExifIfd = 34665,
        kInteropIfd = 40965,
    };
    static constexpr std::uint16_t kIfd0Tags[] = {kImageDescription, kMake,      kModel,  kOrientation,
                                                  kSoftware,         kDateTime,  kArtist, kCopyright,
                                                  kExifIfd,          kInteropIfd};
    // Bytes of one value of the TIFF field types 0 to 13 (0: none).
    static constexpr std::uint8_t kTypeSizes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    static constexpr int kDefinedTypes = 14;
    // The TIFF header and one IFD entry.
    enum Layout : int {
        kHeaderSize = 8,
        kMagicAt = 2,
        kFirstIfdAt = 4,
        kEntrySize = 12,
        kEntryTag = 0,
        kEntryType = 2,
        kEntryCount = 4,
        kEntryValue = 8,
    };
    // A block larger than this is not built.
    static constexpr std::uint32_t kMaxBlockBytes = 64u << 20;

    // The EXIF block of the TIFF file at path; empty when the file has no
    // kept IFD0 tag or cannot be read.
    static std::vector<std::uint8_t> Repack(const std::string& path);
    // The same of the file open in `file`.
    static std::vector<std::uint8_t> Repack(FileReader& file);

    // The field type that the file's first IFD stores the tag with; -1 when
    // the tag is absent or the file cannot be read.
    static int Ifd0EntryType(FileReader& file, std::uint16_t tag);

    // The IFD0 facts of an EXIF block that a writer needs.
    struct BlockInfo {
        bool bigEndian = false;
        std::uint32_t ifd0 = 0;
        std::uint16_t entries = 0;
    };
    // A block with a valid header whose IFD0 entries lie inside it.
    static bool CheckBlock(const std::vector<std::uint8_t>& block, BlockInfo& info);

    // Appends the EXIF sub-IFD found at subIfdOffset of block (and the
    // interoperability IFD it points to) to the TIFF file open in f, in the
    // file's byte order, and points the file's IFD0 entry 34665 at it.
    // False only when a read or write of the file fails; a file without such
    // an entry is left as it is.
    static bool AppendSubIfd(std::FILE* f, const std::vector<std::uint8_t>& block,
                             std::uint32_t subIfdOffset);
};

} // namespace BrvImgUt
