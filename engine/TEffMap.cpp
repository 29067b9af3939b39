/*
 * Warps a picture, or a tile made of four planes, by a complex function, going backwards from
 * output pixel to source position. Resample gathers the input, the output rectangle and the
 * function's constants into one Job on the stack, and BuildOrReplay then either evaluates the
 * function or reads positions kept from an earlier frame. Both ways end in row loops, scalar or in
 * lanes, run over bands of rows. The tables, their keys and the lane image outlive a call; a Job
 * does not, and it only points at the tile or picture it reads. The keys decide whether stored
 * positions still fit, so whatever changes a position must be part of them.
 */
#include "engine/TEffMap.h"

#include "engine/MapFunctions.inc"
#include "engine/ReplayLanes.h"
#include "engine/StageBuildLanes.h"
#include "engine/TEffStr.h"
#include "engine/TEffView.h"
#include "engine/TOptBlock.h"
#include "engine/TPixelSamples.h"
#include "engine/TRowBands.h"
#include "engine/TTileSampler.h"
#include "platform/CheckedMath.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

using BrvImgUt::TDibImg;

namespace {

using ScalarMap = MapFunctionsOf<ScalarOps>;

// The header repeats the fallback constants of MapFunctions.inc for its users; changing one side
// alone stops the compilation here.
static_assert(TEffMap::kFallbackAngle == kMapFallbackAngle &&
              TEffMap::kFallbackModulus == kMapFallbackModulus);

} // namespace

// Everything one build or replay reads, taken out of the view once.
struct TEffMap::Job {
    // Reading: the tile (tile mode) or a picture and its rectangle.
    const TTileSampler* tile = nullptr;
    // Set only in picture mode. The code tells the modes apart by whether tile is null.
    const TDibImg* source = nullptr;
    Rect in;
    // Picture mode leaves the scale at 1 and the shift at 0, so its positions are already pixels
    // of the source.
    float scaleX = 1.0f, scaleY = 1.0f;
    std::int64_t shiftX = 0, shiftY = 0;
    // Writing.
    TDibImg* target = nullptr;
    // Limits the columns and rows written. Table positions still count from the target's own
    // edges, not from this rectangle.
    Rect out;
    MappingTables* tables = nullptr; // null: nothing stored
    // Forming z.
    int code = 0;
    float t = 1.0f, c = 0.0f;
    float step = 0.0f, halfW = 0.0f, halfH = 0.0f;
    // Sampling.
    TPixelSamples::Settings samples;
    int buildLimit = 5;
    int replaySamples = 1;

    void SampleAt(float xs, float ys, int col[3]) const;
    void SourcePosition(int x, int y, int sample, double& xs, float& ys) const;
};

// Blends the four pixels around a position, weighted by its fraction: u = 10.25 reads columns 10
// and 11 with weights 0.75 and 0.25. Build and replay both come through here, so a replayed
// position is scaled, shifted and clamped like a fresh one.
void TEffMap::Job::SampleAt(float xs, float ys, int col[3]) const {
    float u = xs * scaleX, v = ys * scaleY;
    // Must precede the split into whole part and fraction: a NaN would pass through ax or ay into
    // the weights of all three channels.
    if (!std::isfinite(u)) u = 0.0f;
    if (!std::isfinite(v)) v = 0.0f;
    std::int64_t ix = TruncToInt(u), iy = TruncToInt(v);
    float ax = u - float(ix), ay = v - float(iy);
    if (tile) {
        // The shift is added to the whole part only, so it moves the tile by whole pixels and
        // leaves the blend weights alone. The sum is formed in 64 bits before it is wrapped.
        const int tx = TTileSampler::Wrap(ix + shiftX, tile->TileWidth());
        const int ty = TTileSampler::Wrap(iy + shiftY, tile->TileHeight());
        tile->Sample(tx, ty, ax, ay, col);
        return;
    }
    // The rectangle's last column and row have no neighbour to weigh in.
    const std::int64_t lastX = std::int64_t(in.x) + in.w - 1, lastY = std::int64_t(in.y) + in.h - 1;
    // A replayed offset may point past the rectangle; it reads the edge.
    if (ix < in.x || ix >= lastX) ax = 0.0f;
    if (iy < in.y || iy >= lastY) ay = 0.0f;
    // Clamping comes after the two tests above because they need the index as it was: with ix =
    // in.x - 3 clamped first, the fraction would survive and blend in the second column.
    ix = std::clamp<std::int64_t>(ix, in.x, lastX);
    iy = std::clamp<std::int64_t>(iy, in.y, lastY);
    const std::uint8_t* p00 = source->PixelAt(int(ix), int(iy));
    // A neighbour is addressed only when its weight is not zero. Since the fraction was cleared at
    // the last column and row, no pointer leaves the rectangle there; the unused corners simply
    // repeat a pixel already in hand.
    const std::uint8_t* p10 = ax != 0.0f ? p00 + 3 : p00;
    const std::uint8_t* p01 = ay != 0.0f ? source->PixelAt(int(ix), int(iy) + 1) : p00;
    const std::uint8_t* p11 = ax != 0.0f ? p01 + 3 : p01;
    const float gx = 1.0f - ax, gy = 1.0f - ay;
    for (int ch = 0; ch < 3; ++ch)
        col[ch] = TPixelSamples::ClampChannel(float(p00[ch]) * gx * gy + float(p10[ch]) * ax * gy +
                                              float(p01[ch]) * gx * ay + float(p11[ch]) * ax * ay);
}

