/*
 * Keeps a record's mirror polygons sound and turns them into the line data that TMirMapping reads.
 * Vertices come in through AppendVertex or LoadPatternRows and are held as fractions of a box;
 * ScaleVerticesBox turns them into cell pixels in `lines`, from which PrepareMirrorLines derives
 * slopes, inside sides and distortion values. A build therefore scales the vertices first, then
 * calls PrepareForMapping, then MapAndCommit. The polygons, their settings in the record's block
 * and `lines` share one index, so a polygon that moves must take its settings along. While a
 * polygon is open, its point count includes one slot not yet filled.
 */
#include "shapes/mirror/TMirObj.h"

#include "engine/MappingTables.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TMirStr.h"
#include "engine/TScene.h"
#include "imagelib/DibPainter.h"
#include "platform/CheckedMath.h"
#include "platform/Random.h"
#include "platform/UiStyle.h"
#include "shapes/mirror/TMirPattern.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
constexpr double kPi = 3.14159265358979323846;
// A closed polygon holds 3 to 9 distinct vertices and the closing copy.
constexpr int kMinClosedPoints = 4;
constexpr int kMaxPoints = 10;
// Normalised vertices beyond this many boxes from the box were never drawn
// here; they would only overflow the line arithmetic.
constexpr float kFarOutside = 1000.0f;
// Repairs of impossible distortion values.
constexpr int kScalePercentMin = 50;
constexpr int kScalePercentMax = 200;
constexpr int kScalePercentRepair = 77;
constexpr int kSawAngleMin = 10;
constexpr int kSawAngleMax = 60;
constexpr int kSawAngleRepair = 30;
// A zero period or width would divide by zero; these are the defaults the
// settings give every polygon.
constexpr int kRipplePeriodRepair = 88;
constexpr int kSawWidthRepair = 33;
constexpr int kWavePeriodRepair = 99;

// Replaces an exact zero only. Negative values pass through, since the sign of a wave period is
// used later.
int NonZero(int value, int standIn) {
    return value != 0 ? value : standIn;
}

// The finite test rejects NaN and infinities; the magnitude test rejects values that are finite
// but absurdly large.
bool SoundValue(float v) {
    return std::isfinite(v) && std::fabs(v) <= kFarOutside;
}

bool SoundPolygon(const TMirPoly& poly, bool open) {
    const int n = poly.PointCount();
    if (open ? (n < 1 || n > kMaxPoints) : (n < kMinClosedPoints || n > kMaxPoints)) return false;
    // The last slot of an open polygon holds no vertex yet, so its contents are not judged. An
    // open polygon with a count of 1 has no vertex at all and still passes.
    const int stored = open ? n - 1 : n;
    for (int k = 0; k < stored; ++k)
        if (!SoundValue(poly.NormX(k)) || !SoundValue(poly.NormY(k))) return false;
    if (open) return true;
    // Exact float comparison works here because closing copies the first vertex's values instead
    // of computing them again.
    return poly.NormX(n - 1) == poly.NormX(0) && poly.NormY(n - 1) == poly.NormY(0);
}

// The direction of the vector (dx, -dy) by the upward convention, from a
// slope that the caller has already computed in single precision.
double UpwardAngle(float slope, bool leftward, bool downward) {
    // atan alone covers -90 to 90 degrees. A leftward vector is turned by half a circle, and a
    // rightward one going down by a full circle, so the result lies between 0 and 360. For
    // example, slope -1 going right and down gives -45, returned as 315 degrees in radians.
    double angle = std::atan(double(slope));
    if (leftward)
        angle += kPi;
    else if (downward)
        angle += 2.0 * kPi;
    return angle;
}
} // namespace

TMirObj::TMirObj(TEngine* engine_, TEffView* view_) : TFamilyShape(engine_, view_, kCentreRequest) {
    // A record that was built before keeps its flag, so only a fresh one starts with its pattern
    // incomplete.
    if (record && !record->built) record->patternComplete = 0;
}

TMirObj::~TMirObj() {
    if (engine) engine->ticksAllowed = 1;
}

void TMirObj::CommitBuild() {
    if (!record) return;
    record->patternComplete = 1;
    TFamilyShape::CommitBuild();
}

// ---------------------------------------------------------------------------
// Polygons

