#pragma once
// The kaleidoscope tests' engine, view and picture, with what the mirror
// shapes add: a placed source, pending mirror records with a chosen box,
// polygons written straight into a record, and reading the tables by cell
// pixel.
#include "KaleidoTestEnv.h"

#include "engine/MappingTables.h"
#include "engine/TMirStr.h"
#include "engine/TOptBlock.h"
#include "shapes/mirror/TMirDim.h"
#include "shapes/mirror/TMirEqTri.h"
#include "shapes/mirror/TMirObj.h"
#include "shapes/mirror/TMirRct.h"
#include "shapes/mirror/TMirTri.h"

#include <initializer_list>
#include <memory>
#include <utility>

namespace mirrortest {

struct NormPoint {
    float x;
    float y;
};

class MirrorEnv : public kaleidotest::KaleidoEnv {
  protected:
    void SetUp() override {
        KaleidoEnv::SetUp();
        // The window's picture placement leaves the frame in the source.
        ASSERT_TRUE(view->OwnSource()->CopyFrom(*view->frame));
        // Boxes stay where a test puts them.
        engine->centreRequests[kMirrorRequest] = 0;
    }

    static constexpr int kMirrorRequest = 1;

    // A pending mirror record of the kind and code with its box at
    // (x, y), width x height, and the settings' distortion values.
    TMirStr* PendingMirror(char kind, std::int16_t code, int x, int y, int width, int height, bool split) {
        TMirParams block;
        block.SetOrigin(x, y);
        block.SetWidth(width);
        block.SetHeight(height);
        block.SetSplitFlag(split ? 1 : 0);
        for (int p = 0; p < TMirParams::kPolygons; ++p) {
            block.SetScalePercent(p, 'R');
            block.SetRipplePeriod(p, 88);
            block.SetSawWidth(p, 33);
            block.SetSawAngle(p, 44);
            block.SetWavePeriod(p, 99);
        }
        auto record = std::make_unique<TMirStr>(block, std::uint8_t(kind), code, false);
        TMirStr* raw = record.get();
        view->SetPendingRecord(std::move(record));
        return raw;
    }

    std::unique_ptr<TMirObj> MakeShape(char kind) {
        switch (kind) {
        case 'E':
            return std::make_unique<TMirEqTri>(engine.get(), view);
        case 'T':
            return std::make_unique<TMirTri>(engine.get(), view);
        case 'D':
            return std::make_unique<TMirDim>(engine.get(), view);
        default:
            return std::make_unique<TMirRct>(engine.get(), view);
        }
    }

    // A closed polygon of normalised vertices written into the record as a
    // library item would hold it.
    static void PutPolygon(TMirStr& record, int p, std::initializer_list<NormPoint> points, int style = 1) {
        TMirPoly& poly = record.polygons[p];
        int k = 0;
        for (const NormPoint& point : points) {
            poly.SetNormX(k, point.x);
            poly.SetNormY(k, point.y);
            ++k;
        }
        poly.SetNormX(k, points.begin()->x);
        poly.SetNormY(k, points.begin()->y);
        poly.SetPointCount(k + 1);
        poly.SetStyle(std::uint8_t(style));
        if (record.polygonCount <= p) record.polygonCount = std::int16_t(p + 1);
    }

    void Build(TMirObj& shape, int antialias) {
        shape.Build(view->frame.get(), true, std::uint8_t(antialias));
    }

    MappingTables& Tables() { return view->BaseTables(); }

    // The table entry of cell pixel (x, y), y from the top.
    std::pair<float, float> Entry(int x, int y) {
        MappingTables& t = Tables();
        const float* c = t.CoordAt(x, t.Height() - 1 - y);
        return {c[0], c[1]};
    }
    // Sub-sample pair k (1 .. 8) of cell pixel (x, y).
    std::pair<int, int> Pair(int x, int y, int k) {
        MappingTables& t = Tables();
        const int row = t.Height() - 1 - y;
        const std::int16_t* pairs = k <= 4 ? t.SubAAt(x, row) : t.SubBAt(x, row);
        const int i = (k - 1) % 4;
        return {pairs[2 * i], pairs[2 * i + 1]};
    }
};

} // namespace mirrortest