// Takes one sample of an output pixel to its source position: pixel to z, z to w, w to angle and
// modulus, and these to the input rectangle. Scale and shift of the tile are left out, as SampleAt
// adds them.
void TEffMap::Job::SourcePosition(int x, int y, int sample, double& xs, float& ys) const {
    // The shift is added before the scale multiplies. For code 5537 the middle of the output gives
    // a = 0.9 * (0 - 0.26) = -0.234.
    const float a = t * ((float(x) + samples.offX[sample] - float(out.x)) * step - halfW + c);
    // The sign is turned against a, so b falls as y grows and the upper half of the output has
    // positive b.
    const float b = t * (halfH - (float(y) + samples.offY[sample] - float(out.y)) * step);
    float re, im, f, p;
    Evaluate(code, a, b, re, im);
    Polar(re, im, f, p);
    xs = double(in.x) + double(f) * in.w;
    ys = float(in.y) + p * float(in.h);
    // An angle coordinate of 1 lands on in.x + in.w, one past the last column, so picture
    // positions are reflected. Tile positions stay as they are because SampleAt wraps them.
    if (!tile) {
        xs = ScalarMap::ReflectInto(xs, in.x, in.w);
        ys = float(ScalarMap::ReflectInto(ys, in.y, in.h));
    }
}

// ---------------------------------------------------------------------------
// The functions

float TEffMap::ScaleOf(int code) {
    // A code without an entry here or in ShiftOf uses z unchanged, with scale 1 and shift 0. A
    // code may appear in one list only, as 5501 does.
    switch (code) {
    case 5501:
        return 1.21f;
    case 5513:
        return 0.77f;
    case 5517:
        return 0.5f;
    case 5524:
        return 0.5f;
    case 5526:
        return 0.88f;
    case 5528:
        return 0.5f;
    case 5533:
        return 0.44f;
    case 5537:
        return 0.9f;
    case 5555:
        return 0.6f;
    case 5562:
        return 0.7f;
    case 5564:
        return 0.84f;
    default:
        return 1.0f;
    }
}

float TEffMap::ShiftOf(int code) {
    switch (code) {
    case 5537:
        return -0.26f;
    case 5562:
        return -0.69f;
    case 5564:
        return -0.16f;
    default:
        return 0.0f;
    }
}

void TEffMap::Evaluate(int code, float a, float b, float& re, float& im) {
    ScalarMap::Evaluate(code, a, b, re, im);
}

void TEffMap::Polar(float re, float im, float& f, float& p) {
    ScalarMap::Polar(re, im, f, p);
}

// ---------------------------------------------------------------------------
// Build and replay

void TEffMap::BuildRows(const Job& job, int firstRow, int endRow) {
    for (int y = firstRow; y < endRow; ++y) {
        // Table row r belongs to target row height - 1 - r.
        const int tableRow = job.target->height - 1 - y;
        for (int x = job.out.x; x < job.out.x + job.out.w; ++x) {
            // Given the job's tables, which are null in a build without the cache; the picture is
            // then made but no position stays behind.
            TPixelSamples pixel(job.tables, x, tableRow);
            pixel.Build(job.buildLimit, job.samples.threshold, [&](int s, int col[3]) {
                double xs;
                float ys;
                job.SourcePosition(x, y, s, xs, ys);
                // The position is kept before scale and shift are applied. Storing the scaled one
                // would tie the tables to a single zoom and tile position.
                pixel.Keep(s, xs, double(ys));
                job.SampleAt(float(xs), ys, col);
            });
            pixel.Write(*job.target, x, y, job.samples.reciprocals);
        }
    }
}