void TMirObj::MovePolygonEntries(int from, int to) {
    // The caller copies the vertices; this copies the settings that lie apart from them in the
    // block. A setting left out here would stay at the old index and attach itself to another
    // polygon.
    TMirParams& b = record->block;
    b.SetScaleOn(to, b.ScaleOn(from));
    b.SetScalePercent(to, b.ScalePercent(from));
    b.SetRippleOn(to, b.RippleOn(from));
    b.SetRipplePeriod(to, b.RipplePeriod(from));
    b.SetSawOn(to, b.SawOn(from));
    b.SetSawWidth(to, b.SawWidth(from));
    b.SetSawAngle(to, b.SawAngle(from));
    b.SetWaveOn(to, b.WaveOn(from));
    b.SetWavePeriod(to, b.WavePeriod(from));
    b.SetClipFlag(to, b.ClipFlag(from));
}

void TMirObj::KeepSoundPolygons() {
    if (!record) return;
    const int count = record->UsablePolygonCount();
    // Only the current polygon can be open, and only as the last one.
    if (record->polygonOpen && record->currentPolygon != count - 1) record->polygonOpen = 0;
    // Packs the sound polygons to the front in place. `kept` never passes p, so no polygon is
    // overwritten before it has been read: if polygon 1 of 0, 1, 2 is unsound, polygon 2 moves to
    // index 1 and the count becomes 2.
    int kept = 0;
    for (int p = 0; p < count; ++p) {
        const bool open = record->polygonOpen && p == count - 1;
        if (!SoundPolygon(record->polygons[p], open)) {
            if (open) record->polygonOpen = 0;
            continue;
        }
        if (kept != p) {
            record->polygons[kept] = record->polygons[p];
            MovePolygonEntries(p, kept);
        }
        ++kept;
    }
    // An open polygon that survives is the last one kept, so the current index follows it down.
    // Otherwise the index changes only when it is out of range, and becomes 0 when nothing is
    // kept.
    record->polygonCount = std::int16_t(kept);
    if (record->polygonOpen || record->currentPolygon >= kept || record->currentPolygon < 0)
        record->currentPolygon = std::int16_t(std::max(kept - 1, 0));
}

void TMirObj::ClosePolygon() {
    if (!record || !record->polygonOpen) return;
    // This can drop the open polygon itself, hence the second test of polygonOpen, and can shift
    // it to a lower index, hence currentPolygon is read only afterwards.
    KeepSoundPolygons();
    if (!record->polygonOpen) return;
    const int p = record->currentPolygon;
    TMirPoly& poly = record->polygons[p];
    int n = poly.PointCount();
    // The count includes the unfilled slot. With four vertices entered n is 5: if the fourth
    // repeats the first, the count drops to 4, three distinct vertices and the closing copy; if
    // not, the copy goes into slot 4 and the count stays 5.
    int entered = n - 1;
    if (entered >= 3) {
        const int last = entered - 1;
        // The comparison uses screen pixels, so two vertices on the same pixel count as one even
        // if their normalised values differ slightly. The copy below then makes them equal, as
        // SoundPolygon demands.
        if (poly.ScreenX(last) == poly.ScreenX(0) && poly.ScreenY(last) == poly.ScreenY(0)) {
            // The repeated first vertex becomes the closing copy, exactly.
            poly.SetNormX(last, poly.NormX(0));
            poly.SetNormY(last, poly.NormY(0));
            poly.SetPointCount(n - 1);
            --entered;
        } else {
            poly.SetScreenX(entered, poly.ScreenX(0));
            poly.SetScreenY(entered, poly.ScreenY(0));
            poly.SetNormX(entered, poly.NormX(0));
            poly.SetNormY(entered, poly.NormY(0));
        }
    }
    // Fewer than three distinct vertices make no polygon.
    if (entered < 3) record->polygonCount = std::int16_t(std::max(record->UsablePolygonCount() - 1, 0));
    // The state flags are set even when the polygon was just discarded, so entry ends either way.
    record->polygonOpen = 0;
    record->patternComplete = 1;
    if (engine) engine->polygonClosed = 1;
}

