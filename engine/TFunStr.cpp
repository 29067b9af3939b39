/*
 * Builds, copies and scales funnel records. Each record pairs the common header with a parameter
 * block and the working values of the shapes. Both ways of copying, the constructor behind Clone
 * and Assign, go through CopyFamilyData, while the base class copies the header.
 */
#include "engine/TFunStr.h"

#include <algorithm>
#include <new>

namespace {
bool IsUnsplitCode(std::int16_t type) {
    switch (type) {
    case 1100:
    case 1110:
    case 1200:
    case 1220:
    case 1300:
    case 1330:
    case 1400:
        return true;
    default:
        return false;
    }
}
} // namespace

// The typeCode argument replaces whatever code params carried, and the split mode is likewise set
// anew: type 1100 with option 2 stores 0, while type 1150 with option 2 stores 2.
TFunStr::TFunStr(const TFunParams& params, std::int16_t typeCode, std::int16_t option, bool geometryFromBlock)
    : TEffStr(kFamilyFunnel, typeCode), block(params) {
    block.SetTypeCode(typeCode);
    TakeGeometry(block, geometryFromBlock);
    block.SetSplitMode(IsUnsplitCode(typeCode) ? 0 : option);
}

TFunStr::TFunStr(const TFunStr& src, bool deep) : TEffStr(src, deep) {
    CopyFamilyData(src);
}

// A field added to the class must be copied here as well, or clones and assigned records lose it.
void TFunStr::CopyFamilyData(const TFunStr& src) {
    block = src.block;
    replicate = src.replicate;
    flat = src.flat;
    inward = src.inward;
    triangleHeight = src.triangleHeight;
    eccentricity = src.eccentricity;
    aspectRatio = src.aspectRatio;
    xBandWidth = src.xBandWidth;
    yBandWidth = src.yBandWidth;
    wedgeAngle = src.wedgeAngle;
    halfWedgeAngle = src.halfWedgeAngle;
    halfWedgeTangent = src.halfWedgeTangent;
    startAngleDegrees = src.startAngleDegrees;
    tiltFactor = src.tiltFactor;
    coneLength = src.coneLength;
    capDepth = src.capDepth;
    bulge = src.bulge;
    wedgeHalfWidth = src.wedgeHalfWidth;
    curveFactor = src.curveFactor;
    bandSlope = src.bandSlope;
    spikeSlope = src.spikeSlope;
    orientationLetter = src.orientationLetter;
    latticeLetter = src.latticeLetter;
}

// Gives a null pointer when memory runs out instead of throwing, so callers check the result.
std::unique_ptr<TEffStr> TFunStr::Clone(bool deep) const {
    return std::unique_ptr<TEffStr>(new (std::nothrow) TFunStr(*this, deep));
}

// A source of another record type or family leaves this record unchanged, with no report to the
// caller.
void TFunStr::Assign(const TEffStr& src) {
    const auto* same = dynamic_cast<const TFunStr*>(&src);
    if (!same || same->family != family || same == this) return;
    AssignHeader(*same);
    CopyFamilyData(*same);
}

void TFunStr::RememberStart() {
    WriteGeometry(block);
}

// Factors 1.5 and 2.0 turn a band of 40 into 80.
void TFunStr::Scale(bool move, float sx, float sy, int fromX, int fromY, int toX, int toY) {
    ScaleGeometry(block, move, sx, sy, fromX, fromY, toX, toY);
    // The band is measured across the funnel: the larger factor keeps it
    // from thinning away on a stretched window.
    block.SetBandWidth(RoundScaled(block.BandWidth(), std::max(sx, sy)));
}
