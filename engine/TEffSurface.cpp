#include "engine/TEffSurface.h"

#include "engine/ReplayLanes.h"
#include "engine/TEffStr.h"
#include "engine/TEffView.h"
#include "engine/TOptBlock.h"
#include "engine/TPixelSamples.h"
#include "engine/TRowBands.h"
#include "engine/TTileSampler.h"
#include "platform/CheckedMath.h"

#include <algorithm>
#include <cmath>

using BrvImgUt::TDibImg;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kQuarterPi = kPi / 4.0f;
// tan(2t) stands in for this once t reaches a quarter turn.
constexpr float kSteepSlope = 999.0f;

float SlopeOf(float t) {
    return t >= kQuarterPi ? kSteepSlope : std::tan(2.0f * t);
}

// Wings bends each axis by tan(-2t). At exactly a quarter turn that sits on
// the tangent's pole: in single precision 2t lands just past pi / 2 and the
// slope comes out near +2.3e7, of the wrong sign and far beyond any tile. That
// one angle is taken a hundredth short of a quarter turn instead, 0.99 pi / 4
// = 99 pi / 400 = 0.7775442, where tan(-2t) = -cot(pi / 200), about -63.7:
// finite, and on the side the smaller angles approach the pole from.
constexpr float kWingsSteepestAngle = 0.99f * kQuarterPi;
static_assert(kWingsSteepestAngle == 0.7775442f);

// The spiral turn of surfaces 13 and 14.
float SpiralAngle(float theta, float r, float radius, float radiusF) {
    const float rr = r > radiusF ? radius - r : r;
    const float q = rr / radiusF;
    return theta + (3.0f * kPi / 4.0f) * std::sin(q * q * kPi / 2.0f);
}

// The ripples round the corners of surfaces 15 and 16.
void CornerRipples(const TEffSurface::Constants& k, float px, float py, const float (*corners)[2], int count,
                   float wave, float& du, float& dv) {
    du = dv = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float ex = px - corners[i][0], ey = py - corners[i][1];
        const float rc = std::sqrt(ex * ex + ey * ey);
        const float theta = TEffSurface::Angle(ex, ey);
        const float a = k.ampX * std::sin(wave * (k.radius - rc));
        du += a * std::cos(theta);
        dv += -a * std::sin(theta);
    }
}

// A sample position as the warps read it: in the area, from the centre and,
// for the polar surfaces, as radius and angle round the centre.
struct WarpPoint {
    float px, py;
    float dx, dy;
    float r, theta;
};

// Each warp leaves (du, dv) at 0 where it does not move an axis.
using SurfaceWarp = void (*)(const TEffSurface::Constants& k, const WarpPoint& p, float& du, float& dv);

// Orb and Mound: a lens inside the radius; beyond it each pixel reads 4.4
// times its offset further out.
void Orb(const TEffSurface::Constants& k, const WarpPoint& p, float& du, float& dv) {
    const float R = k.radius, Rf = k.radiusF;
    if (p.r < R) {
        const float t = std::asin(p.r / Rf);
        const float m = (2.0f * Rf - Rf * std::cos(t)) * SlopeOf(t);
        du = -m * std::cos(p.theta);
        dv = m * std::sin(p.theta);
    } else {
        du = -4.4f * p.r * std::cos(p.theta);
        dv = 4.4f * p.r * std::sin(p.theta);
    }
}

void WarpAcross(const TEffSurface::Constants& k, const WarpPoint& p, float& du, float&) {
    const float w = float(k.width);
    du = k.ampX * std::sin(24.0f * kPi / w * p.px);
}

void WarpDown(const TEffSurface::Constants& k, const WarpPoint& p, float&, float& dv) {
    const float h = float(k.height);
    dv = -k.ampY * std::sin(16.0f * kPi / h * p.py);
}

void Undulate(const TEffSurface::Constants& k, const WarpPoint& p, float& du, float& dv) {
    const float w = float(k.width), h = float(k.height);
    du = -k.ampX * std::cos(9.0f * kPi / w * p.px);
    dv = k.ampY * std::cos(7.0f * kPi / h * p.py);
}

// Rings round the centre move each pixel's reading along its radius: a
// cosine of its distance from the rim for Radiate, a sine for Pulsate.
void Radiate(const TEffSurface::Constants& k, const WarpPoint& p, float& du, float& dv) {
    const float R = k.radius;
    const float a = -k.ampX * std::cos(6.0f * kPi / R * (R - p.r));
    du = a * std::cos(p.theta);
    dv = -a * std::sin(p.theta);
}

