#pragma once
// The kaleidoscope tests' engine, view and picture, with what the mirror
// shapes add: a placed source, pending mirror records with a chosen box,
// polygons written straight into a record, and reading the tables by cell
// pixel.
#include "KaleidoTestEnv.h"
#include "MirrorRecords.h"

#include "engine/MappingTables.h"
#include "engine/TOptBlock.h"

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

    TMirStr* PendingMirror(char kind, std::int16_t code, int x, int y, int width, int height, bool split) {
        return mirrortest::PendingMirror(*view, kind, code, x, y, width, height, split);
    }

    std::unique_ptr<TMirObj> MakeShape(char kind) {
        return mirrortest::MakeMirrorShape(kind, engine.get(), view);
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