void TMirObj::BeginPolygon(bool keepComplete) {
    if (!record) return;
    // Ten polygons fill the record; an eleventh has nowhere to go.
    if (record->UsablePolygonCount() >= kPolygons) return;
    record->polygonOpen = 1;
    LayoutCustom();
    if (!keepComplete) record->patternComplete = 0;
    const int p = record->UsablePolygonCount();
    record->currentPolygon = std::int16_t(p);
    record->polygonCount = std::int16_t(p + 1);
    TMirPoly& poly = record->polygons[p];
    // A count of 1 is the single empty slot waiting for the first vertex; 0 would make
    // AppendVertex refuse every point.
    poly.SetPointCount(1);
    poly.SetStyle(1);
    poly.SetSpare(0);
    // The index may have belonged to an earlier polygon, whose clip flag must not carry over.
    record->block.SetClipFlag(p, 0);
}

void TMirObj::AppendVertex(int x, int y, float normWidth, float normHeight) {
    if (!record || !record->polygonOpen) return;
    const int p = record->currentPolygon;
    if (p < 0 || p >= record->UsablePolygonCount()) return;
    // Written as negated comparisons so that NaN is refused along with zero and negative sizes;
    // both values are divisors below.
    if (!(normWidth > 0.0f) || !(normHeight > 0.0f)) return;
    TMirPoly& poly = record->polygons[p];
    const int n = poly.PointCount();
    if (n >= kMaxPoints) {
        ClosePolygon();
        return;
    }
    if (n < 1) return;
    // Index n - 2 is the vertex entered last. Repeating it would add an edge of no length, so the
    // point is ignored.
    if (n > 1 && x == poly.ScreenX(n - 2) && y == poly.ScreenY(n - 2)) return;
    bool snapped = false;
    // n above 3 means at least three vertices are in, so snapping to the first one can close a
    // real polygon. Earlier points near the start are taken as ordinary vertices.
    if (n > 3) {
        const double dx = double(x) - poly.ScreenX(0);
        const double dy = double(y) - poly.ScreenY(0);
        // The distance is truncated before the comparison, so 5.9 pixels counts as 5. The
        // differences are taken in double because int subtraction could overflow.
        if (TruncToInt(std::sqrt(dx * dx + dy * dy)) <= UiMarkSize) {
            x = poly.ScreenX(0);
            y = poly.ScreenY(0);
            snapped = true;
        }
    }
    const float cellX = float(std::int64_t(x) - record->originX);
    const float cellY = float(std::int64_t(y) - record->originY);
    const int at = n - 1;
    poly.SetScreenX(at, x);
    poly.SetScreenY(at, y);
    poly.SetNormX(at, cellX / normWidth);
    poly.SetNormY(at, cellY / normHeight);
    poly.SetPointCount(n + 1);
    // At a count of 10 nine vertices are in and one slot is left, which ClosePolygon needs for the
    // closing copy.
    if (snapped || n + 1 >= kMaxPoints) ClosePolygon();
}

void TMirObj::LoadPatternRows(std::span<const TMirPattern> rows, float width, float height) {
    if (!record || !(width > 0.0f) || !(height > 0.0f)) return;
    record->polygonCount = 0;
    record->polygonOpen = 0;
    const int code = record->block.PatternCode();
    const std::int64_t originX = record->originX;
    const std::int64_t originY = record->originY;
    for (const TMirPattern& row : rows) {
        // Each matching row describes one polygon, so a pattern with several polygons is spread
        // over several rows with the same code.
        if (row.code != code) continue;
        // Once the record has been laid out, its centre and pivot are kept, and the row's pivot is
        // ignored.
        if (!record->laidOut) record->centrePoint = record->rotationPivot = std::uint8_t(row.pivot);
        StartPolygon();
        if (!record->polygonOpen) return;
        const int p = record->currentPolygon;
        TMirPoly& poly = record->polygons[p];
        // Reset for every row, so the last matching row decides the orientation.
        record->orientation = 0;
        int style = row.style;
        // The row's style packs three decimal fields: hundreds for orientation, tens for the clip
        // flag, units for the style proper. 213 gives orientation 2, clip flag 1 and style 3. A
        // hundreds value of 4 or more leaves the orientation at 0.
        if (style > 99) {
            const int digit = style / 100;
            if (digit < 4) record->orientation = std::int16_t(digit);
            style %= 100;
        }
        if (style > 9) {
            record->block.SetClipFlag(p, std::uint8_t(style / 10));
            style %= 10;
        }
        poly.SetStyle(std::uint8_t(style));
        const int vertices = std::min<int>(row.vertexCount, TMirPattern::kMaxVertices);
        for (int k = 0; k < vertices; ++k) {
            const int n = poly.PointCount();
            // A full polygon is closed as it stands and loading stops, including the rows after
            // it.
            if (n >= kMaxPoints) {
                ClosePolygon();
                return;
            }
            const float cellX = float(row.X(k)) / TMirPattern::kUnit * width;
            const float cellY = float(row.Y(k)) / TMirPattern::kUnit * height;
            // Only the screen position is rounded; the normalised value keeps the fraction. Half
            // of a cell 101 wide is 50.5, drawn at 51 but stored as 0.5, so later scaling starts
            // from the exact place.
            poly.SetScreenX(n - 1, TruncToInt(cellX + 0.5f) + originX);
            poly.SetScreenY(n - 1, TruncToInt(cellY + 0.5f) + originY);
            poly.SetPointCount(n + 1);
            poly.SetNormX(n - 1, cellX / width);
            poly.SetNormY(n - 1, cellY / height);
        }
        ClosePolygon();
    }
}

