/*
 * Creates, copies and scales one kaleidoscope record, handing its parameter block to the geometry
 * routines inherited from TEffStr.
 */
#include "engine/TQuoStr.h"

#include <new>

namespace {
bool IsUnsplitCode(std::int16_t type) {
    return type == 10 || type == 20 || type == 30 || type == 40;
}
} // namespace

TQuoStr::TQuoStr(const TQuoParams& params, std::int16_t typeCode, std::int16_t option, bool geometryFromBlock)
    : TEffStr(kFamilyKaleidoscope, typeCode), block(params) {
    // The argument wins over whatever code the passed block carried, and it is set before
    // TakeGeometry sees the block.
    block.SetTypeCode(typeCode);
    TakeGeometry(block, geometryFromBlock);
    // With option 3, code 20 stores split mode 0 and code 21 stores 3.
    block.SetSplitMode(IsUnsplitCode(typeCode) ? 0 : option);
}

TQuoStr::TQuoStr(const TQuoStr& src, bool deep) : TEffStr(src, deep) {
    CopyFamilyData(src);
}

// Serves both the copy constructor and Assign, so a field added here reaches both.
void TQuoStr::CopyFamilyData(const TQuoStr& src) {
    block = src.block;
    triangleHeight = src.triangleHeight;
    latticeLetter = src.latticeLetter;
    pieStartAngle = src.pieStartAngle;
}

std::unique_ptr<TEffStr> TQuoStr::Clone(bool deep) const {
    return std::unique_ptr<TEffStr>(new (std::nothrow) TQuoStr(*this, deep));
}

void TQuoStr::Assign(const TEffStr& src) {
    const auto* same = dynamic_cast<const TQuoStr*>(&src);
    // A record of another class or family leaves this one unchanged.
    if (!same || same->family != family || same == this) return;
    AssignHeader(*same);
    CopyFamilyData(*same);
}

void TQuoStr::RememberStart() {
    WriteGeometry(block);
}

void TQuoStr::Scale(bool move, float sx, float sy, int fromX, int fromY, int toX, int toY) {
    ScaleGeometry(block, move, sx, sy, fromX, fromY, toX, toY);
}