// Runs over the same pixels as BuildRows but takes the positions from the tables, so neither
// Evaluate nor Polar is called. It needs job.tables to be set.
void TEffMap::ReplayRows(const Job& job, int firstRow, int endRow) {
    for (int y = firstRow; y < endRow; ++y) {
        const int tableRow = job.target->height - 1 - y;
        for (int x = job.out.x; x < job.out.x + job.out.w; ++x) {
            TPixelSamples pixel;
            pixel.Replay(*job.tables, x, tableRow, job.replaySamples,
                         [&job](float xs, float ys, int col[3]) { job.SampleAt(xs, ys, col); });
            pixel.Write(*job.target, x, y, job.samples.reciprocals);
        }
    }
}

// Lets the lane code fetch a single sample through the scalar path. The untyped pointer must be
// the Job that LaneContextOf stored as owner, and that Job must live until the bands have
// finished.
void TEffMap::SampleOne(const void* job, int, int, float xs, float ys, int out[3]) {
    static_cast<const Job*>(job)->SampleAt(xs, ys, out);
}

// More than a test: on success it has filled laneImage_ with this job's input. Build and Replay
// therefore call it before LaneContextOf, which takes the words and stride from that image.
bool TEffMap::LanesFor(const Job& job) {
    if (isa == IsaChoice::Isa::Scalar || !IsaChoice::Supported(isa)) return false;
    return job.tile ? laneImage_.FromTile(*job.tile, threads)
                    : laneImage_.FromPicture(*job.source, job.in.x, job.in.y, job.in.w, job.in.h, threads);
}

ReplayLanes::Context TEffMap::LaneContextOf(const Job& job, const LaneImage& image) {
    ReplayLanes::Context c;
    // Without tables the coordinate and offset pointers keep their defaults, as in a build without
    // the cache.
    if (job.tables) {
        c.coords = job.tables->Coords();
        c.subA = job.tables->SubA();
        c.subB = job.tables->SubB();
    }
    c.tableWidth = job.target->width;
    c.tableFlip = job.target->height - 1;
    c.samples = job.replaySamples;
    c.reciprocals = job.samples.reciprocals;
    c.words = image.Words();
    c.stride = image.Stride();
    c.scaleX = job.scaleX;
    c.scaleY = job.scaleY;
    if (job.tile) {
        c.mode = ReplayLanes::Mode::MapTile;
        c.tileWidth = job.tile->TileWidth();
        c.tileHeight = job.tile->TileHeight();
        // Reducing the shift first lets it fit an int and changes no result, since whole tile
        // widths drop out when wrapping: with a width of 100, a shift of -30 becomes 70.
        c.shiftX = TTileSampler::Wrap(job.shiftX, c.tileWidth);
        c.shiftY = TTileSampler::Wrap(job.shiftY, c.tileHeight);
    } else {
        c.mode = ReplayLanes::Mode::MapPicture;
        c.inX = job.in.x;
        c.inY = job.in.y;
        // The last column and row are inclusive, matching lastX and lastY in SampleAt, while
        // colEnd below is exclusive.
        c.lastX = job.in.x + job.in.w - 1;
        c.lastY = job.in.y + job.in.h - 1;
    }
    c.colBegin = job.out.x;
    c.colEnd = job.out.x + job.out.w;
    c.target = job.target->bits;
    c.targetStride = job.target->stride;
    c.targetHeight = job.target->height;
    c.owner = &job;
    c.sampleOne = &SampleOne;
    return c;
}

void TEffMap::Build(const Job& job, int firstRow, int endRow, std::int64_t pixels) {
    if (!LanesFor(job)) {
        TRowBands::Run(firstRow, endRow, threads, pixels, [&job](int a, int b) { BuildRows(job, a, b); });
        return;
    }
    // Starts from the context the replay uses and adds what is needed to form z, so both kernels
    // read the input by the same settings.
    StageBuildLanes::Context c =
        StageBuildLanes::ContextOf(LaneContextOf(job, laneImage_), job.tables, job.samples, job.buildLimit);
    c.code = job.code;
    c.scale = job.t;
    c.shift = job.c;
    c.step = job.step;
    c.halfW = job.halfW;
    c.halfH = job.halfH;
    c.outX = job.out.x;
    c.outY = job.out.y;
    c.inX = job.in.x;
    c.inY = job.in.y;
    c.inW = job.in.w;
    c.inH = job.in.h;
    // Same choice as in SourcePosition: pictures are reflected, tiles are not.
    c.reflect = job.tile == nullptr;
    const auto rows =
        IsaChoice::IncludesAvx2(isa) ? &StageBuildLanes::MapRowsAvx2 : &StageBuildLanes::MapRowsSse2;
    TRowBands::Run(firstRow, endRow, threads, pixels, [&](int a, int b) { rows(c, a, b); });
}

