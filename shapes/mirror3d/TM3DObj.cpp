/*
 * Holds the geometry that the curved mirrors share: cell size and box, curvature limits, the cap's
 * radius and the landing distance of a reflected ray, plus the common start of a Build. A Layout
 * settles the size, then the box, and calls CheckCellChange last; BeginBuild later opens the frame
 * that the shape fills. Size and curvature live in the record, while the box belongs to the shape
 * and has to be set again when they change.
 */
#include "shapes/mirror3d/TM3DObj.h"

#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TM3DStr.h"
#include "engine/TOptBlock.h"
#include "engine/TScene.h"
#include "engine/TileAnchor.h"
#include "platform/Random.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kPi = 3.14159265f;
} // namespace

// The record's two-sided flag is `flagByte` (always set: every 3D mirror
// has a width and a height) and its tile anchors are `centrePoint` and
// `rotationPivot`.
TM3DObj::TM3DObj(TEngine* engine_, TEffView* view_) : TFamilyShape(engine_, view_, kCentreRequest) {
    if (record) record->flagByte = 1;
}

void TM3DObj::CheckCellChange() {
    if (temporary || !engine || !record) return;
    const int width = record->block.Width();
    const int height = record->flagByte ? record->block.Height() : width;
    NoteCell(width, height, 2);
}

void TM3DObj::SetBox(int width, int height) {
    box = {record->originX, record->originY, record->originX + width, record->originY + height};
    outside = OutsideOutput(box.left, box.top, box.right, box.bottom, 22, 88);
}

void TM3DObj::LayoutBox() {
    if (!record) return;
    int width = record->block.Width(), height = record->block.Height();
    bool fit = false;
    if (BeginFirstLayout(fit)) {
        if (fit) {
            width = FitWidth();
            height = FitHeight();
        }
        CentreIfRequested(width, height);
    }
    // The floor of 10 comes after fitting and is written back, so box and record agree even for a
    // tiny picture.
    width = std::max(width, 10);
    height = std::max(height, 10);
    record->block.SetWidth(width);
    record->block.SetHeight(height);
    SetBox(width, height);
}

float TM3DObj::LimitedCurvature() {
    const float minimum = engine ? engine->curvatureMin : 0.1f;
    float curvature = record->block.Curvature();
    // The test is negated because comparisons with NaN are false; a plain less-than would let NaN
    // through.
    if (!(curvature >= minimum)) curvature = minimum;
    if (std::isinf(curvature)) curvature = engine ? engine->curvatureMax : 0.8f;
    record->block.SetCurvature(curvature);
    return curvature;
}

float TM3DObj::CapRadius(float half, float bulge) {
    // The angle is half the cap's opening seen from the sphere's centre: half 100 and bulge 40
    // give about 0.761, sine 0.69 and radius 145.
    const float sine = float(std::sin(double(kPi - 2.0f * float(std::atan(double(half / bulge))))));
    float radius = sine == 0.0f ? 9999.9f : half / sine;
    // Keeps the rim's slope just below 45 degrees, where the reflected ray would run level; for
    // half 100 the radius is at least about 141.4.
    if (half / radius > 0.707f) radius = half / 0.707f;
    // Beyond twice the half size the radius grows a hundred times slower: half 100 and bulge 10
    // give 505, which becomes 200 + 3.05, about 203.
    if (radius / half > 2.0f) radius = 2.0f * half + (radius / half - 2.0f) * half * 0.01f;
    if (!(radius >= 1.0f)) radius = 1.0f;
    return radius;
}

float TM3DObj::CapAngle(float angle) {
    // At pi/4 tan 2t has its pole and just past it turns negative; the capped angle gives about
    // 50.
    return double(angle) >= kQuarterPi ? kCapAngle : angle;
}

float TM3DObj::Landing(float mirrorHeight, float radius, float theta, float r) {
    return Landing(mirrorHeight, radius, std::cos(theta), std::tan(2.0f * theta), r);
}

float TM3DObj::ReflectionTangent(float beta) {
    if (double(beta) >= kQuarterPi || double(beta) <= -kQuarterPi) return ReflectionTangent(beta, 0.0f);
    return ReflectionTangent(beta, std::tan(2.0f * beta));
}

void TM3DObj::RandomizeCell(bool twoSided) {
    if (!record || !engine) return;
    RandomizeOrigin(twoSided, false);
}

TShapeFrame TM3DObj::BeginBuild(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias,
                                char lattice, int width, int height) {
    if (!CanBuild(tableMode)) return {};
    // A record that was laid out before keeps its own anchors.
    if (!record->laidOut) record->centrePoint = record->rotationPivot = TileAnchor::kBottomRight;
    return BeginEffectFrame(source, antialias, lattice, width, height, bandThreads);
}

void TM3DObj::DrawBoxOutline(BrvImgUt::DibPainter& w) {
    const TPoint outline[4] = {
        {box.left, box.top}, {box.right, box.top}, {box.right, box.bottom}, {box.left, box.bottom}};
    Polyline(w, kYellow, outline, 4, true);
}
