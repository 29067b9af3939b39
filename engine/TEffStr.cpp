/*
 * Builds and copies the header part of an effect record and supplies the rounding its scaling
 * uses. The copy constructor and AssignHeader treat start geometry differently: the first normally
 * restarts it from the current place, the second takes it over. Both list the fields by hand, so a
 * new header field has to be added to each. The virtual methods here do nothing, and a family
 * record overrides those it needs.
 */
#include "engine/TEffStr.h"

#include "platform/CheckedMath.h"
#include "platform/SystemTime.h"

int RoundScaled(std::int64_t value, float factor) {
    // The value becomes a float first, so whole numbers beyond 16777216 may lose their last
    // digits. 5 x 0.5 gives 3 and -5 x 0.5 gives -3.
    const float product = float(value) * factor;
    return TruncToInt(product >= 0.0f ? product + 0.5f : product - 0.5f);
}

// The base record receives the tick count at the moment of construction.
TEffStr::TEffStr(std::int32_t familyCode, std::int16_t typeCode)
    : TActStr(familyCode, typeCode, SystemTime::TickCount()) {}

TEffStr::TEffStr(const TEffStr& src, bool deep)
    : TActStr(src), positionX(src.positionX), positionY(src.positionY), offsetX(src.offsetX),
      offsetY(src.offsetY), originX(src.originX), originY(src.originY), startPositionX(src.positionX),
      startPositionY(src.positionY), startOffsetX(src.offsetX), startOffsetY(src.offsetY),
      changeStamp(src.changeStamp), rotation(src.rotation), quarterTurns(src.quarterTurns),
      shiftValue(src.shiftValue), colorPhase(src.colorPhase), built(src.built), laidOut(src.laidOut),
      split(src.split), centred(src.centred), masked(src.masked), zoomed(src.zoomed),
      blockFlag(src.blockFlag), flagByte(src.flagByte), reflect(src.reflect), stored(src.stored),
      zoom(src.zoom), centreMode(src.centreMode), centrePoint(src.centrePoint),
      rotationPivot(src.rotationPivot), antialiasLevel(src.antialiasLevel), motionMode(src.motionMode) {
    // The start fields were set from the current position and offset above. They are replaced only
    // together with the tile record, since tile shifting counts from them; a deep copy of a source
    // without one keeps the current place.
    if (deep && src.tileRecord) {
        startPositionX = src.startPositionX;
        startPositionY = src.startPositionY;
        startOffsetX = src.startOffsetX;
        startOffsetY = src.startOffsetY;
        tileRecord = TTileStr::CopyOf(*src.tileRecord);
    }
}

TEffStr::~TEffStr() = default;

// The flag is ignored, and a caller holding a plain base record has to expect null.
std::unique_ptr<TEffStr> TEffStr::Clone(bool) const {
    return nullptr;
}

void TEffStr::Assign(const TEffStr&) {}

void TEffStr::RememberStart() {}

// A family without its own version keeps its geometry unscaled; ScaleGeometry is not called from
// here.
void TEffStr::Scale(bool, float, float, int, int, int, int) {}

void TEffStr::AssignHeader(const TEffStr& src) {
    if (&src == this) return;
    // The tile copy comes first: if it ends the process nothing is half done.
    std::unique_ptr<TTileStr> tile = src.tileRecord ? TTileStr::CopyOf(*src.tileRecord) : nullptr;
    TActStr::operator=(src);
    positionX = src.positionX;
    positionY = src.positionY;
    offsetX = src.offsetX;
    offsetY = src.offsetY;
    originX = src.originX;
    originY = src.originY;
    startPositionX = src.startPositionX;
    startPositionY = src.startPositionY;
    startOffsetX = src.startOffsetX;
    startOffsetY = src.startOffsetY;
    changeStamp = src.changeStamp;
    rotation = src.rotation;
    quarterTurns = src.quarterTurns;
    shiftValue = src.shiftValue;
    colorPhase = src.colorPhase;
    built = src.built;
    laidOut = src.laidOut;
    split = src.split;
    centred = src.centred;
    masked = src.masked;
    zoomed = src.zoomed;
    blockFlag = src.blockFlag;
    flagByte = src.flagByte;
    reflect = src.reflect;
    stored = src.stored;
    zoom = src.zoom;
    centreMode = src.centreMode;
    centrePoint = src.centrePoint;
    rotationPivot = src.rotationPivot;
    antialiasLevel = src.antialiasLevel;
    motionMode = src.motionMode;
    // Frees the previous tile record, and leaves none when the source has none.
    tileRecord = std::move(tile);
}