bool TMirObj::AnyClipped() const {
    const int count = record->UsablePolygonCount();
    for (int p = 0; p < count; ++p)
        if (record->block.ClipFlag(p)) return true;
    return false;
}

void TMirObj::ScaleVerticesBox(float width, float height, int enlarge) {
    if (!record) return;
    KeepSoundPolygons();
    // A single clipped polygon enlarges the box for all of them. With width 100 and enlarge 10 the
    // box is 120 wide: fraction 0 lands at -10, 0.5 stays at 50 and 1 lands at 110.
    const int grow = AnyClipped() ? enlarge : 0;
    const float boxWidth = width + float(2 * grow);
    const float boxHeight = height + float(2 * grow);
    const std::int64_t boxX = std::int64_t(record->originX) - grow;
    const std::int64_t boxY = std::int64_t(record->originY) - grow;
    const int count = record->UsablePolygonCount();
    for (int p = 0; p < count; ++p) {
        TMirPoly& poly = record->polygons[p];
        TMirPolyLines& l = lines[p];
        const bool open = record->polygonOpen && p == record->currentPolygon;
        const int points =
            std::clamp(open ? poly.PointCount() - 1 : poly.PointCount(), 0, TMirPoly::kVertices);
        for (int k = 0; k < points; ++k) {
            const float cellX = poly.NormX(k) * boxWidth;
            const float cellY = poly.NormY(k) * boxHeight;
            poly.SetScreenX(k, TruncToInt(cellX + 0.5f) + boxX);
            poly.SetScreenY(k, TruncToInt(cellY + 0.5f) + boxY);
            // Taken from the unrounded position, so the mirror lines do not jump with the pixel
            // rounding of the drawn vertices. Subtracting grow makes them relative to the cell,
            // not the enlarged box.
            l.x[k] = cellX - float(grow);
            l.y[k] = cellY - float(grow);
        }
        l.pointCount = points;
    }
}

// ---------------------------------------------------------------------------
// Mirror lines

void TMirObj::PrepareMirrorLines() {
    if (!record) return;
    const int count = record->UsablePolygonCount();
    for (int p = 0; p < count; ++p)
        PrepareLines(p);
}

void TMirObj::PrepareLines(int p) {
    TMirPolyLines& l = lines[p];
    l.pointCount = std::clamp<int>(record->polygons[p].PointCount(), 0, TMirPoly::kVertices);
    // The order matters: PrepareEdges copies the mirror line's slope, intercept and flags into
    // edge 1, and PrepareNormal reflects a vertex across the finished line.
    PrepareMirrorLine(l);
    PrepareEdges(l);
    PrepareNormal(l);
    PrepareDistortions(p, l);
}

