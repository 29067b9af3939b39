/*
 * Builds, copies and scales 3D-mirror records, each a common header, a parameter block and working
 * values. Clone and Assign share CopyFamilyData, so a new field has to be added there to reach
 * every copy.
 */
#include "engine/TM3DStr.h"

#include <algorithm>
#include <cstring>
#include <new>

TM3DStr::TM3DStr(const TM3DParams& params, std::int16_t typeCode, bool geometryFromBlock)
    : TEffStr(kFamily3DMirror, typeCode), block(params) {
    block.SetTypeCode(typeCode);
    TakeGeometry(block, geometryFromBlock);
    // Comes after the block was copied from params, so a lead byte carried in from there is
    // replaced.
    block.SetLeadByte(' ');
}

TM3DStr::TM3DStr(const TM3DStr& src, bool deep) : TEffStr(src, deep) {
    CopyFamilyData(src);
}

void TM3DStr::CopyFamilyData(const TM3DStr& src) {
    block = src.block;
    sphereRadius = src.sphereRadius;
    radiusX = src.radiusX;
    radiusY = src.radiusY;
    reachX = src.reachX;
    reachY = src.reachY;
    bulge = src.bulge;
    surfaceRow = src.surfaceRow;
    rippleCentreX = src.rippleCentreX;
    rippleCentreY = src.rippleCentreY;
    std::memcpy(chirpFlags, src.chirpFlags, sizeof chirpFlags);
    std::memcpy(spareBytes, src.spareBytes, sizeof spareBytes);
}

std::unique_ptr<TEffStr> TM3DStr::Clone(bool deep) const {
    return std::unique_ptr<TEffStr>(new (std::nothrow) TM3DStr(*this, deep));
}

void TM3DStr::Assign(const TEffStr& src) {
    const auto* same = dynamic_cast<const TM3DStr*>(&src);
    // Assigning a record to itself, or from another type or family, changes nothing.
    if (!same || same->family != family || same == this) return;
    AssignHeader(*same);
    CopyFamilyData(*same);
}

void TM3DStr::RememberStart() {
    WriteGeometry(block);
}

void TM3DStr::Scale(bool move, float sx, float sy, int fromX, int fromY, int toX, int toY) {
    ScaleGeometry(block, move, sx, sy, fromX, fromY, toX, toY);
    // The mirror's sizes are radial: they follow the smaller factor so the
    // curve still fits the box.
    const float factor = std::min(sx, sy);
    // With factors 1.5 and 2.0 a height of 100 becomes 150.
    block.SetMirrorHeight(RoundScaled(block.MirrorHeight(), factor));
    // The skewed cone keeps its second size: at factor 0.5 its 60 stays 60, where other types get
    // 30.
    if (block.TypeCode() != kSkewedCone) block.SetWavelength(RoundScaled(block.Wavelength(), factor));
}
