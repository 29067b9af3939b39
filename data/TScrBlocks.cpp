/*
 * Loads the parameter block of a script event into the buffer of its kind, and fits effect blocks
 * to a new picture area. Read seeks to the event's offset and picks the buffer by kind and code;
 * mirror and room blocks have readers of their own because lists can follow them. For effects it
 * also derives the origin from position and offset. FitEffectBlock changes the buffer in place, so
 * it must follow the Read of that effect, and a second call would fit the already fitted values
 * again.
 */
#include "data/TScrBlocks.h"

#include "data/TScrEvent.h"
#include "engine/TBinFile.h"
#include "engine/TColorAnim.h"
#include "engine/TEffStr.h"
#include "engine/TOptBlock.h"
#include "engine/TRoomState.h"
#include "platform/CheckedMath.h"

#include <algorithm>
#include <initializer_list>

// A script's wander block is loaded whole as the scene's colour animation.
static_assert(TScrBlocks::WanderBlock::kSize == TColorAnim::kSize);
// An older script's mirror block is the leading part of the block: it
// reaches past the size marker that tells the two apart.
static_assert(kRecordSizes[kRsMirParamsOld] >= TMirParams::kSizeMarker + 2 &&
              kRecordSizes[kRsMirParamsOld] <= TMirParams::kSize);

namespace {

std::size_t Size(RecordSizeIndex index) {
    return std::size_t(kRecordSizes[index]);
}

// Reads up to size bytes; a short block keeps what came (the rest of the
// buffer as it was).
void ReadShortOk(TBinFile& file, std::uint8_t* into, std::size_t size) {
    const std::int64_t here = file.Tell();
    const std::int64_t end = file.Size();
    // When the position is unknown or past the end nothing is read and the buffer stays untouched.
    if (here < 0 || end < here) return;
    const std::size_t available = std::size_t(std::min<std::int64_t>(end - here, std::int64_t(size)));
    file.ReadBytes(into, available);
}

std::int64_t Remaining(TBinFile& file) {
    const std::int64_t here = file.Tell();
    const std::int64_t end = file.Size();
    return (here < 0 || end < here) ? 0 : end - here;
}

// Defaults of the ten polygon slots of a mirror block stored without them.
constexpr std::uint8_t kDefaultScale = 'M';
constexpr int kDefaultRipple = 88;
constexpr int kDefaultSaw = 33;
constexpr std::uint8_t kDefaultSawAngle = 44;
constexpr int kDefaultWave = 99;

// Which fields of a family block hold positions, sizes and extents.
struct FitLayout {
    // These are byte offsets into the block, not coordinates; each axis has two, the origin and
    // the position.
    std::size_t xPositions[2];
    std::size_t yPositions[2];
    std::size_t xSize, ySize;
    std::size_t xExtent, yExtent;
    std::size_t scriptFit;
};

// The fit of a family block, from the geometry its class names: origin and
// position move with the picture, the offsets scale as sizes and the width
// and height as extents.
template <class Block> constexpr FitLayout FitOf() {
    const TBlockGeometry& g = Block::kGeometry;
    return {{g.originX, g.positionX}, {g.originY, g.positionY}, g.offsetX, g.offsetY, g.width, g.height,
            Block::kScriptFit};
}

constexpr FitLayout kQuoFit = FitOf<TQuoParams>();
constexpr FitLayout kMirFit = FitOf<TMirParams>();
constexpr FitLayout kM3DFit = FitOf<TM3DParams>();
constexpr FitLayout kFunFit = FitOf<TFunParams>();

int Extent(int value, float factor) {
    // Adding a half before truncating rounds to the nearest: 7 scaled by 1.5 is 10.5, plus 0.5
    // gives 11.
    return ClampToInt16(TruncToInt(float(value) * factor + 0.5f));
}

template <std::size_t N> void ScaleExtent(TParamBlock<N>& block, std::size_t offset, float factor) {
    block.SetInt16(offset, Extent(block.Int16(offset), factor));
}

// Moves or scales the common fields; true when the block was scaled (the
// family extras follow then).
template <std::size_t N>
bool FitCommon(TParamBlock<N>& block, const FitLayout& layout, bool scaled, float sx, float sy, int rbx,
               int rby, int tbx, int tby) {
    // A block whose script fit byte is 0 is only moved, even when the picture is scaled. An x of
    // 120 with recorded base 100 and target base 40 becomes 60.
    if (!scaled || block.Byte(layout.scriptFit) == 0) {
        for (std::size_t x : layout.xPositions)
            block.SetInt16(x, ClampToInt16(std::int64_t(block.Int16(x)) + tbx - rbx));
        for (std::size_t y : layout.yPositions)
            block.SetInt16(y, ClampToInt16(std::int64_t(block.Int16(y)) + tby - rby));
        return false;
    }
    // The distance from the recorded base is scaled, then set off from the target base: x 120,
    // base 100, factor 2 and target 40 give 20 * 2 + 40 = 80.
    for (std::size_t x : layout.xPositions)
        block.SetInt16(x,
                       ClampToInt16(std::int64_t(RoundScaled(std::int64_t(block.Int16(x)) - rbx, sx)) + tbx));
    for (std::size_t y : layout.yPositions)
        block.SetInt16(y,
                       ClampToInt16(std::int64_t(RoundScaled(std::int64_t(block.Int16(y)) - rby, sy)) + tby));
    // The offsets are distances, not places, so no base is taken off or added.
    block.SetInt16(layout.xSize, ClampToInt16(RoundScaled(block.Int16(layout.xSize), sx)));
    block.SetInt16(layout.ySize, ClampToInt16(RoundScaled(block.Int16(layout.ySize), sy)));
    ScaleExtent(block, layout.xExtent, sx);
    ScaleExtent(block, layout.yExtent, sy);
    return true;
}

} // namespace

