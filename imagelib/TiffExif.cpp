#include "imagelib/TiffExif.h"

#include "imagelib/FileReader.h"
#include "platform/LeBytes.h"

#include <algorithm>
#include <cstring>

namespace BrvImgUt {

namespace {

struct Entry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::uint8_t value[4] = {};     // as stored, in the source's byte order
    std::vector<std::uint8_t> data; // out-of-line value, in the source's byte order
    bool outOfLine = false;
};
using Ifd = std::vector<Entry>;

std::uint64_t DataSize(std::uint16_t type, std::uint32_t count) {
    return type < TiffExif::kDefinedTypes ? std::uint64_t(count) * TiffExif::kTypeSizes[type] : 0;
}

bool IsIfd0Tag(std::uint16_t tag) {
    return std::find(std::begin(TiffExif::kIfd0Tags), std::end(TiffExif::kIfd0Tags), tag) !=
           std::end(TiffExif::kIfd0Tags);
}

Entry DecodeEntry(const std::uint8_t* raw, bool big) {
    Entry entry;
    entry.tag = GetU16(raw, TiffExif::kEntryTag, big);
    entry.type = GetU16(raw, TiffExif::kEntryType, big);
    entry.count = GetU32(raw, TiffExif::kEntryCount, big);
    std::memcpy(entry.value, raw + TiffExif::kEntryValue, 4);
    return entry;
}

// An entry of a type that TIFF does not define keeps its four value bytes
// as one 32-bit number.
void MakeUndefinedTypePlain(Entry& entry) {
    if (entry.type < TiffExif::kDefinedTypes) return;
    entry.type = 4;
    entry.count = 1;
}

Entry* Find(Ifd& ifd, std::uint16_t tag) {
    for (Entry& entry : ifd)
        if (entry.tag == tag) return &entry;
    return nullptr;
}
// A pointer entry holds one offset; its value is given when the IFD is laid out.
void MakePointerPlain(Ifd& ifd, std::uint16_t tag) {
    if (Entry* entry = Find(ifd, tag)) {
        if (entry->type != 4 && entry->type != 13) entry->type = 4;
        entry->count = 1;
        entry->data.clear();
        entry->outOfLine = false;
    }
}
std::uint32_t PointerValue(const Entry& entry, bool big) {
    return entry.type == 3 ? GetU16(entry.value, 0, big) : GetU32(entry.value, 0, big);
}
void Drop(Ifd& ifd, std::uint16_t tag) {
    ifd.erase(std::remove_if(ifd.begin(), ifd.end(), [tag](const Entry& e) { return e.tag == tag; }),
              ifd.end());
}

// Reads IFDs of a TIFF file with every offset checked against the file.
class FileIfdReader {
  public:
    FileIfdReader(FileReader& file, bool big) : file_(file), big_(big) {}

    // firstIfd: keep only the IFD0 tags of defined types.
    bool ReadIfd(std::uint32_t offset, bool firstIfd, Ifd& ifd) {
        std::uint8_t countField[2];
        if (!file_.SeekTo(offset) || !file_.Read(countField, 2)) return false;
        const std::uint16_t count = GetU16(countField, 0, big_);
        std::vector<std::uint8_t> raw(std::size_t(count) * TiffExif::kEntrySize);
        if (!file_.Read(raw.data(), raw.size())) return false;
        for (std::uint16_t i = 0; i < count; ++i) {
            Entry entry = DecodeEntry(&raw[std::size_t(i) * TiffExif::kEntrySize], big_);
            if (firstIfd && (!IsIfd0Tag(entry.tag) || entry.type >= TiffExif::kDefinedTypes)) continue;
            MakeUndefinedTypePlain(entry);
            if (FetchData(entry)) ifd.push_back(std::move(entry));
        }
        return true;
    }

    std::uint64_t total = 0; // out-of-line bytes fetched so far