void Pulsate(const TEffSurface::Constants& k, const WarpPoint& p, float& du, float& dv) {
    const float R = k.radius;
    const float a = -k.ampX * std::sin(12.0f * kPi / R * (R - p.r));
    du = a * std::cos(p.theta);
    dv = -a * std::sin(p.theta);
}

// Every pixel reads A further out along its radius (Abyss) or A further in
// (Grinder).
void Abyss(const TEffSurface::Constants& k, const WarpPoint& p, float& du, float& dv) {
    du = k.ampX * std::cos(p.theta);
    dv = -k.ampX * std::sin(p.theta);
}

void Grinder(const TEffSurface::Constants& k, const WarpPoint& p, float& du, float& dv) {
    du = -k.ampX * std::cos(p.theta);
    dv = k.ampX * std::sin(p.theta);
}

// Squirm and Worm Holes: waves along two diagonals, round the moved centre.
void Squirm(const TEffSurface::Constants& k, const WarpPoint& p, float& du, float& dv) {
    const float wave = 8.0f * kPi / float(k.width);
    const float amp = 0.8f * k.ampX;
    const float c = amp * std::cos(std::sin(p.theta - kPi / 4.0f) * p.r * wave);
    const float s = amp * std::sin(std::sin(p.theta - 3.0f * kPi / 4.0f) * p.r * wave);
    du = s + c;
    dv = s - c;
}

void WormHoles(const TEffSurface::Constants& k, const WarpPoint& p, float& du, float& dv) {
    const float wave = 6.0f * kPi / float(k.width);
    const float amp = k.ampX;
    const float c = amp * std::cos(std::sin(p.theta - kPi / 4.0f) * p.r * wave);
    const float s = amp * std::sin(std::sin(p.theta - 3.0f * kPi / 4.0f) * p.r * wave);
    du = s + c;
    dv = -c - s;
}

// Convergence and Wings bend each axis by the slope of a saddle: the axis
// factors kx and ky (ky from G, which scales the height to the width) and
// the strength M, fading toward the radius.
struct Saddle {
    float kx, ky, m;
};

Saddle SaddleOf(const TEffSurface::Constants& k, const WarpPoint& p, float g, float lift) {
    Saddle saddle;
    saddle.kx = (11.11f / k.halfW) * (11.11f / k.halfW);
    saddle.ky = (g / k.halfH) * (g / k.halfH);
    const float q = (p.dy * p.dy * saddle.ky - p.dx * p.dx * saddle.kx) * (1.0f - p.r / k.radius);
    saddle.m = (lift - q) * k.ampX;
    return saddle;
}

void Convergence(const TEffSurface::Constants& k, const WarpPoint& p, float& du, float& dv) {
    const float w = float(k.width), h = float(k.height);
    const Saddle saddle = SaddleOf(k, p, 11.11f * 0.911f * h / w, 2.2f);
    const auto component = [&](float u, float slope) {
        const float t = std::atan(2.0f * k.ampX * slope * std::fabs(u));
        const float v = saddle.m * SlopeOf(t);
        return u > 0.0f ? -v : v;
    };
    du = component(p.dx, saddle.kx);
    dv = component(p.dy, saddle.ky);
}

void Wings(const TEffSurface::Constants& k, const WarpPoint& p, float& du, float& dv) {
    const float w = float(k.width), h = float(k.height);
    const Saddle saddle = SaddleOf(k, p, 11.11f * h / w, 6.6f);
    const auto component = [&](float u, float slope, float spread) {
        float t = std::atan(spread * k.ampX * slope * std::fabs(u));
        if (t == kQuarterPi) t = kWingsSteepestAngle;
        const float v = std::tan(-2.0f * t) * saddle.m;
        return u > 0.0f ? -v : v;
    };
    du = component(p.dx, saddle.kx, 2.0f);
    dv = component(p.dy, saddle.ky, 3.0f);
}

void Typhoon(const TEffSurface::Constants& k, const WarpPoint& p, float& du, float& dv) {
    const float phi = SpiralAngle(p.theta, p.r, k.radius, k.radiusF);
    du = p.r * std::cos(phi);
    dv = -p.r * std::sin(phi);
}

