/*
 * Keeps fixed-size records in a temporary file that belongs to one object. Create makes the file,
 * Append fills it, and SeekRecord followed by ReadNext reads it back. Append leaves stepCount
 * alone, so the count is the caller's to keep.
 */
#include "data/TScrStream.h"

#include "engine/TBinFile.h"
#include "engine/TDataFolders.h"

#include <cstdio>
#include <unistd.h>

TScrStream::TScrStream(const char* prefix, int recordSize) : prefix_(prefix), recordSize_(recordSize) {}

TScrStream::~TScrStream() {
    Remove();
}

bool TScrStream::IsOpen() const {
    return file_ && file_->IsOpen();
}

bool TScrStream::Create(const std::string& folder, int slot) {
    Remove();
    std::string stamp;
    TDataFolders::MakeTimeStamp(stamp);
    // The name carries a unique part as well: a shared temporary folder
    // must never hand this file to another user or another player.
    std::string pattern = folder + prefix_ + std::to_string(slot) + stamp + "XXXXXX.tmp";
    // The 4 is the length of ".tmp"; mkstemps replaces the X's before it in place, so pattern then
    // holds the real name.
    const int fd = mkstemps(pattern.data(), 4);
    if (fd < 0) return false;
    ::close(fd);
    auto file = std::make_unique<TBinFile>();
    if (!file->OpenUpdate(pattern)) {
        // path_ is not set yet, so Remove could not find this file later.
        std::remove(pattern.c_str());
        return false;
    }
    path_ = pattern;
    file_ = std::move(file);
    return true;
}

void TScrStream::Remove() {
    file_.reset();
    if (!path_.empty()) std::remove(path_.c_str());
    path_.clear();
    stepCount = 0;
}

bool TScrStream::Append(const std::uint8_t* record) {
    return file_ && file_->WriteBytes(record, std::size_t(recordSize_));
}

bool TScrStream::SeekRecord(std::int64_t index) {
    return file_ && index >= 0 && file_->Seek(index * recordSize_);
}

bool TScrStream::ReadNext(std::uint8_t* record) {
    return file_ && file_->ReadBytes(record, std::size_t(recordSize_));
}