void TEffMap::Replay(const Job& job, int firstRow, int endRow, std::int64_t pixels) {
    if (!LanesFor(job)) {
        TRowBands::Run(firstRow, endRow, threads, pixels, [&job](int a, int b) { ReplayRows(job, a, b); });
        return;
    }
    const ReplayLanes::Context c = LaneContextOf(job, laneImage_);
    const auto rows = IsaChoice::IncludesAvx2(isa) ? &ReplayLanes::RowsAvx2 : &ReplayLanes::RowsSse2;
    TRowBands::Run(firstRow, endRow, threads, pixels, [&](int a, int b) { rows(c, a, b); });
}

// Tables and keys go together. The default keys have a target width of 0, which no frame that
// reaches the comparison can match.
void TEffMap::Discard() {
    tables_.Free();
    keys_ = Keys{};
}

bool TEffMap::PrepareTables(TEffView& view, int targetWidth, int targetHeight) {
    TScene& s = *view.scene;
    const std::uint8_t defaultLevel =
        view.optBlock ? view.optBlock->qexOpts[QexOptsLayout::kMapAntialias] : s.mapAntialias;
    // Tables are given up when the target size differs, or when the level wants nine samples and
    // there is no second offset table.
    if (tables_.HasCoords() && (tables_.Width() != targetWidth || tables_.Height() != targetHeight ||
                                (s.mapAntialias >= 2 && !tables_.SubB()))) {
        Discard();
        // The level returns to its default before the allocation below reads it. If level 2 met
        // tables without a second offset table and the default is 1, the new tables again get only
        // one.
        s.mapAntialias = defaultLevel;
    }
    if (tables_.HasCoords()) return true;
    // New tables hold no positions yet, so the old keys must not vouch for them, even if the
    // allocation fails.
    keys_ = Keys{};
    // The second table only serves nine-sample replays; without memory for
    // it the map still runs with five.
    if (s.mapAntialias >= 2 && tables_.Allocate(targetWidth, targetHeight, 2)) return true;
    return tables_.Allocate(targetWidth, targetHeight, 1);
}

void TEffMap::Resample(TEffView& view, TDibImg* source, TDibImg* target, bool sourceIsEffectRect,
                       bool outputIsEffectRect) {
    if (!target || !target->bits || !view.currentRecord) return;
    const TScene& s = *view.scene;
    const bool tileMode = source == nullptr;

    const TDibImg* const planes[4] = {view.Plane(0), view.Plane(1), view.Plane(2), view.Plane(3)};
    // The sampler and the copy below are locals that the Job points to, so they have to stay in
    // scope until BuildOrReplay returns.
    const TTileSampler tile(planes, s.planeWidth, s.planeHeight);
    if (tileMode && !tile.Valid()) return;
    // Warping in place reads an untouched copy.
    std::unique_ptr<TDibImg> copy;
    const TDibImg* picture = source;
    if (source == target) {
        // If memory for the copy runs out, the target stays as it was and the frame goes unwarped.
        copy.reset(new (std::nothrow) TDibImg());
        if (!copy || !copy->CopyFrom(*source)) return;
        picture = copy.get();
    }
    if (!tileMode && !picture->bits) return;

    Job job;
    // The target comes first because SetTileInput takes the size of the input square from it.
    job.target = target;
    job.out = outputIsEffectRect ? EffectRectIn(s, *target) : Rect{0, 0, target->width, target->height};
    if (tileMode) {
        SetTileInput(job, view, tile);
    } else {
        job.source = picture;
        job.in = sourceIsEffectRect ? EffectRectIn(s, *picture) : Rect{0, 0, picture->width, picture->height};
    }
    // An effect rectangle outside the bitmap ends here with zero width or height. SetFunction
    // relies on this, as it divides by the shorter output side.
    if (job.out.w < 1 || job.out.h < 1 || job.in.w < 1 || job.in.h < 1) return;
    SetFunction(job, view);
    BuildOrReplay(view, job);
}

