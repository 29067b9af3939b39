#include "engine/TEffSurface.h"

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

// Each surface's strength J, by index 1 .. 17.
constexpr float kStrength[TEffSurface::kSurfaceCount + 1] = {0.0f,  33.0f,  33.0f,  33.0f,  33.0f,  55.0f,
                                                             77.0f, 44.0f,  444.0f, 333.0f, 66.0f,  77.0f,
                                                             4.4f,  333.0f, 333.0f, -66.6f, -66.6f, 1111.1f};

bool Polar(int index) {
    return index == 1 || index == 2 || (index >= 6 && index <= 13) || index == 17;
}

float SlopeOf(float t) {
    return t >= kQuarterPi ? kSteepSlope : std::tan(2.0f * t);
}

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
    const float strength = index >= 1 && index <= kSurfaceCount ? kStrength[index] : 0.0f;
    k.ampX = w / 1024.0f * strength;
    k.ampY = h / 768.0f * strength;
    return k;
}

void TEffSurface::Warp(const Constants& k, float px, float py, float& du, float& dv) {
    const float w = float(k.width), h = float(k.height);
    const float dx = px - k.halfW, dy = py - k.halfH;
    float r = 0.0f, theta = 0.0f;
    if (Polar(k.index)) {
        r = std::sqrt(dx * dx + dy * dy);
        theta = Angle(dx, dy);
    }
    const float A = k.ampX, R = k.radius, Rf = k.radiusF;
    du = dv = 0.0f;
    switch (k.index) {
    case 1:
    case 2:
        if (r < R) {
            const float t = std::asin(r / Rf);
            const float m = (2.0f * Rf - Rf * std::cos(t)) * SlopeOf(t);
            du = -m * std::cos(theta);
            dv = m * std::sin(theta);
        } else {
            du = -4.4f * r * std::cos(theta);
            dv = 4.4f * r * std::sin(theta);
        }
        break;
    case 3:
        du = A * std::sin(24.0f * kPi / w * px);
        break;
    case 4:
        dv = -k.ampY * std::sin(16.0f * kPi / h * py);
        break;
    case 5:
        du = -A * std::cos(9.0f * kPi / w * px);
        dv = k.ampY * std::cos(7.0f * kPi / h * py);
        break;
    case 6:
    case 7: {
        const float a =
            k.index == 6 ? -A * std::cos(6.0f * kPi / R * (R - r)) : -A * std::sin(12.0f * kPi / R * (R - r));
        du = a * std::cos(theta);
        dv = -a * std::sin(theta);
        break;
    }
    case 8:
        du = A * std::cos(theta);
        dv = -A * std::sin(theta);
        break;
    case 9:
        du = -A * std::cos(theta);
        dv = A * std::sin(theta);
        break;
    case 10:
    case 11: {
        const float wave = (k.index == 10 ? 8.0f : 6.0f) * kPi / w;
        const float amp = k.index == 10 ? 0.8f * A : A;
        const float c = amp * std::cos(std::sin(theta - kPi / 4.0f) * r * wave);
        const float s = amp * std::sin(std::sin(theta - 3.0f * kPi / 4.0f) * r * wave);
        du = s + c;
        dv = k.index == 10 ? s - c : -c - s;
        break;
    }
    case 12:
    case 17: {
        const float kx = (11.11f / k.halfW) * (11.11f / k.halfW);
        const float g = k.index == 12 ? 11.11f * 0.911f * h / w : 11.11f * h / w;
        const float ky = (g / k.halfH) * (g / k.halfH);
        const float q = (dy * dy * ky - dx * dx * kx) * (1.0f - r / R);
        const float m = ((k.index == 12 ? 2.2f : 6.6f) - q) * A;
        const auto component = [&](float u, float slope, float spread) {
            float t = std::atan(spread * A * slope * std::fabs(u));
            float v;
            if (k.index == 12) {
                v = m * SlopeOf(t);
            } else {
                if (t == kQuarterPi) t = 0.7775442f;
                v = std::tan(-2.0f * t) * m;
            }
            return u > 0.0f ? -v : v;
        };
        du = component(dx, kx, 2.0f);
        dv = component(dy, ky, k.index == 12 ? 2.0f : 3.0f);
        break;
    }
    case 13: {
        const float phi = SpiralAngle(theta, r, R, Rf);
        du = r * std::cos(phi);
        dv = -r * std::sin(phi);
        break;
    }
    case 14: {
        // Each quarter of the area shows the top-left one folded over.
        const float qx = px <= k.halfW ? px : k.halfW - dx - 1.0f;
        const float qy = py <= k.halfH ? py : k.halfH - dy - 1.0f;
        const float cx = k.halfW / 2.0f, cy = k.halfH / 2.0f;
        const float ex = qx - cx, ey = qy - cy;
        const float rq = std::sqrt(ex * ex + ey * ey);
        const float phi = SpiralAngle(Angle(ex, ey), rq, R, Rf);
        du = qx + cx - px + rq * std::cos(phi);
        dv = qy + cy - py - rq * std::sin(phi);
        break;
    }
    case 15: {
        const float corners[4][2] = {{0.0f, 0.0f}, {w, 0.0f}, {w, h}, {0.0f, h}};
        CornerRipples(k, px, py, corners, 4, 12.0f * kPi / R, du, dv);
        break;
    }
    case 16: {
        const float corners[2][2] = {{0.0f, 0.0f}, {w, h}};
        CornerRipples(k, px, py, corners, 2, 16.0f * kPi / R, du, dv);
        break;
    }
    default:
        break;
    }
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
    const int tw = tile->TileWidth(), th = tile->TileHeight();
    if (!std::isfinite(du)) du = 0.0f;
    if (!std::isfinite(dv)) dv = 0.0f;
    // The pixel's own tile position is wrapped as an integer first, so a far
    // anchor loses no precision; the warp is wrapped as a float.
    float tx = WrapFloat(du + float(TTileSampler::Wrap(std::int64_t(baseU) + col, tw)), float(tw));
    float ty = WrapFloat(dv + float(TTileSampler::Wrap(std::int64_t(baseV) + row, th)), float(th));
    // A wrapped -epsilon rounds up to the tile width itself: keep it inside.
    const int ix = std::min(int(tx), tw - 1), iy = std::min(int(ty), th - 1);
    tile->Sample(ix, iy, tx - float(ix), ty - float(iy), out);
}

void TEffSurface::ComputeRows(const Job& job, int firstRow, int endRow) {
    for (int row = firstRow; row < endRow; ++row) {
        const int tableRow = job.k.height - 1 - row;
        for (int col = 0; col < job.k.width; ++col) {
            TPixelSamples pixel(job.tables, col, tableRow);
            pixel.Build(job.computeLimit, job.samples.threshold, [&](int s, int colour[3]) {
                float du, dv;
                Warp(job.k, float(col) + job.samples.offX[s], float(row) + job.samples.offY[s], du, dv);
                pixel.Keep(s, du, dv);
                job.SampleAt(col, row, du, dv, colour);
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
                         [&](float du, float dv, int colour[3]) { job.SampleAt(col, row, du, dv, colour); });
            pixel.Write(*job.frame, job.x0 + col, job.y0 + row, job.samples.reciprocals);
        }
    }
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
            TRowBands::Run(0, height, threads, pixels, [&job](int a, int b) { ReplayRows(job, a, b); });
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