  private:
    // False when the entry's data lies outside the file: the entry is dropped.
    bool FetchData(Entry& entry) {
        const std::uint64_t size = DataSize(entry.type, entry.count);
        if (size <= 4) return true;
        const std::uint32_t at = GetU32(entry.value, 0, big_);
        total += size;
        if (total > TiffExif::kMaxBlockBytes || std::uint64_t(at) + size > std::uint64_t(file_.Size()))
            return false;
        entry.data.resize(std::size_t(size));
        entry.outOfLine = true;
        return file_.SeekTo(at) && file_.Read(entry.data.data(), entry.data.size());
    }

    FileReader& file_;
    bool big_;
};

// Converts the values of one entry between byte orders, item by item.
void ConvertItems(std::uint8_t* bytes, std::size_t size, std::uint16_t type, bool fromBig, bool toBig) {
    if (fromBig == toBig || type >= TiffExif::kDefinedTypes) return;
    const int typeSize = TiffExif::kTypeSizes[type];
    // Rationals are pairs of 32-bit numbers; doubles are single 64-bit items.
    const int item = (typeSize == 8 && type != 12) ? 4 : typeSize;
    if (item < 2) return;
    for (std::size_t at = 0; at + std::size_t(item) <= size; at += std::size_t(item))
        std::reverse(bytes + at, bytes + at + item);
}

// Lays IFDs out one after another; an IFD's values follow its entries.
class IfdWriter {
  public:
    IfdWriter(bool fromBig, bool toBig, std::uint32_t base) : fromBig_(fromBig), toBig_(toBig), base_(base) {}

    // Appends ifd at the current end; returns its position (base included).
    // pointers: tag -> position that the entry's value is to receive.
    std::uint32_t Add(const Ifd& ifd,
                      const std::vector<std::pair<std::uint16_t, std::uint32_t>>& pointers = {}) {
        const std::uint32_t start = Position();
        std::uint32_t dataAt = start + 2 + std::uint32_t(ifd.size()) * TiffExif::kEntrySize + 4;
        std::uint8_t field[4];
        PutU16(field, 0, std::uint16_t(ifd.size()), toBig_);
        bytes.insert(bytes.end(), field, field + 2);
        for (const Entry& entry : ifd) {
            std::uint8_t raw[TiffExif::kEntrySize];
            PutU16(raw, TiffExif::kEntryTag, entry.tag, toBig_);
            PutU16(raw, TiffExif::kEntryType, entry.type, toBig_);
            PutU32(raw, TiffExif::kEntryCount, entry.count, toBig_);
            std::uint8_t* value = raw + TiffExif::kEntryValue;
            std::memcpy(value, entry.value, 4);
            const auto pointer = std::find_if(pointers.begin(), pointers.end(),
                                              [&entry](const auto& p) { return p.first == entry.tag; });
            if (pointer != pointers.end()) {
                PutU32(value, 0, pointer->second, toBig_);
            } else if (entry.outOfLine) {
                PutU32(value, 0, dataAt, toBig_);
                dataAt += std::uint32_t(entry.data.size());
            } else if (entry.type < TiffExif::kDefinedTypes) {
                ConvertItems(value, std::size_t(DataSize(entry.type, entry.count)), entry.type, fromBig_,
                             toBig_);
            } else if (fromBig_ != toBig_) {
                std::reverse(value, value + 4);
            }
            bytes.insert(bytes.end(), raw, raw + sizeof raw);
        }
        PutU32(field, 0, 0, toBig_);
        bytes.insert(bytes.end(), field, field + 4);
        for (const Entry& entry : ifd) {
            if (!entry.outOfLine) continue;
            const std::size_t at = bytes.size();
            bytes.insert(bytes.end(), entry.data.begin(), entry.data.end());
            ConvertItems(&bytes[at], entry.data.size(), entry.type, fromBig_, toBig_);
        }
        return start;
    }
    std::uint32_t Position() const { return base_ + std::uint32_t(bytes.size()); }
    // The size an IFD will take, values included.
    static std::uint64_t SizeOf(const Ifd& ifd) {
        std::uint64_t size = 2 + std::uint64_t(ifd.size()) * TiffExif::kEntrySize + 4;
        for (const Entry& entry : ifd)
            if (entry.outOfLine) size += entry.data.size();
        return size;
    }