void TMirObj::PrepareMirrorLine(TMirPolyLines& l) {
    // The mirror line runs from vertex 0 to vertex 1. Slopes take y as growing upward, so the line
    // satisfies -y = m * x + c. From (0, 10) to (10, 0), m is 1, c is -10 and the direction is 45
    // degrees.
    const float x0 = l.x[0], y0 = l.y[0], x1 = l.x[1], y1 = l.y[1];
    l.vertical = l.horizontal = false;
    float m = 0.0f, c = 0.0f;
    double angle = 0.0;
    if (x1 == x0) {
        m = TMirPolyLines::kVerticalSlope;
        c = x1;
        angle = y1 <= y0 ? kPi / 2.0 : 3.0 * kPi / 2.0;
    } else {
        m = (y0 - y1) / (x1 - x0);
        c = -y1 - x1 * m;
        angle = UpwardAngle(m, x0 > x1, y1 > y0);
    }
    // Nearly upright and nearly level lines are treated as exactly so, and the intercept changes
    // meaning: the x of an upright line, the negated y of a level one. The direction angle still
    // comes from the slope before this adjustment.
    if (std::fabs(m) >= 1.0f && std::fabs(m) > 999.0f) {
        l.vertical = true;
        c = x1;
    } else if (std::fabs(m) < 1.0f && std::fabs(m) < 0.01f) {
        l.horizontal = true;
        m = 0.0f;
        c = -y1;
    }
    // The slope of the perpendicular, with kVerticalSlope standing in where the mirror line is
    // level and -1 / m would divide by zero.
    float q = l.horizontal ? TMirPolyLines::kVerticalSlope : -1.0f / m;
    if (std::fabs(q) < 0.01f) q = 0.0f;
    l.slope = m;
    l.intercept = c;
    l.twiceIntercept = 2.0f * c;
    if (!l.vertical && !l.horizontal) {
        // Here m and q have opposite signs, or q is 0 while m is not, so m - q cannot be zero.
        l.reciprocalSlope = 1.0f / m;
        l.reciprocalSlopeDiff = 1.0f / (m - q);
    } else {
        l.reciprocalSlope = l.reciprocalSlopeDiff = 0.0f;
    }
    l.directionAngle = float(angle);
    l.directionSin = float(std::sin(angle));
    l.directionCos = float(std::cos(angle));
}

void TMirObj::PrepareEdges(TMirPolyLines& l) {
    const int n = l.pointCount;
    // Edge j joins vertices j - 1 and j, so edges are numbered from 1. The closing copy makes the
    // last edge end at vertex 0: a triangle has four points and three edges.
    l.edgesToTest = std::max(n - 1, 0);
    for (int j = 1; j < n; ++j) {
        // Edge 1 is the mirror line itself. Reusing its values keeps the side test and the
        // reflection on exactly the same line.
        if (j == 1) {
            l.edgeSlope[j] = l.slope;
            l.edgeIntercept[j] = l.intercept;
            l.edgeVertical[j] = l.vertical;
            l.edgeHorizontal[j] = l.horizontal;
        } else if (l.x[j] == l.x[j - 1]) {
            l.edgeSlope[j] = TMirPolyLines::kVerticalSlope;
            l.edgeIntercept[j] = 0.0f;
            l.edgeVertical[j] = true;
            l.edgeHorizontal[j] = false;
        } else {
            float s = (l.y[j - 1] - l.y[j]) / (l.x[j] - l.x[j - 1]);
            l.edgeVertical[j] = false;
            // This limit is ten times tighter than the mirror line's 0.01, so the other edges keep
            // slight slopes.
            l.edgeHorizontal[j] = std::fabs(s) < 0.001f;
            if (l.edgeHorizontal[j]) s = 0.0f;
            l.edgeSlope[j] = s;
            l.edgeIntercept[j] = -l.y[j] - l.x[j] * s;
        }
        const float s = l.edgeSlope[j], b = l.edgeIntercept[j];
        // True when slope and intercept have the same sign, with zero counted as positive.
        l.edgeSign[j] = (s >= 0.0f && b >= 0.0f) || (s < 0.0f && b < 0.0f);
    }
    // Each edge's inside is the side most of the polygon's other vertices lie on.
    for (int j = 1; j < n; ++j) {
        // The last edge ends at the closing copy, which is vertex 0, so that index is skipped in
        // the vote. In a triangle the vote for edge 3 skips vertices 2 and 0 and rests on vertex 1
        // alone.
        const int end = j == n - 1 ? 0 : j;
        int onTrue = 0, onFalse = 0;
        for (int k = 0; k <= n - 2; ++k) {
            if (k == j - 1 || k == end) continue;
            if (l.Side(l.x[k], l.y[k], j))
                ++onTrue;
            else
                ++onFalse;
        }
        // A tie counts as the true side. In a concave polygon vertices can lie on both sides,
        // which is why they are counted instead of looking at just one.
        l.edgeInside[j] = onTrue >= onFalse;
    }
}

