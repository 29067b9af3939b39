/*
 * Builds, copies and rescales mirror records. The base class handles the header and the shared
 * geometry, and the code here adds the mirror's own fields. Copy construction and Assign both go
 * through CopyFamilyData, so a field added to the record must be added there too.
 */
#include "engine/TMirStr.h"

#include <new>

TMirStr::TMirStr(const TMirParams& params, std::uint8_t firstByte, std::int16_t typeCode,
                 bool geometryFromBlock)
    : TEffStr(kFamilyMirror, typeCode), block(params) {
    block.SetTypeCode(typeCode);
    TakeGeometry(block, geometryFromBlock);
    block.SetKindLetter(firstByte);
    block.SetSizeMarker(TMirParams::kSizeMarkerValue);
    switch (typeCode) {
    case 992:
        orientation = 1;
        break;
    case 993:
        orientation = 2;
        break;
    case 994:
        orientation = 3;
        break;
    default:
        orientation = 0;
        break;
    }
}

TMirStr::TMirStr(const TMirStr& src, bool deep) : TEffStr(src, deep) {
    CopyFamilyData(src);
}

void TMirStr::CopyFamilyData(const TMirStr& src) {
    block = src.block;
    patternComplete = src.patternComplete;
    polygonOpen = src.polygonOpen;
    currentPolygon = src.currentPolygon;
    polygonCount = src.polygonCount;
    orientation = src.orientation;
    polygons = src.polygons;
}

std::unique_ptr<TEffStr> TMirStr::Clone(bool deep) const {
    // A failed allocation of the record gives an empty pointer instead of throwing, so callers
    // must test the result.
    return std::unique_ptr<TEffStr>(new (std::nothrow) TMirStr(*this, deep));
}

void TMirStr::Assign(const TEffStr& src) {
    const auto* same = dynamic_cast<const TMirStr*>(&src);
    // A source of another type or family, or the record itself, leaves this record unchanged.
    if (!same || same->family != family || same == this) return;
    AssignHeader(*same);
    CopyFamilyData(*same);
}

void TMirStr::RememberStart() {
    WriteGeometry(block);
}

void TMirStr::Scale(bool move, float sx, float sy, int fromX, int fromY, int toX, int toY) {
    ScaleGeometry(block, move, sx, sy, fromX, fromY, toX, toY);
    // Periods and saw widths are lengths in output pixels; all three follow
    // the horizontal factor.
    for (std::size_t base : TMirParams::kLengthArrays) {
        for (int p = 0; p < kPolygons; ++p) {
            const std::size_t at = base + 2 * std::size_t(p);
            // Pinned to 16 bits after rounding: a scaled length of 40000 is stored as 32767
            // instead of wrapping negative.
            block.SetInt16(at, ClampToInt16(RoundScaled(block.Int16(at), sx)));
        }
    }
}