    std::vector<std::uint8_t> bytes;

  private:
    bool fromBig_, toBig_;
    std::uint32_t base_;
};

// An IFD inside an EXIF block, every entry and value checked against the block.
bool BlockIfd(const std::vector<std::uint8_t>& block, std::uint32_t offset, bool big, Ifd& ifd) {
    std::uint16_t count = 0;
    if (!ReadU16(block, offset, big, count)) return false;
    if (std::uint64_t(offset) + 2 + std::uint64_t(count) * TiffExif::kEntrySize + 4 > block.size())
        return false;
    for (std::uint16_t i = 0; i < count; ++i) {
        Entry entry = DecodeEntry(&block[offset + 2 + std::size_t(i) * TiffExif::kEntrySize], big);
        MakeUndefinedTypePlain(entry);
        const std::uint64_t size = DataSize(entry.type, entry.count);
        if (size > 4) {
            const std::uint32_t at = GetU32(entry.value, 0, big);
            if (std::uint64_t(at) + size <= block.size()) {
                entry.data.assign(block.begin() + at, block.begin() + std::ptrdiff_t(at + size));
                entry.outOfLine = true;
            } else {
                // Data the block does not hold: the old value as one number.
                entry.type = 4;
                entry.count = 1;
            }
        }
        ifd.push_back(std::move(entry));
    }
    return true;
}

bool ReadAt(std::FILE* f, std::int64_t at, std::uint8_t* out, std::size_t size) {
    return ::fseeko(f, off_t(at), SEEK_SET) == 0 && std::fread(out, 1, size, f) == size;
}
bool WriteAt(std::FILE* f, std::int64_t at, const std::uint8_t* data, std::size_t size) {
    return ::fseeko(f, off_t(at), SEEK_SET) == 0 && std::fwrite(data, 1, size, f) == size;
}

} // namespace