TScrBlocks::TScrBlocks() {
    // RecordedSourceWidth returns this -1 until a picture block that reaches as far as the field
    // is read.
    picture.SetInt16(kSourceWidth, -1);
}

void TScrBlocks::FreeLists() {
    polygons.clear();
    // clear() alone keeps the capacity; shrink_to_fit asks for the memory to be given back.
    polygons.shrink_to_fit();
    roomItems.clear();
    roomItems.shrink_to_fit();
}

bool TScrBlocks::ReadMirror(TBinFile& file, std::int64_t offset) {
    polygons.clear();
    // Cleared before the read: a size marker left by the previous mirror block could otherwise
    // make a short block pass for a whole one.
    mir.Clear();
    ReadShortOk(file, mir.Data(), Size(kRsMirParamsOld));
    if (mir.SizeMarker() == TMirParams::kSizeMarkerValue) {
        // The whole block is read again from its start, which also leaves the file position behind
        // it, where a polygon count would follow.
        if (!file.Seek(offset)) return false;
        ReadShortOk(file, mir.Data(), Size(kRsMirParams));
    } else {
        // Older scripts store only the leading part; the polygon slots get
        // the settings those versions drew with.
        mir.SetSizeMarker(TMirParams::kSizeMarkerValue);
        for (int k = 0; k < TMirParams::kPolygons; ++k) {
            mir.SetScalePercent(k, kDefaultScale);
            mir.SetRipplePeriod(k, kDefaultRipple);
            mir.SetSawWidth(k, kDefaultSaw);
            mir.SetSawAngle(k, kDefaultSawAngle);
            mir.SetWavePeriod(k, kDefaultWave);
        }
    }
    // The origin is position less offset, so 120 and 30 give 90. It is set for both block forms,
    // as FitCommon moves origin and position alike.
    mir.SetInt16(TMirParams::kOriginX, mir.Int16(TMirParams::kPositionX) - mir.Int16(TMirParams::kOffsetX));
    mir.SetInt16(TMirParams::kOriginY, mir.Int16(TMirParams::kPositionY) - mir.Int16(TMirParams::kOffsetY));
    if (!TMirParams::StoresPolygons(mir.TypeCode())) return true;
    std::int16_t count = 0;
    // A missing or out-of-range count leaves the list empty, yet the block itself still counts as
    // read.
    if (!file.ReadInt16(count) || count < 1 || count > TMirParams::kPolygons) return true;
    polygons.reserve(std::size_t(count));
    for (int p = 0; p < count; ++p) {
        TMirPoly poly;
        if (!file.ReadBytes(poly.Data(), poly.kSize)) {
            // A polygon list that breaks off is dropped whole, unlike the room items, where those
            // read before the break are kept.
            polygons.clear();
            break;
        }
        // Values out of range are replaced rather than refused: a style of 7 becomes 1, and a
        // spare of 3 becomes 0.
        if (poly.Style() > 2) poly.SetStyle(1);
        if (poly.Spare() > 1) poly.SetSpare(0);
        polygons.push_back(poly);
    }
    return true;
}

void TScrBlocks::ReadRoom(TBinFile& file) {
    ReadShortOk(file, room.Data(), Size(kRsScrRoom));
    std::uint8_t density = room.Byte(TRoomState::kTileDensity);
    // Some scripts store the value as its digit character.
    if (density > 48) density = std::uint8_t(density - 48);
    // Values outside 1 to 20 become 2. The character '5' (53) gives 5, while '0' (48) is not
    // reduced above and so ends as 2.
    if (density < 1 || density > 20) density = 2;
    room.SetByte(TRoomState::kTileDensity, density);
    // Emptied before the early return, so that a room without items does not keep those of the
    // room read before.
    roomItems.clear();
    const std::int16_t count = room.Int16(TRoomState::kItemCountMirror);
    if (!RecordsRoom(room.Int16(TRoomState::kRoomCode)) || room.Byte(TRoomState::kIncludeBubbles) == 0 ||
        count <= 0)
        return;
    // Items are read one by one up to what the file holds, so a damaged
    // count never sizes a table.
    const std::int64_t fits = Remaining(file) / std::int64_t(Size(kRsRoomItem));
    roomItems.reserve(std::size_t(std::min<std::int64_t>(count, fits)));
    for (int i = 0; i < count; ++i) {
        RoomItem item;
        if (!file.ReadBytes(item.Data(), item.kSize)) break;
        roomItems.push_back(item);
    }
}

