#pragma once
// A sub-stream of a loaded script (its tile-shift frames or its room
// frames), copied into a temporary file of fixed-size records so that it can
// be stepped forward and backward apart from the event reading. The file is
// made with a name no one else holds and removed when the stream is.
#include <cstdint>
#include <memory>
#include <string>

class TBinFile;

class TScrStream {
  public:
    // prefix names the kind ("QuoTil", "QuoRom"); recordSize is the size of
    // one record (20 for tile steps, 44 for room steps).
    TScrStream(const char* prefix, int recordSize);
    ~TScrStream();
    TScrStream(const TScrStream&) = delete;
    TScrStream& operator=(const TScrStream&) = delete;

    // Makes a new empty file in folder named after the prefix, the slot,
    // the local date and time and ".tmp"; false (and no file) on failure.
    bool Create(const std::string& folder, int slot);
    // Closes and deletes the file; the step count becomes 0.
    void Remove();
    bool IsOpen() const;

    bool Append(const std::uint8_t* record);
    // Moves to record index; false when the position cannot be reached.
    bool SeekRecord(std::int64_t index);
    // The next record into `record`; false when it is not whole.
    bool ReadNext(std::uint8_t* record);

    const std::string& Path() const { return path_; }
    int RecordSize() const { return recordSize_; }

    std::int32_t stepCount = 0;

  private:
    const char* prefix_;
    int recordSize_;
    std::string path_;
    std::unique_ptr<TBinFile> file_;
};