namespace {

// The three directories a block carries: IFD0, the Exif sub-IFD and the
// interoperability IFD, which hangs off the sub-IFD or, failing that, IFD0.
struct ExifTree {
    Ifd ifd0, exif, interop;
    bool interopInExif = false;
    Ifd& InteropOwner() { return interopInExif ? exif : ifd0; }
};

// The byte order of a TIFF header ("MM" big-endian, "II" little-endian with
// the magic 42); false for anything else.
bool ReadByteOrder(const std::uint8_t* header, bool& big) {
    if (header[0] == 'M' && header[1] == 'M')
        big = true;
    else if (header[0] == 'I' && header[1] == 'I')
        big = false;
    else
        return false;
    return GetU16(header, TiffExif::kMagicAt, big) == 42;
}

// The directories of the file; a pointer whose directory cannot be read is
// dropped, and the pointers kept become plain entries again. False when IFD0
// cannot be read or keeps nothing.
bool ReadTree(FileReader& file, const std::uint8_t* header, bool big, ExifTree& tree) {
    FileIfdReader reader(file, big);
    if (!reader.ReadIfd(GetU32(header, TiffExif::kFirstIfdAt, big), true, tree.ifd0) || tree.ifd0.empty())
        return false;

    const Entry* exifPointer = Find(tree.ifd0, TiffExif::kExifIfd);
    if (!exifPointer || !reader.ReadIfd(PointerValue(*exifPointer, big), false, tree.exif)) {
        Drop(tree.ifd0, TiffExif::kExifIfd);
        tree.exif.clear();
    }
    // The sub-IFD's own interoperability pointer wins over one in IFD0.
    tree.interopInExif = Find(tree.exif, TiffExif::kInteropIfd) != nullptr;
    if (tree.interopInExif) Drop(tree.ifd0, TiffExif::kInteropIfd);
    Ifd& interopOwner = tree.InteropOwner();
    const Entry* interopPointer = Find(interopOwner, TiffExif::kInteropIfd);
    if (!interopPointer || !reader.ReadIfd(PointerValue(*interopPointer, big), false, tree.interop))
        Drop(interopOwner, TiffExif::kInteropIfd);
    if (tree.ifd0.empty()) return false;
    MakePointerPlain(tree.ifd0, TiffExif::kExifIfd);
    MakePointerPlain(interopOwner, TiffExif::kInteropIfd);
    return true;
}

// The block: the header, then IFD0, the sub-IFD and the interoperability
// IFD one after the other, each pointer written with its target's place.
// Empty when it would outgrow kMaxBlockBytes.
std::vector<std::uint8_t> WriteTree(ExifTree& tree, const std::uint8_t* header, bool big) {
    Ifd& interopOwner = tree.InteropOwner();
    const std::uint64_t total =
        TiffExif::kHeaderSize + IfdWriter::SizeOf(tree.ifd0) +
        (Find(tree.ifd0, TiffExif::kExifIfd) ? IfdWriter::SizeOf(tree.exif) : 0) +
        (Find(interopOwner, TiffExif::kInteropIfd) ? IfdWriter::SizeOf(tree.interop) : 0);
    if (total > TiffExif::kMaxBlockBytes) return {};

    // Positions first, so that each pointer entry can be written with its target.
    const std::uint32_t l0 = std::uint32_t(TiffExif::kHeaderSize + IfdWriter::SizeOf(tree.ifd0));
    const bool withExif = Find(tree.ifd0, TiffExif::kExifIfd) != nullptr;
    const std::uint32_t l1 = l0 + (withExif ? std::uint32_t(IfdWriter::SizeOf(tree.exif)) : 0);
    const bool withInterop = Find(interopOwner, TiffExif::kInteropIfd) != nullptr;

    IfdWriter writer(big, big, TiffExif::kHeaderSize);
    std::vector<std::pair<std::uint16_t, std::uint32_t>> ifd0Pointers;
    if (withExif) ifd0Pointers.emplace_back(TiffExif::kExifIfd, l0);
    if (withInterop && !tree.interopInExif) ifd0Pointers.emplace_back(TiffExif::kInteropIfd, l1);
    writer.Add(tree.ifd0, ifd0Pointers);
    if (withExif) {
        std::vector<std::pair<std::uint16_t, std::uint32_t>> exifPointers;
        if (withInterop && tree.interopInExif) exifPointers.emplace_back(TiffExif::kInteropIfd, l1);
        writer.Add(tree.exif, exifPointers);
    }
    if (withInterop) writer.Add(tree.interop);

    std::vector<std::uint8_t> block(TiffExif::kHeaderSize);
    std::memcpy(block.data(), header, 2);
    PutU16(block.data(), TiffExif::kMagicAt, 42, big);
    PutU32(block.data(), TiffExif::kFirstIfdAt, TiffExif::kHeaderSize, big);
    block.insert(block.end(), writer.bytes.begin(), writer.bytes.end());
    return block;
}

} // namespace

std::vector<std::uint8_t> TiffExif::Repack(const std::string& path) {
    FileReader file;
    if (!file.Open(path)) return {};
    return Repack(file);
}

std::vector<std::uint8_t> TiffExif::Repack(FileReader& file) {
    std::uint8_t header[kHeaderSize];
    if (!file.SeekTo(0) || !file.Read(header, sizeof header)) return {};
    bool big = false;
    if (!ReadByteOrder(header, big)) return {};
    ExifTree tree;
    if (!ReadTree(file, header, big, tree)) return {};
    return WriteTree(tree, header, big);
}

int TiffExif::Ifd0EntryType(FileReader& file, std::uint16_t tag) {
    std::uint8_t header[kHeaderSize];
    if (!file.SeekTo(0) || !file.Read(header, sizeof header)) return -1;
    const bool big = header[0] == 'M';
    std::uint8_t countField[2];
    if (!file.SeekTo(GetU32(header, kFirstIfdAt, big)) || !file.Read(countField, 2)) return -1;
    for (std::uint16_t i = GetU16(countField, 0, big); i > 0; --i) {
        std::uint8_t entry[kEntrySize];
        if (!file.Read(entry, sizeof entry)) return -1;
        if (GetU16(entry, kEntryTag, big) == tag) return GetU16(entry, kEntryType, big);
    }
    return -1;
}