void TMirObj::PrepareNormal(TMirPolyLines& l) {
    // The normal points from the polygon's side of the mirror line (where
    // vertex 2 lies) to the side its reflections land on.
    float fx = 0.0f, fy = 0.0f;
    l.Foot(l.x[2], l.y[2], fx, fy);
    // The image of vertex 2 lies as far beyond the foot as the vertex lies before it, so the
    // direction from foot to image is the normal.
    const float rx = 2.0f * fx - l.x[2];
    const float ry = 2.0f * fy - l.y[2];
    double angle = 0.0;
    // An upright normal has no finite slope. Down is 270 degrees; up, or an image that coincides
    // with the foot, gives 90.
    if (rx == fx)
        angle = ry > fy ? 3.0 * kPi / 2.0 : kPi / 2.0;
    else
        angle = UpwardAngle((fy - ry) / (rx - fx), fx > rx, ry > fy);
    l.normalAngle = float(angle);
    l.normalSin = float(std::sin(angle));
    l.normalCos = float(std::cos(angle));
}

void TMirObj::PrepareDistortions(int p, TMirPolyLines& l) {
    TMirParams& b = record->block;
    const int style = record->polygons[p].Style();
    const bool scaleOn = b.ScaleOn(p) != 0;
    l.ripple = b.RippleOn(p) != 0;
    l.saw = b.SawOn(p) != 0;
    l.wave = b.WaveOn(p) != 0;
    // Style 0 switches distortion off whatever the flags say, though ripple, saw and wave keep
    // their flag values.
    l.distorted = style != 0 && (scaleOn || l.ripple || l.saw || l.wave);

    // Out-of-range scale and saw angle are corrected in the stored block itself, so the record
    // changes too. The saw angle keeps its sign: -75 becomes -30.
    if (b.ScalePercent(p) < kScalePercentMin || b.ScalePercent(p) > kScalePercentMax)
        b.SetScalePercent(p, kScalePercentRepair);
    const int sawAngle = b.SawAngle(p);
    if (std::abs(sawAngle) > kSawAngleMax || std::abs(sawAngle) < kSawAngleMin)
        b.SetSawAngle(p, sawAngle < 0 ? -kSawAngleRepair : kSawAngleRepair);

    l.scaleFactor = 1.0f;
    l.scaleFreeCount = 0;
    if (scaleOn && style != 0) {
        // The style's lower limits apply to this local copy only; the block keeps the chosen
        // percentage. With 60 stored, style 3 works with 84, style 2 with 77 and style 1 with 60.
        int percent = b.ScalePercent(p);
        if (style == 3)
            percent = std::max(percent, 84);
        else if (style >= 2)
            percent = std::max(percent, 77);
        // The factor is the inverse of the percentage, so 50 percent gives 2.0 and 200 percent
        // gives 0.5.
        l.scaleFactor = 100.0f / float(percent);
        // Integer division: 77 percent gives 23 / 3 + 5 = 12, and 50 percent gives 21, still below
        // kMaxReflections. From 100 percent up the count is 0.
        l.scaleFreeCount = percent <= 99 ? (100 - percent) / 3 + 5 : 0;
    }
    // A zero period or width is stood in for only where it is used; the
    // stored block keeps what it holds.
    l.rippleWaveNumber = l.ripple ? kPi / double(NonZero(b.RipplePeriod(p), kRipplePeriodRepair)) : 0.0;
    if (l.saw) {
        // The tooth height follows from half the width and the angle: width 20 at 45 degrees gives
        // 10. A negative angle gives a negative height.
        l.sawHalfWidth = float(NonZero(b.SawWidth(p), kSawWidthRepair)) * 0.5f;
        l.sawToothHeight = float(std::tan(double(b.SawAngle(p)) * kPi / 180.0) * l.sawHalfWidth);
    } else {
        l.sawHalfWidth = l.sawToothHeight = 0.0f;
    }
    if (l.wave) {
        const int wavePeriod = NonZero(b.WavePeriod(p), kWavePeriodRepair);
        // The sign of the period is dropped for the wave number but kept in the amplitude, so a
        // period of -100 has the wavelength of 100 with an amplitude of -20.
        l.waveWaveNumber = 2.0 * kPi / std::abs(double(wavePeriod));
        l.waveAmplitude = float(wavePeriod) * 0.2f;
    } else {
        l.waveWaveNumber = 0.0;
        l.waveAmplitude = 0.0f;
    }
}

