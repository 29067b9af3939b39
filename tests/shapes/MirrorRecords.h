#pragma once
// Pending mirror records and the shapes that lay them out, with no test
// framework in them, so the mirror benches time the cells the tests check.
#include "engine/TEffView.h"
#include "engine/TMirStr.h"
#include "shapes/mirror/TMirDim.h"
#include "shapes/mirror/TMirEqTri.h"
#include "shapes/mirror/TMirObj.h"
#include "shapes/mirror/TMirRct.h"
#include "shapes/mirror/TMirTri.h"

#include <cstdint>
#include <memory>

class TEngine;

namespace mirrortest {

// A pending mirror record of the kind and code with its box at (x, y),
// width x height, and the settings' distortion values.
inline TMirStr* PendingMirror(TEffView& view, char kind, std::int16_t code, int x, int y, int width,
                              int height, bool split) {
    TMirParams block;
    block.SetOrigin(x, y);
    block.SetWidth(width);
    block.SetHeight(height);
    block.SetSplitFlag(split ? 1 : 0);
    for (int p = 0; p < TMirParams::kPolygons; ++p) {
        block.SetScalePercent(p, 82);
        block.SetRipplePeriod(p, 88);
        block.SetSawWidth(p, 33);
        block.SetSawAngle(p, 44);
        block.SetWavePeriod(p, 99);
    }
    auto record = std::make_unique<TMirStr>(block, std::uint8_t(kind), code, false);
    TMirStr* raw = record.get();
    view.SetPendingRecord(std::move(record));
    return raw;
}

inline std::unique_ptr<TMirObj> MakeMirrorShape(char kind, TEngine* engine, TEffView* view) {
    switch (kind) {
    case 'E':
        return std::make_unique<TMirEqTri>(engine, view);
    case 'T':
        return std::make_unique<TMirTri>(engine, view);
    case 'D':
        return std::make_unique<TMirDim>(engine, view);
    default:
        return std::make_unique<TMirRct>(engine, view);
    }
}

} // namespace mirrortest