bool TiffExif::CheckBlock(const std::vector<std::uint8_t>& block, BlockInfo& info) {
    if (block.size() < kHeaderSize) return false;
    info.bigEndian = block[0] == 'M' && block[1] == 'M';
    if (GetU16(block.data(), kMagicAt, info.bigEndian) != 42) return false;
    info.ifd0 = GetU32(block.data(), kFirstIfdAt, info.bigEndian);
    if (!ReadU16(block, info.ifd0, info.bigEndian, info.entries)) return false;
    return std::uint64_t(info.ifd0) + 2 + std::uint64_t(info.entries) * kEntrySize <= block.size();
}

bool TiffExif::AppendSubIfd(std::FILE* f, const std::vector<std::uint8_t>& block,
                            std::uint32_t subIfdOffset) {
    std::uint8_t header[kHeaderSize];
    if (!ReadAt(f, 0, header, sizeof header)) return false;
    const bool fileBig = header[0] == 'M';
    if (GetU16(header, kMagicAt, fileBig) != 42) return true; // not a classic TIFF: nothing to point at
    const std::uint32_t ifd0 = GetU32(header, kFirstIfdAt, fileBig);
    std::uint8_t countField[2];
    if (!ReadAt(f, ifd0, countField, 2)) return false;
    const std::uint16_t count = GetU16(countField, 0, fileBig);
    std::vector<std::uint8_t> entries(std::size_t(count) * kEntrySize);
    if (!ReadAt(f, std::int64_t(ifd0) + 2, entries.data(), entries.size())) return false;
    std::int64_t pointerAt = -1;
    for (std::uint16_t i = 0; i < count; ++i)
        if (GetU16(entries.data(), std::size_t(i) * kEntrySize + kEntryTag, fileBig) == kExifIfd)
            pointerAt = std::int64_t(ifd0) + 2 + std::int64_t(i) * kEntrySize + kEntryValue;
    if (pointerAt < 0) return true;

    if (::fseeko(f, 0, SEEK_END) != 0) return false;
    std::int64_t end = ::ftello(f);
    if (end < 0) return false;
    if (end % 2 != 0) {
        const std::uint8_t zero = 0;
        if (std::fwrite(&zero, 1, 1, f) != 1) return false;
        ++end;
    }
    if (end > std::int64_t(0xFFFFFFFFu) - std::int64_t(block.size()) * 2 - 64) return false;

    const bool blockBig = block.size() >= 2 && block[0] == 'M' && block[1] == 'M';
    Ifd exif, interop;
    // A block too short for the sub-IFD's entries gives an empty sub-IFD.
    if (!BlockIfd(block, subIfdOffset, blockBig, exif)) exif.clear();
    const Entry* interopPointer = Find(exif, kInteropIfd);
    if (interopPointer && !BlockIfd(block, PointerValue(*interopPointer, blockBig), blockBig, interop))
        Drop(exif, kInteropIfd);
    MakePointerPlain(exif, kInteropIfd);
    const bool withInterop = Find(exif, kInteropIfd) != nullptr;

    IfdWriter writer(blockBig, fileBig, std::uint32_t(end));
    std::vector<std::pair<std::uint16_t, std::uint32_t>> pointers;
    if (withInterop)
        pointers.emplace_back(kInteropIfd, std::uint32_t(end + std::int64_t(IfdWriter::SizeOf(exif))));
    writer.Add(exif, pointers);
    if (withInterop) writer.Add(interop);
    if (std::fwrite(writer.bytes.data(), 1, writer.bytes.size(), f) != writer.bytes.size()) return false;

    std::uint8_t value[4];
    PutU32(value, 0, std::uint32_t(end), fileBig);
    return WriteAt(f, pointerAt, value, 4) && std::fflush(f) == 0;
}

} // namespace BrvImgUt