// Each quarter of the area shows the top-left one folded over, turned as a
// small typhoon round the quarter's own centre.
void Swirlies(const TEffSurface::Constants& k, const WarpPoint& p, float& du, float& dv) {
    const float qx = p.px <= k.halfW ? p.px : k.halfW - p.dx - 1.0f;
    const float qy = p.py <= k.halfH ? p.py : k.halfH - p.dy - 1.0f;
    const float cx = k.halfW / 2.0f, cy = k.halfH / 2.0f;
    const float ex = qx - cx, ey = qy - cy;
    const float rq = std::sqrt(ex * ex + ey * ey);
    const float phi = SpiralAngle(TEffSurface::Angle(ex, ey), rq, k.radius, k.radiusF);
    du = qx + cx - p.px + rq * std::cos(phi);
    dv = qy + cy - p.py - rq * std::sin(phi);
}

void Knolls(const TEffSurface::Constants& k, const WarpPoint& p, float& du, float& dv) {
    const float w = float(k.width), h = float(k.height);
    const float corners[4][2] = {{0.0f, 0.0f}, {w, 0.0f}, {w, h}, {0.0f, h}};
    CornerRipples(k, p.px, p.py, corners, 4, 12.0f * kPi / k.radius, du, dv);
}

void Queaser(const TEffSurface::Constants& k, const WarpPoint& p, float& du, float& dv) {
    const float w = float(k.width), h = float(k.height);
    const float corners[2][2] = {{0.0f, 0.0f}, {w, h}};
    CornerRipples(k, p.px, p.py, corners, 2, 16.0f * kPi / k.radius, du, dv);
}

// The surfaces by index: the warp, whether it reads the polar form of the
// position, and the strength J (A = W / 1024 J, B = H / 768 J).
struct Surface {
    SurfaceWarp warp;
    bool polar;
    float strength;
};

constexpr Surface kSurfaces[TEffSurface::kSurfaceCount + 1] = {
    {nullptr, false, 0.0f},     // 0 Flat: no surface stage
    {Orb, true, 33.0f},         // 1 Orb
    {Orb, true, 33.0f},         // 2 Mound
    {WarpAcross, false, 33.0f}, // 3 Warp Across
    {WarpDown, false, 33.0f},   // 4 Warp Down
    {Undulate, false, 55.0f},   // 5 Undulate
    {Radiate, true, 77.0f},     // 6 Radiate
    {Pulsate, true, 44.0f},     // 7 Pulsate
    {Abyss, true, 444.0f},      // 8 Abyss
    {Grinder, true, 333.0f},    // 9 Grinder
    {Squirm, true, 66.0f},      // 10 Squirm
    {WormHoles, true, 77.0f},   // 11 Worm Holes
    {Convergence, true, 4.4f},  // 12 Convergence
    {Typhoon, true, 333.0f},    // 13 Typhoon
    {Swirlies, false, 333.0f},  // 14 Swirlies
    {Knolls, false, -66.6f},    // 15 Knolls
    {Queaser, false, -66.6f},   // 16 Queaser
    {Wings, true, 1111.1f},     // 17 Wings
};

// v mod period into 0 .. period; a position already inside skips the
// division, with the same result.
float WrapFloat(float v, float period) {
    if (v >= 0.0f && v < period) return v;
    v = std::fmod(v, period);
    return v < 0.0f ? v + period : v;
}

} // namespace

// ---------------------------------------------------------------------------
// The warps

float TEffSurface::Angle(float u, float v) {
    if (u == 0.0f) return v > 0.0f ? 3.0f * kPi / 2.0f : kPi / 2.0f;
    float a = std::atan(-v / u);
    if (u < 0.0f)
        a += kPi;
    else if (v > 0.0f)
        a += 2.0f * kPi;
    return a;
}

TEffSurface::Constants TEffSurface::MakeConstants(int index, int width, int height) {
    Constants k;
    k.index = index;
    k.width = width;
    k.height = height;
    const float w = float(width), h = float(height);
    k.halfW = float(width / 2);
    k.halfH = float(height / 2);
    // The two swirling surfaces turn round a centre moved down and right.
    if (index == 10 || index == 11) {
        const float move = w / ((index == 10 ? 2.4f : 1.805f) * kPi);
        k.halfW += move;
        k.halfH += move;
    }
    float radius;
    switch (index) {
    case 1:
        radius = std::min(w, h) / 2.0f;
        break;
    case 13:
        radius = std::max(w, h) / 2.0f;
        break;
    case 14:
        radius = std::max(w, h) / 4.0f;
        break;
    case 15:
    case 16:
        radius = std::sqrt(w * w + h * h);
        break;
    default:
        radius = std::sqrt((w / 2.0f) * (w / 2.0f) + (h / 2.0f) * (h / 2.0f));
        break;
    }
    k.radius = std::max(1.0f, radius);
    k.radiusF = k.radius * (index == 1 ? 1.9f : (index == 13 || index == 14 ? 0.5f : 1.7f));
    const float strength = index >= 1 && index <= kSurfaceCount ? kSurfaces[index].strength : 0.0f;
    k.ampX = w / 1024.0f * strength;
    k.ampY = h / 768.0f * strength;
    return k;
}

