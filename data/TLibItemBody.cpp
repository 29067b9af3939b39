/*
 * Converts the body of a library item between a file, a flat byte vector and a record. Read picks
 * the parts by family and pulls each one in through Take, which appends to bytes and charges
 * remaining_; counts are decoded from the end of what was just appended. Build picks by the
 * record's class and appends the same parts in the same order through Put, so any change to the
 * layout has to be made on both sides. Both start by resetting bytes and tileParamsOffset, so one
 * object can be used again.
 */
#include "data/TLibItemBody.h"

#include "data/TComboStr.h"
#include "engine/TBinFile.h"
#include "engine/TFunStr.h"
#include "engine/TM3DStr.h"
#include "engine/TMirStr.h"
#include "engine/TOptBlock.h"
#include "engine/TQuoStr.h"
#include "platform/CheckedMath.h"
#include "platform/LeBytes.h"

#include <algorithm>
#include <cmath>

namespace {

// Widened to 64 bits so that a count times a size cannot overflow: 2000000000 steps of 20 bytes
// are 40000000000, far past an int32.
std::int64_t Size(RecordSizeIndex index) {
    return kRecordSizes[index];
}

std::int64_t FamilyBlockSize(std::int32_t family) {
    switch (family) {
    case kFamilyKaleidoscope:
        return Size(kRsQuoParams);
    case kFamilyMirror:
        return Size(kRsMirParams);
    case kFamily3DMirror:
        return Size(kRsM3DParams);
    case kFamilyFunnel:
        return Size(kRsFunParams);
    default:
        return 0;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Reading

bool TLibItemBody::Take(TBinFile& file, std::int64_t count) {
    // Must stand before the resize: a huge count would otherwise be allocated first, and a
    // negative one would turn into a huge size_t. After a failed read bytes keeps its new length
    // with unfilled content, so callers give up at once.
    if (count < 0 || count > remaining_) return false;
    const std::size_t start = bytes.size();
    bytes.resize(start + std::size_t(count));
    if (!file.ReadBytes(bytes.data() + start, std::size_t(count))) return false;
    remaining_ -= count;
    return true;
}

bool TLibItemBody::Read(TBinFile& file, std::int32_t family) {
    bytes.clear();
    tileParamsOffset = -1;
    const std::int64_t size = file.Size();
    const std::int64_t here = file.Tell();
    // The allowance runs to the end of the file, not of the item, since the item head records no
    // body length.
    if (size < 0 || here < 0 || here > size) return false;
    remaining_ = size - here;

    switch (family) {
    case kFamilyKaleidoscope:
    case kFamily3DMirror:
    case kFamilyFunnel:
        return Take(file, FamilyBlockSize(family)) && TakeTilePart(file);
    case kFamilyMirror:
        return TakeMirror(file) && TakeTilePart(file);
    case kFamilyCombo:
        return TakeCombo(file);
    default:
        // A family without a body is a success with bytes empty and tileParamsOffset at -1.
        return true;
    }
}

bool TLibItemBody::TakeMirror(TBinFile& file) {
    if (!Take(file, Size(kRsMirParams))) return false;
    // Without stored polygons the count field is absent too, and the tile part follows the block
    // directly.
    if (!TMirParams::StoresPolygons(LeGet16(bytes.data(), TMirParams::kTypeCode))) return true;
    if (!Take(file, Size(kRsInt16))) return false;
    const std::int16_t count = LeGet16(bytes.data(), int(bytes.size() - 2));
    // More than ten is damage, but zero or a negative count (0xFFFF reads as -1) is accepted as no
    // polygons, and the field stays in bytes as stored.
    if (count > kMaxPolygons) return false;
    return count <= 0 || Take(file, std::int64_t(count) * Size(kRsMirPoly));
}

bool TLibItemBody::TakeTilePart(TBinFile& file) {
    // Noted before the block is appended, so it is the block's first byte: 206 + 2 + 3 * 136 = 616
    // for a mirror item with three polygons.
    tileParamsOffset = std::int64_t(bytes.size());
    if (!Take(file, Size(kRsTileParams)) || !Take(file, Size(kRsInt))) return false;
    const std::int32_t steps = LeGet32(bytes.data(), int(bytes.size() - 4));
    if (steps <= 0) return true;
    // A count the file cannot hold is damage, found before anything is read.
    return Take(file, std::int64_t(steps) * kTileStepSize);
}

bool TLibItemBody::TakeCombo(TBinFile& file) {
    if (!Take(file, Size(kRsCombo))) return false;
    // Read as unsigned, so up to 65535 entries are possible; Build limits itself to the same
    // number.
    const int entries = LeGetU16(bytes.data(), int(TComboStr::kEntryCountOffset));
    if (!Take(file, Size(kRsPattern))) return false;
    for (int i = 0; i < entries; ++i) {
        const std::size_t entryStart = bytes.size();
        if (!Take(file, Size(kRsComboEntry)) || !Take(file, Size(kRsInt))) return false;
        const std::int32_t nameLength = LeGet32(bytes.data(), int(bytes.size() - 4));
        if (nameLength > 0 && !Take(file, nameLength)) return false;
        TComboStr::Entry entry;
        // entryStart is an index, not a pointer, because each Take may reallocate bytes. The entry
        // is decoded to learn how many elements come after its name.
        entry.Load(bytes.data() + entryStart, TComboStr::Entry::kSize);
        const int elements = TComboStr::DeclaredElements(entry);
        if (elements > 0 && !Take(file, std::int64_t(elements) * Size(kRsComboElement))) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Building

void TLibItemBody::Put(const void* data, std::size_t count) {
    // data must not point into bytes, which the insertion may reallocate.
    const auto* from = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), from, from + count);
}

void TLibItemBody::Put16(int value) {
    std::uint8_t field[2];
    LePut16(field, 0, value);
    Put(field, sizeof field);
}

void TLibItemBody::Put32(std::int32_t value) {
    std::uint8_t field[4];
    LePut32(field, 0, value);
    Put(field, sizeof field);
}

std::uint8_t TLibItemBody::ZoomPercentByte(float zoom) {
    // A zoom of 0.29 held as a float gives 28.99999 percent and is stored as 29; a zoom of 3.0
    // gives 300 and is stored as 255.
    const double percent = std::floor(double(zoom) * 100.0 + 0.5);
    return std::uint8_t(std::clamp(TruncToInt(percent), 0, 255));
}

void TLibItemBody::PutDisplaySettings(const TActStr& record, std::uint8_t* tileBlock) {
    const auto* effect = dynamic_cast<const TEffStr*>(&record);
    // For a record that is no TEffStr the block is left as the caller passed it.
    if (!effect) return;
    tileBlock[TTileParams::kCentred] = effect->centred;
    tileBlock[TTileParams::kMotionMode] = effect->motionMode;
    tileBlock[TTileParams::kCentrePoint] = effect->centrePoint;
    LePut16(tileBlock, TTileParams::kQuarterTurns, effect->quarterTurns);
    tileBlock[TTileParams::kRotationPivot] = effect->rotationPivot;
    tileBlock[TTileParams::kCentreMode] = effect->centreMode;
    tileBlock[TTileParams::kZoomPercent] = ZoomPercentByte(effect->zoom);
    LePut16(tileBlock, TTileParams::kRotation, effect->rotation);
}

void TLibItemBody::BuildTilePart(const TActStr& record) {
    // The cast is unchecked, so record must be a TEffStr. Build gets here only after matching one
    // of its four classes with a tile part.
    const auto& effect = static_cast<const TEffStr&>(record);
    // Only the display settings go into the stored tile block; the rest of
    // it is written as zeros.
    TTileParams block;
    PutDisplaySettings(record, block.Data());
    tileParamsOffset = std::int64_t(bytes.size());
    Put(block.Data(), block.kSize);
    const TTileStr* tile = effect.tileRecord.get();
    // No tile record, or a negative step count, is written as a count of 0, which TakeTilePart
    // accepts as a complete tile part.
    const std::int32_t steps = tile ? std::max(tile->StepCount(), 0) : 0;
    Put32(steps);
    for (std::int32_t i = 0; i < steps; ++i) {
        const TTileStep* step = tile->Step(i);
        TTileStep zero;
        // A missing step is written as a default one rather than skipped, or fewer steps would
        // follow than the count promises.
        Put((step ? step : &zero)->Data(), TTileStep::kSize);
    }
}

// The class of the record decides, not its type code. An unmatched class returns false with bytes
// empty.
bool TLibItemBody::Build(const TActStr& record) {
    bytes.clear();
    tileParamsOffset = -1;
    if (const auto* quo = dynamic_cast<const TQuoStr*>(&record)) {
        Put(quo->block.Data(), quo->block.kSize);
    } else if (const auto* mir = dynamic_cast<const TMirStr*>(&record)) {
        Put(mir->block.Data(), mir->block.kSize);
        if (TMirParams::StoresPolygons(mir->type)) {
            // Cut to ten because TakeMirror refuses more. A count of 0 is still written, since the
            // reader expects the field whenever StoresPolygons holds.
            const int count = std::min(mir->UsablePolygonCount(), int(kMaxPolygons));
            Put16(count);
            for (int p = 0; p < count; ++p)
                Put(mir->polygons[std::size_t(p)].Data(), TMirPoly::kSize);
        }
    } else if (const auto* m3d = dynamic_cast<const TM3DStr*>(&record)) {
        Put(m3d->block.Data(), m3d->block.kSize);
    } else if (const auto* fun = dynamic_cast<const TFunStr*>(&record)) {
        Put(fun->block.Data(), fun->block.kSize);
    } else if (const auto* combo = dynamic_cast<const TComboStr*>(&record)) {
        const std::size_t entries = std::min<std::size_t>(combo->UsableEntries(), 0xFFFF);
        // The count is set in a copy, so the const record is untouched and the stored number
        // matches the entries written below, even after the cut to 65535.
        TComboStr::ComboBlock head = combo->combo;
        head.SetInt16(TComboStr::kEntryCountOffset, int(entries));
        Put(head.Data(), head.kSize);
        Put(combo->pattern.Data(), combo->pattern.kSize);
        for (std::size_t i = 0; i < entries; ++i) {
            const TComboStr::Entry& entry = combo->entries[i];
            Put(entry.Data(), entry.kSize);
            const std::string& name = combo->names[i];
            Put32(std::int32_t(name.size()));
            Put(name.data(), name.size());
            // The entry itself says how many elements follow it, so exactly
            // that many are written (a short cell is padded with zeros) and
            // the next entry is found where the reader looks for it.
            const int declared = TComboStr::DeclaredElements(entry);
            const std::vector<TComboStr::Element>& cell = combo->elements[i];
            // A cell longer than declared is cut: with 2 declared and 4 held, the last two are not
            // written.
            for (int k = 0; k < declared; ++k) {
                const TComboStr::Element zero;
                Put((std::size_t(k) < cell.size() ? cell[std::size_t(k)] : zero).Data(),
                    TComboStr::Element::kSize);
            }
        }
        // Leaves before BuildTilePart: a combination has no tile part, so tileParamsOffset stays
        // -1.
        return true;
    } else {
        return false;
    }
    BuildTilePart(record);
    return true;
}