bool TScrBlocks::Read(TBinFile& file, const TScrEvent& event, std::string& picturePath,
                      std::string& stencilPath) {
    const std::int64_t offset = event.BlockOffset();
    if (!file.IsOpen() || !file.Seek(offset)) return false;
    const int code = event.Code();
    switch (TScrEvent::KindOf(code)) {
    case TScrEvent::kPicture:
        ReadShortOk(file, picture.Data(), Size(kRsScrPicture));
        // For codes up to 199 pictureDisplay is not touched and still holds what an earlier event
        // left there.
        if (code > 199) ReadShortOk(file, pictureDisplay.Data(), Size(kRsScrPicDisplay));
        file.ReadCountedString(picturePath);
        return true;
    case TScrEvent::kEffect:
        if (code < 2000) {
            ReadShortOk(file, quo.Data(), Size(kRsQuoParams));
            // The stored origin is overwritten from position and offset, so that the three agree
            // before any fitting.
            quo.SetInt16(TQuoParams::kOriginX, quo.PositionX() - quo.OffsetX());
            quo.SetInt16(TQuoParams::kOriginY, quo.PositionY() - quo.OffsetY());
            return true;
        }
        if (code < 3000) return ReadMirror(file, offset);
        if (code < 4000) {
            ReadShortOk(file, m3d.Data(), Size(kRsM3DParams));
            m3d.SetInt16(TM3DParams::kOriginX, m3d.PositionX() - m3d.OffsetX());
            m3d.SetInt16(TM3DParams::kOriginY, m3d.PositionY() - m3d.OffsetY());
            return true;
        }
        ReadShortOk(file, fun.Data(), Size(kRsFunParams));
        fun.SetInt16(TFunParams::kOriginX, fun.PositionX() - fun.OffsetX());
        fun.SetInt16(TFunParams::kOriginY, fun.PositionY() - fun.OffsetY());
        return true;
    case TScrEvent::kMask:
        ReadShortOk(file, mask.Data(), Size(kRsScrMask));
        file.ReadCountedString(stencilPath);
        return true;
    case TScrEvent::kMap:
        ReadShortOk(file, map.Data(), map.kSize);
        return true;
    case TScrEvent::kWander:
        ReadShortOk(file, wander.Data(), Size(kRsScrWander));
        return true;
    case TScrEvent::kRoom:
        ReadRoom(file);
        return true;
    case TScrEvent::kTile:
        ReadShortOk(file, tile.Data(), Size(kRsTileParams));
        return true;
    case TScrEvent::kControl:
        // Nothing is read, but the seek above must still have succeeded for the event to count as
        // read.
        return true;
    case TScrEvent::kImpossible:
        return false;
    }
    return false;
}

void TScrBlocks::FitEffectBlock(int code, bool scaled, float sx, float sy, int rbx, int rby, int tbx,
                                int tby) {
    // Only the upper bounds are tested, so the caller must pass an effect code: anything below
    // 2000 changes quo, anything from 4000 up changes fun.
    if (code < 2000) {
        FitCommon(quo, kQuoFit, scaled, sx, sy, rbx, rby, tbx, tby);
    } else if (code < 3000) {
        // When the block was only moved, its lengths must keep their recorded size, so the extras
        // are skipped.
        if (!FitCommon(mir, kMirFit, scaled, sx, sy, rbx, rby, tbx, tby)) return;
        // Each array holds one int16 per polygon slot, so slot 3 lies 6 bytes behind the start.
        // The horizontal factor applies to them all.
        for (std::size_t array : TMirParams::kLengthArrays)
            for (int k = 0; k < TMirParams::kPolygons; ++k)
                ScaleExtent(mir, array + 2 * std::size_t(k), sx);
    } else if (code < 4000) {
        if (!FitCommon(m3d, kM3DFit, scaled, sx, sy, rbx, rby, tbx, tby)) return;
        // These lengths belong to no single axis and take the smaller factor: with 2 and 1.5 they
        // scale by 1.5.
        const float smaller = std::min(sx, sy);
        ScaleExtent(m3d, TM3DParams::kMirrorHeight, smaller);
        // Type 2500 keeps its wavelength as recorded.
        if (m3d.TypeCode() != 2500) ScaleExtent(m3d, TM3DParams::kWavelength, smaller);
    } else {
        if (!FitCommon(fun, kFunFit, scaled, sx, sy, rbx, rby, tbx, tby)) return;
        // The band width takes the larger factor instead: with 2 and 1.5 it scales by 2.
        ScaleExtent(fun, TFunParams::kBandWidth, std::max(sx, sy));
    }
}