void TEffSurface::Warp(const Constants& k, float px, float py, float& du, float& dv) {
    du = dv = 0.0f;
    if (k.index < 1 || k.index > kSurfaceCount) return;
    const Surface& surface = kSurfaces[k.index];
    WarpPoint p{px, py, px - k.halfW, py - k.halfH, 0.0f, 0.0f};
    if (surface.polar) {
        p.r = std::sqrt(p.dx * p.dx + p.dy * p.dy);
        p.theta = Angle(p.dx, p.dy);
    }
    surface.warp(k, p, du, dv);
    // A step that is not finite would carry a NaN into the tile position.
    if (!std::isfinite(du)) du = 0.0f;
    if (!std::isfinite(dv)) dv = 0.0f;
}

// ---------------------------------------------------------------------------
// Drawing

struct TEffSurface::Job {
    Constants k;
    const TTileSampler* tile = nullptr;
    TDibImg* frame = nullptr;
    int x0 = 0, y0 = 0; // the area in the frame
    // Tile column and row of the area's top-left pixel (before the warp).
    int baseU = 0, baseV = 0;
    MappingTables* tables = nullptr; // null: computed without keeping
    TPixelSamples::Settings samples;
    int computeLimit = 5;
    int replaySamples = 1;

    void SampleAt(int col, int row, float du, float dv, int out[3]) const;
};

void TEffSurface::Job::SampleAt(int col, int row, float du, float dv, int out[3]) const {
    const int tileWidth = tile->TileWidth(), tileHeight = tile->TileHeight();
    if (!std::isfinite(du)) du = 0.0f;
    if (!std::isfinite(dv)) dv = 0.0f;
    // The pixel's own tile position is wrapped as an integer first, so a far
    // anchor loses no precision; the warp is wrapped as a float.
    float tx =
        WrapFloat(du + float(TTileSampler::Wrap(std::int64_t(baseU) + col, tileWidth)), float(tileWidth));
    float ty =
        WrapFloat(dv + float(TTileSampler::Wrap(std::int64_t(baseV) + row, tileHeight)), float(tileHeight));
    // A wrapped -epsilon rounds up to the tile width itself: keep it inside.
    const int ix = std::min(int(tx), tileWidth - 1), iy = std::min(int(ty), tileHeight - 1);
    tile->Sample(ix, iy, tx - float(ix), ty - float(iy), out);
}

void TEffSurface::ComputeRows(const Job& job, int firstRow, int endRow) {
    for (int row = firstRow; row < endRow; ++row) {
        const int tableRow = job.k.height - 1 - row;
        for (int col = 0; col < job.k.width; ++col) {
            TPixelSamples pixel(job.tables, col, tableRow);
            pixel.Build(job.computeLimit, job.samples.threshold, [&](int s, int color[3]) {
                float du, dv;
                Warp(job.k, float(col) + job.samples.offX[s], float(row) + job.samples.offY[s], du, dv);
                pixel.Keep(s, du, dv);
                job.SampleAt(col, row, du, dv, color);
            });
            pixel.Write(*job.frame, job.x0 + col, job.y0 + row, job.samples.reciprocals);
        }
    }
}

void TEffSurface::ReplayRows(const Job& job, int firstRow, int endRow) {
    for (int row = firstRow; row < endRow; ++row) {
        const int tableRow = job.k.height - 1 - row;
        for (int col = 0; col < job.k.width; ++col) {
            TPixelSamples pixel;
            pixel.Replay(*job.tables, col, tableRow, job.replaySamples,
                         [&](float du, float dv, int color[3]) { job.SampleAt(col, row, du, dv, color); });
            pixel.Write(*job.frame, job.x0 + col, job.y0 + row, job.samples.reciprocals);
        }
    }
}

void TEffSurface::SampleOne(const void* job, int col, int row, float du, float dv, int out[3]) {
    static_cast<const Job*>(job)->SampleAt(col, row, du, dv, out);
}

