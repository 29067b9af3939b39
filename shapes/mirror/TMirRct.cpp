/*
 * Lays polygon mirrors over a rectangular cell whose sides come straight from the record's block.
 * LayoutCustom settles the box first, because vertices are normalised and scaled by the block's
 * sides. Build then turns the stored vertices into cell pixels, derives their lines and runs the
 * mapping.
 */
#include "shapes/mirror/TMirRct.h"

#include "engine/TEngine.h"
#include "engine/TMirStr.h"
#include "shapes/mirror/TMirPattern.h"

#include <algorithm>

namespace {
constexpr int kMinSide = 10;
} // namespace

TMirRct::TMirRct(TEngine* engine, TEffView* view) : TMirObj(engine, view) {}

void TMirRct::LayoutCustom() {
    if (!record) return;
    int width = record->block.Width();
    int height = record->block.Height();
    bool fit = false;
    if (BeginFirstLayout(fit)) {
        if (fit) {
            width = FitWidth();
            height = FitHeight();
        }
        CentreIfRequested(width, height);
    }
    width = std::max(width, kMinSide);
    height = std::max(height, kMinSide);
    record->block.SetWidth(width);
    record->block.SetHeight(height);
    const int left = record->originX, top = record->originY;
    // The sums are formed in 64 bits and clamped, so an origin near the 32-bit limit cannot
    // overflow the right and bottom edges.
    const int right = ClampToInt32(std::int64_t(left) + width);
    const int bottom = ClampToInt32(std::int64_t(top) + height);
    corners[0] = {left, top};
    corners[1] = {right, top};
    corners[2] = {right, bottom};
    corners[3] = {left, bottom};
    outside = OutsideTest(left, top, right, bottom);
}

void TMirRct::ScaleVertices() {
    if (!record) return;
    // With a clipped polygon the enlarge of 1 makes a box 100 wide span -1 to 101 instead of 0 to
    // 100.
    ScaleVerticesBox(float(record->block.Width()), float(record->block.Height()), 1);
}

void TMirRct::AddVertex(int x, int y) {
    if (!record) return;
    AppendVertex(x, y, float(record->block.Width()), float(record->block.Height()));
}

void TMirRct::LoadPattern() {
    if (!record) return;
    // The layout may refit a side or raise it to 10, so the rows are scaled only afterwards, by
    // the final sides.
    LayoutCustom();
    LoadPatternRows(MirRctPatterns, float(record->block.Width()), float(record->block.Height()));
}

void TMirRct::Randomize() {
    if (!record || !engine) return;
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    engine->RandomEffectRect(x, y, width, height, true, false);
    record->originX = x;
    record->originY = y;
    record->block.SetWidth(width);
    record->block.SetHeight(height);
    ResetPosition();
    RandomizeDistortions(4, 66, 22);
    LayoutCustom();
}

void TMirRct::DrawOverlay(BrvImgUt::DibPainter& w, bool closeOpen) {
    if (!record) return;
    PrepareOverlay(closeOpen);
    DrawOutline(w, 4);
    DrawPolygons(w);
    DrawOutsideNotice(w);
}

void TMirRct::Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {
    if (!record) return;
    KeepSoundPolygons();
    if (record->polygonOpen) ClosePolygon();
    ScaleVertices();
    const int width = record->block.Width();
    const int height = record->block.Height();
    DefaultPivot();
    const TShapeFrame frame = BeginBuild(source, tableMode, antialias, width, height, 'r');
    if (!frame.tables) return;
    // The line equations are derived from vertices in cell pixels, so this has to follow
    // ScaleVertices.
    PrepareForMapping();
    MapAndCommit(frame, width, height, Cell());
}
