/*
 * Moves whole files in blocks, so memory use does not grow with file size. Copy and Backup both
 * check the source, set up the output, fill it through Append and commit last, so a failure at any
 * step returns false with nothing committed. SameBytes and NotOlder only read their two files.
 */
#include "data/TFileCopy.h"

#include "engine/TBinFile.h"
#include "platform/TReplacingFile.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace {
// 65536 bytes: a file of 150000 bytes passes in pieces of 65536, 65536 and 18928.
constexpr std::size_t kCopyBlock = 1 << 16;
}

bool TFileCopy::Append(const std::string& from, TBinFile& out) {
    TBinFile in;
    if (!in.OpenRead(from)) return false;
    const std::int64_t size = in.Size();
    if (size < 0) return false;
    std::vector<std::uint8_t> buffer(kCopyBlock);
    // An empty source skips the loop and counts as a complete copy.
    for (std::int64_t done = 0; done < size;) {
        const std::size_t piece = std::size_t(std::min<std::int64_t>(size - done, std::int64_t(kCopyBlock)));
        if (!in.ReadBytes(buffer.data(), piece) || !out.WriteBytes(buffer.data(), piece)) return false;
        done += std::int64_t(piece);
    }
    return true;
}

bool TFileCopy::Copy(const std::string& from, const std::string& to, TFileFaults* faults, TFileLock* toLock) {
    struct stat source {};
    // Tested before CreateReplacing, so an unreadable source fails before any output is set up.
    // stat follows links, so the mode is that of the file itself.
    if (!TBinFile().OpenRead(from) || ::stat(from.c_str(), &source) != 0) return false;
    TBinFile out;
    out.SetFaults(faults);
    if (toLock) out.LockedByCaller(*toLock);
    if (!out.CreateReplacing(to)) return false;
    // A copy is readable by no one its source keeps out: a private script
    // stays private.
    if (!out.Replacing()->NarrowMode(source.st_mode)) return false;
    return Append(from, out) && out.CommitReplace();
}

bool TFileCopy::Backup(const std::string& from, const std::string& to, TFileFaults* faults) {
    if (!TBinFile().OpenRead(from)) return false;
    const std::string source = TReplacingFile::FollowLinks(from);
    TBinFile out;
    out.SetFaults(faults);
    // Must come before CreateReplacing, the call that sets up the new file.
    out.TakeNewAttributesFrom(source);
    if (!out.CreateReplacing(to)) return false;
    return Append(from, out) && out.CommitReplace();
}

bool TFileCopy::SameBytes(const std::string& a, const std::string& b) {
    TBinFile first;
    TBinFile second;
    if (!first.OpenRead(a) || !second.OpenRead(b)) return false;
    const std::int64_t size = first.Size();
    if (size < 0 || size != second.Size()) return false;
    std::vector<std::uint8_t> pieceA(kCopyBlock);
    std::vector<std::uint8_t> pieceB(kCopyBlock);
    for (std::int64_t done = 0; done < size;) {
        const std::size_t piece = std::size_t(std::min<std::int64_t>(size - done, std::int64_t(kCopyBlock)));
        // Only piece bytes are compared: after a short last block the buffers still end in bytes
        // of the block before.
        if (!first.ReadBytes(pieceA.data(), piece) || !second.ReadBytes(pieceB.data(), piece) ||
            !std::equal(pieceA.begin(), pieceA.begin() + std::ptrdiff_t(piece), pieceB.begin()))
            return false;
        done += std::int64_t(piece);
    }
    return true;
}

bool TFileCopy::NotOlder(const std::string& a, const std::string& b) {
    std::error_code errorA, errorB;
    const auto timeA = std::filesystem::last_write_time(std::filesystem::u8path(a), errorA);
    const auto timeB = std::filesystem::last_write_time(std::filesystem::u8path(b), errorB);
    // Equal times count as not older. The errors must be tested too, because a failed
    // last_write_time returns the smallest time, which would make any a look newer than a missing
    // b.
    return !errorA && !errorB && timeA >= timeB;
}