// ---------------------------------------------------------------------------
// Layout

bool TMirObj::OutsideTest(int left, int top, int right, int bottom) const {
    return OutsideOutput(left, top, right, bottom, 20, 86);
}

int TMirObj::LayoutSquare() {
    int side = record->block.Width();
    bool fit = false;
    if (BeginFirstLayout(fit)) {
        if (fit) {
            // The smaller of the two fits keeps the cell square and inside both limits.
            side = std::min(FitWidth(), FitHeight());
            record->block.SetWidth(side);
            record->block.SetHeight(side);
        }
        CentreIfRequested(side, side);
    }
    // The floor of 10 applies to a stored width as well as a fitted one, so the corners never form
    // an empty or inverted square.
    side = std::max(side, 10);
    record->block.SetWidth(side);
    record->flagByte = 0;
    SetSquareCorners(side);
    outside = OutsideTest(corners[0].x, corners[0].y, corners[2].x, corners[2].y);
    return side;
}

void TMirObj::SetSquareCorners(int side) {
    const int left = record->originX, top = record->originY;
    // Added in 64 bits and clamped, because an origin near the int limit plus the side would
    // overflow.
    const int right = ClampToInt32(std::int64_t(left) + side);
    const int bottom = ClampToInt32(std::int64_t(top) + side);
    corners[0] = {left, top};
    corners[1] = {right, top};
    corners[2] = {right, bottom};
    corners[3] = {left, bottom};
}

// ---------------------------------------------------------------------------
// Randomising

void TMirObj::RandomizeDistortions(int oneIn, int scaleBase, int scaleSpan) {
    if (!record) return;
    TMirParams& b = record->block;
    // All switches go off first, so both the disallowed case and a failed draw leave every polygon
    // undistorted.
    for (int p = 0; p < kPolygons; ++p) {
        b.SetScaleOn(p, 0);
        b.SetRippleOn(p, 0);
        b.SetSawOn(p, 0);
        b.SetWaveOn(p, 0);
    }
    if (!distortions.allowed) return;
    if (Random(std::uint32_t(oneIn)) == 0) {
        // Scale, ripple, saw, wave: each enabled kind throws its coin; the
        // last chance goes to a kind with no enabled kind after it, so at
        // least one is chosen.
        constexpr int kKinds = TMirDistortions::kKinds;
        constexpr std::uint32_t kCoins[kKinds] = {2, 3, 2, 2};
        const bool* enabled = distortions.kinds;
        bool anyChosen = false;
        for (int kind = 0; kind < kKinds; ++kind) {
            // A kind that is not enabled draws no random number, so the enabled set changes the
            // sequence of later draws.
            const bool coin = enabled[kind] && Random(kCoins[kind]) == 0;
            const bool laterEnabled =
                std::any_of(enabled + kind + 1, enabled + kKinds, [](bool e) { return e; });
            // Several kinds can be chosen together. If only scale and ripple are enabled and both
            // coins fail, ripple is taken anyway, as nothing enabled follows it. With no kind
            // enabled, the first pass meets the same condition and picks scale.
            if (!((enabled[kind] && coin) || (!anyChosen && !laterEnabled))) continue;
            anyChosen = true;
            switch (kind) {
            case 0:
                b.SetScaleOn(0, 1);
                b.SetScalePercent(0, std::uint8_t(scaleBase + int(Random(std::uint32_t(scaleSpan)))));
                break;
            case 1:
                b.SetRippleOn(0, 1);
                b.SetRipplePeriod(0, 55 + int(Random(55)));
                break;
            case 2: {
                b.SetSawOn(0, 1);
                b.SetSawWidth(0, 11 + int(Random(55)));
                int angle = 30 + int(Random(20));
                if (Random(2) != 0) angle = -angle;
                b.SetSawAngle(0, angle);
                break;
            }
            default: {
                b.SetWaveOn(0, 1);
                int period = 55 + int(Random(77));
                if (Random(2) != 0) period = -period;
                b.SetWavePeriod(0, period);
                break;
            }
            }
        }
    }
    // Polygon 0 was set above and the rest copy it, so the whole pattern is distorted alike.
    for (int p = 1; p < kPolygons; ++p) {
        b.SetScaleOn(p, b.ScaleOn(0));
        b.SetScalePercent(p, b.ScalePercent(0));
        b.SetRippleOn(p, b.RippleOn(0));
        b.SetRipplePeriod(p, b.RipplePeriod(0));
        b.SetSawOn(p, b.SawOn(0));
        b.SetSawWidth(p, b.SawWidth(0));
        // Copying from p - 1 passes polygon 0's angle along because p ascends. Where the saw is
        // off, the stored angle is left alone; the wave period below works the same way.
        if (b.SawOn(p)) b.SetSawAngle(p, b.SawAngle(p - 1));
        b.SetWaveOn(p, b.WaveOn(0));
        if (b.WaveOn(p)) b.SetWavePeriod(p, b.WavePeriod(p - 1));
    }
}

