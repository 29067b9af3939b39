#pragma once
// The body of an effect library item as bytes: what follows the 96-byte
// item head, by family.
//
//   1100, 1300, 1400  the family block (32, 48, 32 bytes), then the tile part
//   1200              the 206-byte mirror block; when its type code (int16 at
//                     2) is above 900 an int16 polygon count (at most 10) and
//                     that many 136-byte polygons; then the tile part
//   9000              combination block (76), pattern block (56), then as
//                     many entries as the uint16 at 28 of the combination
//                     block: an 84-byte entry, a counted string, and the
//                     8-byte elements the entry declares
//   others            nothing
//
// The tile part is a 32-byte TTileParams block, an int32 step count and
// that many 20-byte steps.
//
// Every count is checked against the bytes that remain before anything is
// read or allocated, so a damaged count is reported as damage.
#include <cstdint>
#include <vector>

class TActStr;
class TBinFile;

class TLibItemBody {
  public:
    static constexpr std::int16_t kMaxPolygons = 10;
    // TTileParams byte 11 (centre mode) above this is stored as 0.
    static constexpr std::uint8_t kMaxCentreMode = 3;

    // Reads the body of an item of family from file's position to its end,
    // exactly as stored. False when it is incomplete or a count in it is out
    // of range; the file position is then undefined.
    bool Read(TBinFile& file, std::int32_t family);

    // The body a record is written as: the record's family block, its
    // polygons, its display settings and tile steps, or its combination
    // lists. False for a record of no library family.
    bool Build(const TActStr& record);

    std::vector<std::uint8_t> bytes;
    // Offset of the TTileParams block in bytes; -1 when there is none.
    std::int64_t tileParamsOffset = -1;

    // The display settings of an effect record in a tile block's bytes 0-31.
    static void PutDisplaySettings(const TActStr& record, std::uint8_t* tileBlock);
    // The zoom as whole percent, rounded to nearest (a truncation would lose
    // a percent at every save) and kept to the byte that holds it.
    static std::uint8_t ZoomPercentByte(float zoom);

  private:
    bool Take(TBinFile& file, std::int64_t count);
    bool TakeTilePart(TBinFile& file);
    bool TakeMirror(TBinFile& file);
    bool TakeCombo(TBinFile& file);
    void Put(const void* data, std::size_t count);
    void Put16(int value);
    void Put32(std::int32_t value);
    void BuildTilePart(const TActStr& record);

    std::int64_t remaining_ = 0;
};