// Both ends are clamped and the right end never falls below the left, so the size cannot be
// negative. An area at x = -20 with width 100 in a bitmap 640 wide gives x = 0 and width 80. The
// sums use 64 bits so that large scene values cannot overflow.
TEffMap::Rect TEffMap::EffectRectIn(const TScene& s, const TDibImg& bitmap) {
    const std::int64_t x0 = std::clamp<std::int64_t>(s.areaX, 0, bitmap.width);
    const std::int64_t y0 = std::clamp<std::int64_t>(s.areaY, 0, bitmap.height);
    const std::int64_t x1 = std::clamp<std::int64_t>(std::int64_t(s.areaX) + s.areaWidth, x0, bitmap.width);
    const std::int64_t y1 = std::clamp<std::int64_t>(std::int64_t(s.areaY) + s.areaHeight, y0, bitmap.height);
    return Rect{int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

void TEffMap::SetTileInput(Job& job, const TEffView& view, const TTileSampler& tile) {
    const TScene& s = *view.scene;
    const TEffStr& record = *view.currentRecord;
    const TDibImg& target = *job.target;
    // A square whose side is the target's width.
    job.in = Rect{0, 0, target.width, target.width};
    job.tile = &tile;
    float k = 1.0f;
    // A zoom so small that its reciprocal overflows to infinity is ignored, leaving k at 1.
    if (s.mapFollowZoom && record.zoomed && record.zoom > 0.0f && std::isfinite(1.0f / record.zoom))
        k = 1.0f / record.zoom;
    // Both axes divide by the target's width because the input is a square of that side. For a
    // target 800 wide, a tile 200 wide and zoom 2, the scale is 200 / 800 * 0.5 = 0.125, so the
    // square covers half a tile.
    job.scaleX = float(tile.TileWidth()) / float(target.width) * k;
    job.scaleY = float(tile.TileHeight()) / float(target.width) * k;
    if (s.mapFollowPosition && !record.centred) {
        // The shift is zero when the record sits where a centred tile would: target width 800 and
        // tile width 200 give 300, so positionX 340 shifts by 40.
        job.shiftX = std::int64_t(record.positionX) - (target.width - tile.TileWidth()) / 2;
        job.shiftY = std::int64_t(record.positionY) - (target.height - tile.TileHeight()) / 2;
    }
}

void TEffMap::SetFunction(Job& job, const TEffView& view) {
    job.code = view.scene->mapCode;
    job.t = ScaleOf(job.code);
    job.c = ShiftOf(job.code);
    const float shorter = float(std::min(job.out.w, job.out.h));
    // The shorter side spans 4 units of z, from -2 to 2, and the longer side proportionally more.
    // An output of 200 x 100 gives step 0.04, halfW 4 and halfH 2, which puts z = 0 in the middle.
    job.step = 4.0f / shorter;
    job.halfW = 2.0f * float(job.out.w) / shorter;
    job.halfH = 2.0f * float(job.out.h) / shorter;
    job.samples = TPixelSamples::SettingsOf(view.optBlock);
}

void TEffMap::BuildOrReplay(TEffView& view, Job& job) {
    TScene& s = *view.scene;
    const TDibImg& target = *job.target;
    const std::int64_t pixels = std::int64_t(job.out.w) * job.out.h;
    const int firstRow = job.out.y, endRow = job.out.y + job.out.h;
    if (!view.cacheEnabled) {
        if (view.optBlock) s.mapAntialias = view.optBlock->qexOpts[QexOptsLayout::kMapAntialias];
        keys_.code = job.code;
        job.buildLimit = s.mapAntialias >= 2 ? 9 : 5;
        Build(job, firstRow, endRow, pixels);
        return;
    }

    // Must be settled before PrepareTables, which may replace the tables; afterwards HasCoords
    // would also be true for tables that nobody has filled.
    const bool hadTables = tables_.HasCoords() && tables_.Width() == target.width &&
                           tables_.Height() == target.height && !(s.mapAntialias >= 2 && !tables_.SubB());
    if (!PrepareTables(view, target.width, target.height)) return;
    job.tables = &tables_;
    const Keys keys{target.width, target.height, job.code, job.out, job.in};
    if (hadTables && keys == keys_) {
        const int level = s.mapAntialias, coarse = view.coarseLevel;
        // A coarser view lowers the sample count without touching the tables. Level 2 with coarse
        // 0 replays nine samples if the second table exists; level 2 with coarse 1 gives five, and
        // level 1 with coarse 1 gives one.
        job.replaySamples = (tables_.SubB() && coarse == 0 && level >= 2) ? 9 : (level - coarse >= 1 ? 5 : 1);
        Replay(job, firstRow, endRow, pixels);
        return;
    }
    keys_ = keys;
    ++builds_;
    // Follows the tables rather than the level: if only one offset table could be had, five
    // samples are built even at level 2, and with two tables nine are built even at level 1.
    job.buildLimit = tables_.SubB() ? 9 : 5;
    Build(job, firstRow, endRow, pixels);
}