void TMirObj::RandomizeSquareBox(int oneIn) {
    if (!record || !engine) return;
    RandomizeOrigin(false, false);
    RandomizeDistortions(oneIn, 77, 16);
    LayoutCustom();
}

// ---------------------------------------------------------------------------
// Build

TShapeFrame TMirObj::BeginBuild(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias, int width,
                                int height, char latticeLetter) {
    // A refused build returns an empty frame, which the caller must recognise before mapping.
    if (!CanBuild(tableMode)) return {};
    return BeginEffectFrame(source, antialias, latticeLetter, width, height, 0);
}

void TMirObj::DefaultPivot() {
    // The pivot follows the centre only until the first layout; afterwards a pivot set elsewhere
    // is kept.
    if (record && !record->laidOut) record->rotationPivot = record->centrePoint;
}

void TMirObj::PrepareForMapping() {
    // Must come first, since PrepareEdges sets edgesToTest afresh and would undo the limit below.
    PrepareMirrorLines();
    const int count = record->UsablePolygonCount();
    for (int p = 0; p < count; ++p) {
        lines[p].clipped = record->block.ClipFlag(p) != 0;
        // An unclipped polygon is tested against edge 1 alone, so it claims the whole side of its
        // mirror line and its other edges do not bound it. Taking the minimum leaves a polygon
        // without edges at 0.
        if (!lines[p].clipped) lines[p].edgesToTest = std::min(lines[p].edgesToTest, 1);
    }
}

void TMirObj::MapAndCommit(const TShapeFrame& frame, int cellWidth, int cellHeight,
                           const TMirMapping::Cell& cell) {
    // The mapping keeps a pointer to `lines` rather than a copy, so they must not change until
    // Fill returns. The commit comes last, when the tables are complete.
    const TMirMapping mapping(lines.data(), record->UsablePolygonCount(), cellWidth, cellHeight);
    mapping.Fill(*frame.tables, frame.offX, frame.offY, frame.samples, cell);
    CommitBuild();
}

// ---------------------------------------------------------------------------
// Overlay

void TMirObj::DrawOutline(BrvImgUt::DibPainter& w, int count) {
    // The modulo joins the last corner back to the first; count must not exceed the corners that
    // are set.
    for (int i = 0; i < count; ++i)
        Line(w, kYellow, corners[i], corners[(i + 1) % count]);
}

void TMirObj::DrawPolygons(BrvImgUt::DibPainter& w) {
    const int count = record->UsablePolygonCount();
    for (int p = 0; p < count; ++p) {
        const TMirPoly& poly = record->polygons[p];
        const bool open = record->polygonOpen && p == record->currentPolygon;
        // An open polygon is drawn up to its last entered vertex. A closed one includes the
        // closing copy, so its final segment needs no wrap-around.
        const int points =
            std::clamp(open ? poly.PointCount() - 1 : poly.PointCount(), 0, TMirPoly::kVertices);
        // The first segment is the mirror line and is drawn in red to set it apart from the other
        // edges.
        for (int k = 0; k + 1 < points; ++k)
            Line(w, k == 0 ? kRed : kGreen, {poly.ScreenX(k), poly.ScreenY(k)},
                 {poly.ScreenX(k + 1), poly.ScreenY(k + 1)});
    }
}

void TMirObj::PrepareOverlay(bool closeOpen) {
    if (!record) return;
    // Closing comes before scaling because it can drop polygons or add the closing vertex, and
    // scaling must see the final set.
    if (record->polygonOpen && closeOpen) ClosePolygon();
    ScaleVertices();
}