void TEffSurface::Replay(const Job& job, std::int64_t pixels) {
    const int height = job.k.height;
    const bool lanes = isa != TableRenderer::Isa::Scalar && TableRenderer::Supported(isa) &&
                       laneTile_.FromTile(*job.tile, threads);
    if (!lanes) {
        TRowBands::Run(0, height, threads, pixels, [&job](int a, int b) { ReplayRows(job, a, b); });
        return;
    }
    ReplayLanes::Context c;
    c.mode = ReplayLanes::Mode::Surface;
    c.coords = job.tables->Coords();
    c.subA = job.tables->SubA();
    c.subB = job.tables->SubB();
    c.tableWidth = job.tables->Width();
    c.tableFlip = height - 1;
    c.samples = job.replaySamples;
    c.reciprocals = job.samples.reciprocals;
    c.words = laneTile_.Words();
    c.stride = laneTile_.Stride();
    c.tileWidth = job.tile->TileWidth();
    c.tileHeight = job.tile->TileHeight();
    c.baseU = job.baseU;
    c.baseV = job.baseV;
    c.colBegin = 0;
    c.colEnd = job.k.width;
    c.outX = job.x0;
    c.outY = job.y0;
    c.target = job.frame->bits;
    c.targetStride = job.frame->stride;
    c.targetHeight = job.frame->height;
    c.owner = &job;
    c.sampleOne = &SampleOne;
    const auto rows = TableRenderer::IncludesAvx2(isa) ? &ReplayLanes::RowsAvx2 : &ReplayLanes::RowsSse2;
    TRowBands::Run(0, height, threads, pixels, [&](int a, int b) { rows(c, a, b); });
}

void TEffSurface::Discard() {
    tables_.Free();
}

void TEffSurface::Paste(TEffView& view, TDibImg* frame, int anchorX, int anchorY) {
    if (!frame || !frame->bits) return;
    TScene& s = *view.scene;
    const TDibImg* const planes[4] = {view.ShownPlane(0), view.ShownPlane(1), view.ShownPlane(2),
                                      view.ShownPlane(3)};
    const TTileSampler tile(planes, s.zoomedPlaneWidth, s.zoomedPlaneHeight);
    if (!tile.Valid()) return;
    if (view.optBlock) s.surfaceAntialias = view.optBlock->qexOpts[QexOptsLayout::kSurfaceAntialias];

    // The effect area, limited to the frame.
    const int width = std::clamp(s.areaWidth, 0, frame->width);
    const int height = std::clamp(s.areaHeight, 0, frame->height);
    if (width < 4 || height < 4) return;
    Job job;
    job.x0 = width >= frame->width ? 0 : std::clamp(s.areaX, 0, frame->width - width);
    job.y0 = height >= frame->height ? 0 : std::clamp(s.areaY, 0, frame->height - height);
    job.k = MakeConstants(s.surfaceIndex, width, height);
    job.tile = &tile;
    job.frame = frame;
    job.baseU = TTileSampler::Wrap(std::int64_t(job.x0) - anchorX, tile.TileWidth());
    job.baseV = TTileSampler::Wrap(std::int64_t(job.y0) - anchorY, tile.TileHeight());
    job.samples = TPixelSamples::SettingsOf(view.optBlock);
    const int level = s.surfaceAntialias;
    job.computeLimit = level > 1 ? 9 : 5;
    const std::int64_t pixels = std::int64_t(width) * height;

    if (!view.cacheEnabled) {
        TRowBands::Run(0, height, threads, pixels, [&job](int a, int b) { ComputeRows(job, a, b); });
    } else {
        const bool valid = tables_.HasCoords() && view.areaCache[0] == width && view.areaCache[1] == height &&
                           view.surfaceCacheIndex == s.surfaceIndex && !(level > 1 && !tables_.SubB());
        if (valid) {
            const int coarse = view.coarseLevel;
            job.replaySamples =
                (tables_.SubB() && coarse == 0 && level > 1) ? 9 : (level - coarse > 0 ? 5 : 1);
            job.tables = &tables_;
            Replay(job, pixels);
        } else {
            tables_.Free();
            view.areaCache[0] = view.areaCache[1] = 0;
            view.surfaceCacheIndex = -1;
            // Without the warp table nothing is drawn this frame; the next
            // frame tries again. The second table only adds samples.
            const bool made =
                (level > 1 && tables_.Allocate(width, height, 2)) || tables_.Allocate(width, height, 1);
            if (!made) return;
            view.areaCache[0] = width;
            view.areaCache[1] = height;
            view.surfaceCacheIndex = s.surfaceIndex;
            job.tables = &tables_;
            ++builds_;
            TRowBands::Run(0, height, threads, pixels, [&job](int a, int b) { ComputeRows(job, a, b); });
        }
    }
    ++s.changeCounter;
    if (view.currentRecord) view.currentRecord->changeStamp = s.changeCounter;
}
