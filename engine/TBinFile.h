#pragma once
// A binary data file (configuration, effect library, script) read and written
// field by field in little-endian order at the current position.
//
// Every transfer reports through its result: true only when every byte
// moved. A failed transfer also clears Good(), so a writer may put many
// fields and check once at the end. Seeks are checked by the position
// actually reached. Nothing is thrown.
//
// Files written whole over a user's file (CreateReplacing, CommitReplace)
// go TReplacingFile's way: to a temporary file beside it renamed over it,
// or, where that new file could not be the old one in every respect, into
// the file itself once every byte is ready, its old bytes kept aside until
// the new ones are in; a failed write never leaves a half-written file in
// the user's place.
//
// Opening a file to read or update first puts back the old bytes a write in
// place of it that was cut short kept aside (TAsideCopy), and a link of
// another user in a shared sticky folder is not followed (TLinkRule): the
// open fails with ELOOP, as one that does not follow links. A file opened to
// read while another copy of the program writes it in place reads as it was
// before that write (its old bytes kept aside put over it).
#include "platform/TFileLock.h"
#include "platform/TFileOverlay.h"
#include "platform/TReplacingFile.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class TFileFaults;

// The 14-byte version header of configuration and script files: the twelve
// characters "Quorella05.7", a zero byte and a spare byte.
inline constexpr int kVersionHeaderSize = 14;
inline constexpr int kCurrentVersion = 57;

// Counted strings are read in pieces of at most this many bytes, so a reader
// never holds more than a small buffer whatever length the file claims.
inline constexpr int kCountedStringPiece = 259;

class TBinFile {
  public:
    TBinFile() = default;
    ~TBinFile();
    TBinFile(const TBinFile&) = delete;
    TBinFile& operator=(const TBinFile&) = delete;

    // Opens an existing file to read. One no larger than kWholeReadLimit is
    // read whole at once, never part before another copy's write in place
    // and part after.
    bool OpenRead(const std::string& path);
    static constexpr std::int64_t kWholeReadLimit = std::int64_t(16) << 20;
    // Opens an existing file to read and write in place.
    bool OpenUpdate(const std::string& path);
    // The same for a user's file whose changes must not be cut short: the
    // file is held (its TFileLock, unless callersLock: the caller holds
    // that for longer, and it outlives this write) from here to Close, and the writes gather
    // in memory, read back by the reads in between; Close writes them in
    // (TReplacingFile::WriteInPlace), their old bytes kept aside until the
    // new ones are synced, so a write cut short is put back at the next
    // read. False (EBUSY) when another copy holds the file for longer than
    // a lock is waited for, or with the system's reason (ENOLCK) where the
    // file system keeps no locks. The program's own temporary files (being
    // written whole, never read once cut short) are opened as OpenUpdate
    // opens them.
    bool OpenUpdateKeepingOld(const std::string& path, TFileLock* callersLock = nullptr);
    // Creates (or truncates) a file to write.
    bool Create(const std::string& path);
    // Starts a write of the whole file path; CommitReplace puts it in place.
    // False when path could not be opened for writing.
    bool CreateReplacing(const std::string& path);
    // Flushes the new bytes and puts them in the old file's place (a rename,
    // or a copy into the file). False (and the target untouched) when any
    // write, the close, the sync or the rename failed.
    bool CommitReplace();

    // Hands what was written to the system, so another handle on the same
    // file reads it; false when that failed.
    bool Flush();

    bool IsOpen() const { return file_ != nullptr; }
    // False once any transfer, seek or close has failed since opening.
    bool Good() const { return good_; }
    // Closes the file; false when the close (its final flush) failed. A
    // replacing file that was not committed is removed. A file opened
    // keeping its old bytes takes the writes gathered, unless any transfer
    // failed: it is then left as it was.
    bool Close();

    bool ReadBytes(void* buffer, std::size_t count);
    bool ReadInt32(std::int32_t& value);
    bool ReadInt16(std::int16_t& value);
    bool ReadUInt8(std::uint8_t& value);
    bool ReadFloat(float& value);

    bool WriteBytes(const void* buffer, std::size_t count);
    bool WriteInt32(std::int32_t value);
    bool WriteInt16(std::int16_t value);
    bool WriteUInt8(std::uint8_t value);
    bool WriteFloat(float value);

    // Moves to an absolute position; true only when the position reached is
    // the one asked for.
    bool Seek(std::int64_t position);
    // Moves to the end; returns the file size, -1 on failure.
    std::int64_t SeekEnd();
    // The current position, -1 when unknown.
    std::int64_t Tell() const;
    // The file's size without moving; -1 when unknown.
    std::int64_t Size() const;

    // A 32-bit length n and n bytes of text without a terminator. The text
    // is read in pieces of at most 259 bytes, each cut at its first zero
    // byte; the position always ends after the n stored bytes. A length of 0
    // or below reads as empty. On a short piece out keeps what came before.
    bool ReadCountedString(std::string& out);
    bool WriteCountedString(const std::string& text);

    // Reads the 14 header bytes and gives their version number; false when
    // fewer than 14 bytes could be read (version is then 0).
    bool ReadVersionHeader(int& version);
    bool WriteVersionHeader(const std::uint8_t (&header)[kVersionHeaderSize]);

    // The version number of a header: the decimal digits among bytes 8 to
    // 12, joined in order, every other byte skipped ("Quorella05.7" gives 57).
    static int VersionFromHeader(const std::uint8_t* header);
    // The header this program writes.
    static void MakeVersionHeader(std::uint8_t (&header)[kVersionHeaderSize]);

    FILE* Handle() const { return file_; }

    // The system's error number of the first failure since opening, 0 when
    // none was reported (a short read at the end of a file has none).
    int Error() const { return error_; }
    // A name that opens the new bytes while a replacing write is open.
    const std::string& TempPath() const;
    // The replacing write's file while one is open (null otherwise).
    TReplacingFile* Replacing() const { return replacing_.get(); }

    // The next CreateReplacing of a file that does not exist yet gives it
    // source's owner, group, mode and extended attributes as far as it can
    // (TReplacingFile::TakeNewAttributesFrom).
    void TakeNewAttributesFrom(const std::string& source) { newFrom_ = source; }

    // The caller holds the lock of the file the next CreateReplacing writes
    // (TFileLock) for longer: a write in place takes no second one. lock
    // outlives the write.
    void LockedByCaller(TFileLock& lock) { callersLock_ = &lock; }

    // Puts the following files of this object under a fault layer (null:
    // none). Tests play full disks and kills this way.
    void SetFaults(TFileFaults* faults) {
        faults_ = faults;
        if (replacing_) replacing_->SetFaults(faults);
    }

  private:
    bool Open(const std::string& path, int flags, const char* mode);
    bool Fail(int error = 0);
    // Puts a stream over an overlay of the open file in the plain stream's
    // place; the overlay reads the file through a descriptor of its own.
    bool Overlay(std::unique_ptr<TFileOverlay> overlay, int fd, const char* mode);
    bool CloseKeepingOld();
    void Discard();
    void Started();

    FILE* file_ = nullptr;
    bool good_ = false;
    int error_ = 0;
    TFileFaults* faults_ = nullptr;
    std::string newFrom_;
    TFileLock* callersLock_ = nullptr;
    std::unique_ptr<TReplacingFile> replacing_;
    // A file read beside a live write in place (its old bytes over it), or
    // opened keeping its old bytes (the writes gathered over it): the stream
    // works on the overlay, which reads the file at overlaid_.
    std::unique_ptr<TFileOverlay> overlay_;
    int overlaid_ = -1;
    // A file opened keeping its old bytes: its lock (none where the caller
    // holds it), the lock its write holds (this one's or the caller's:
    // its old bytes are kept where that lies), and where its links lead.
    bool keepingOld_ = false;
    std::unique_ptr<TFileLock> lock_;
    TFileLock* heldLock_ = nullptr;
    std::string heldPath_;
};
