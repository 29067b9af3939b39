#include "engine/TableRenderer.h"

#include "engine/ReflectFold.h"
#include "engine/TRowBands.h"
#include "engine/TableRendererLanes.h"

#include <cstring>
#include <limits>

using BrvImgUt::TDibImg;

namespace {

int ClampChannel(int value) {
    return value < 0 ? 0 : (value > 255 ? 255 : value);
}

// The source as the loop reads it, taken out of the job once per row.
struct SourceBits {
    const std::uint8_t* bits;
    std::ptrdiff_t stride;
    int width;
    int height;
    float widthF;
    float heightF;
    // The last address from which four bytes can be read inside the bitmap.
    const std::uint8_t* lastWordStart;
};

SourceBits BitsOf(const TDibImg& img) {
    return {img.bits,
            img.stride,
            img.width,
            img.height,
            float(img.width),
            float(img.height),
            img.bits + img.ImageSize() - 4};
}

// Where a sample falls and how it blends: the pixel (ix, iy) that holds it,
// the fractions and the addresses of the up to four pixels that take part.
// False when the sample lies outside the picture.
struct Footprint {
    const std::uint8_t* p00;
    const std::uint8_t* p01;
    const std::uint8_t* p10;
    const std::uint8_t* p11;
    float fx, fy, gx, gy;
};

[[gnu::always_inline]] inline bool Locate(const TableRenderer::Job& job, const SourceBits& src, float x,
                                          float y, Footprint& f) {
    // trunc(x) <= -1 exactly when x <= -1, and trunc(x) >= width exactly when
    // x >= width, so the test is made on the floats; NaN fails it too. Only
    // positions inside are converted, which keeps the conversion defined.
    if (!(x > -1.0f && x < src.widthF && y > -1.0f && y < src.heightF)) return false;
    const int ix = int(x);
    const int iy = int(y);
    f.fx = x - float(ix);
    f.fy = y - float(iy);
    // A neighbour takes part only inside the sampling range and the bitmap;
    // otherwise its weight is zero, so reading the pixel itself is harmless.
    const bool right = ix < job.highInclusiveX && ix + 1 < src.width;
    const bool below = iy < job.highInclusiveY && iy + 1 < src.height;
    if (!right) f.fx = 0.0f;
    if (!below) f.fy = 0.0f;
    // Image row iy from the top is memory row height - 1 - iy; the row below
    // it is one memory row lower.
    const std::uint8_t* row0 = src.bits + std::ptrdiff_t(src.height - 1 - iy) * src.stride;
    const std::uint8_t* row1 = below ? row0 - src.stride : row0;
    f.p00 = row0 + 3 * ix;
    f.p01 = right ? f.p00 + 3 : f.p00;
    f.p10 = row1 + 3 * ix;
    f.p11 = right ? f.p10 + 3 : f.p10;
    f.gx = 1.0f - f.fx;
    f.gy = 1.0f - f.fy;
    return true;
}

// The reference: one channel at a time, in plain single precision.
struct ScalarKernel {
    struct Sum {
        int v[3] = {0, 0, 0};
    };
    [[gnu::always_inline]] static void Add(const TableRenderer::Job& job, const SourceBits& src, float x,
                                           float y, Sum& sum) {
        Footprint f;
        if (!Locate(job, src, x, y, f)) {
            for (int ch = 0; ch < 3; ++ch)
                sum.v[ch] += job.background[ch];
            return;
        }
        for (int ch = 0; ch < 3; ++ch) {
            const float value = float(f.p00[ch]) * f.gx * f.gy + float(f.p01[ch]) * f.fx * f.gy +
                                float(f.p10[ch]) * f.gx * f.fy + float(f.p11[ch]) * f.fx * f.fy;
            // |fx|, |fy| < 1 keeps the value finite and small: a plain truncation.
            int v = ClampChannel(int(value));
            if (job.channelMap) v = job.channelMap[ch * 256 + v];
            sum.v[ch] += v;
        }
    }
    static void Finish(const Sum& sum, int count, float factor, std::uint8_t pixel[3]) {
        for (int ch = 0; ch < 3; ++ch)
            pixel[ch] = std::uint8_t(count == 1 ? sum.v[ch] : ClampChannel(int(float(sum.v[ch]) * factor)));
    }
};

template <class Kernel> void RenderRowWith(const TableRenderer::Job& job, int memRow) {
    const MappingTables& tables = *job.tables;
    const int width = tables.Width();
    const int height = tables.Height();
    const SourceBits src = BitsOf(*job.source);
    const float originX = float(job.originX);
    const float originY = float(job.originY);
    const float* coord = tables.Coords() + std::int64_t(memRow) * width * MappingTables::kCoordValues;
    const std::int16_t* subA =
        tables.SubA() ? tables.SubA() + std::int64_t(memRow) * width * MappingTables::kSubValues : nullptr;
    const std::int16_t* subB =
        tables.SubB() ? tables.SubB() + std::int64_t(memRow) * width * MappingTables::kSubValues : nullptr;
    // Where this row's pixels go: plane 0 and, when split, each mirror's row
    // and whether its columns run backwards.
    const int planeCount = job.layout == TableRenderer::MirrorLayout::None ? 1 : 4;
    std::uint8_t* rows[4] = {nullptr, nullptr, nullptr, nullptr};
    bool flipCols[4] = {false, false, false, false};
    for (int p = 0; p < planeCount; ++p) {
        bool flipRow;
        TableRenderer::MirrorFlips(job.layout, p, flipCols[p], flipRow);
        rows[p] = job.planes[p]->MemRow(flipRow ? height - 1 - memRow : memRow);
    }

    for (int col = 0; col < width; ++col) {
        const float baseX = coord[2 * col] + originX;
        const float baseY = coord[2 * col + 1] + originY;
        typename Kernel::Sum sum;
        int count = 0;
        for (int s = 0; s < job.samples; ++s) {
            float x = baseX, y = baseY;
            if (s > 0) {
                const std::int16_t* pair = s <= 4 ? subA + MappingTables::kSubValues * col + 2 * (s - 1)
                                                  : subB + MappingTables::kSubValues * col + 2 * (s - 5);
                if (pair[0] == 0 && pair[1] == 0) continue;
                x = baseX + float(pair[0]) * MappingTables::kHundredth;
                y = baseY + float(pair[1]) * MappingTables::kHundredth;
            }
            if (job.reflect) {
                x = ReflectFold::Fold(x, job.lowX, job.highX, job.rangeX);
                y = ReflectFold::Fold(y, job.lowY, job.highY, job.rangeY);
            }
            Kernel::Add(job, src, x, y, sum);
            ++count;
        }
        std::uint8_t pixel[3];
        Kernel::Finish(sum, count, job.reciprocals[count], pixel);
        for (int p = 0; p < planeCount; ++p) {
            std::uint8_t* dst = rows[p] + 3 * (flipCols[p] ? width - 1 - col : col);
            dst[0] = pixel[0];
            dst[1] = pixel[1];
            dst[2] = pixel[2];
        }
    }
}

} // namespace

bool TableRenderer::Valid(const Job& job) {
    if (!job.source || !job.source->bits || !job.tables || !job.tables->HasCoords() || !job.reciprocals)
        return false;
    if (job.samples != 1 && job.samples != 5 && job.samples != 9) return false;
    if (job.samples >= 5 && !job.tables->SubA()) return false;
    if (job.samples == 9 && !job.tables->SubB()) return false;
    const int w = job.tables->Width(), h = job.tables->Height();
    const int planeCount = job.layout == MirrorLayout::None ? 1 : 4;
    for (int p = 0; p < planeCount; ++p) {
        const TDibImg* plane = job.planes[p];
        if (!plane || !plane->bits || plane->width < w || plane->height < h) return false;
    }
    return true;
}

void TableRenderer::MirrorFlips(MirrorLayout layout, int plane, bool& flipCol, bool& flipRow) {
    flipCol = flipRow = false;
    switch (layout) {
    case MirrorLayout::None:
        break;
    case MirrorLayout::Standard:
        flipCol = plane == 1 || plane == 3;
        flipRow = plane == 2 || plane == 3;
        break;
    case MirrorLayout::ELattice:
        flipRow = plane == 1 || plane == 2;
        break;
    case MirrorLayout::ETurned:
        flipCol = plane == 1 || plane == 2;
        break;
    }
}

namespace {

float FoldCoordinate(float v, float lo, float hi, int width) {
    return ReflectFold::Fold(v, lo, hi, width);
}

TableRendererLanes::Context LaneContextOf(const TableRenderer::Job& job) {
    TableRendererLanes::Context c;
    const TDibImg& src = *job.source;
    c.srcBits = src.bits;
    c.srcStride = src.stride;
    c.srcWidth = src.width;
    c.srcHeight = src.height;
    c.lastWordOffset = std::ptrdiff_t(src.ImageSize()) - 4;
    const MappingTables& t = *job.tables;
    c.coords = t.Coords();
    c.subA = t.SubA();
    c.subB = t.SubB();
    c.width = t.Width();
    c.height = t.Height();
    c.samples = job.samples;
    c.originX = float(job.originX);
    c.originY = float(job.originY);
    c.reflect = job.reflect;
    c.lowX = job.lowX;
    c.highX = job.highX;
    c.lowY = job.lowY;
    c.highY = job.highY;
    c.rangeX = job.rangeX;
    c.rangeY = job.rangeY;
    c.highInclusiveX = job.highInclusiveX;
    c.highInclusiveY = job.highInclusiveY;
    std::memcpy(c.background, job.background, 3);
    c.channelMap = job.channelMap;
    c.reciprocals = job.reciprocals;
    c.planeCount = job.layout == TableRenderer::MirrorLayout::None ? 1 : 4;
    for (int p = 0; p < c.planeCount; ++p) {
        c.planes[p].bits = job.planes[p]->bits;
        c.planes[p].stride = job.planes[p]->stride;
        TableRenderer::MirrorFlips(job.layout, p, c.planes[p].flipCol, c.planes[p].flipRow);
    }
    c.fold = FoldCoordinate;
    return c;
}

} // namespace

bool TableRenderer::Render(const Job& job) {
    return RenderWith(job, IsaChoice::BestIsa(), 0);
}

bool TableRenderer::RenderWith(const Job& job, Isa isa, int threads) {
    if (!Valid(job) || !IsaChoice::Supported(isa)) return false;
    const int height = job.tables->Height();
    const std::int64_t work = job.tables->PixelCount() * job.samples;
    if (isa == Isa::Scalar) {
        TRowBands::Run(0, height, threads, work, [&job](int first, int end) {
            for (int row = first; row < end; ++row)
                RenderRowWith<ScalarKernel>(job, row);
        });
        return true;
    }
    // The lane kernel keeps source offsets in 32 bits.
    if (job.source->ImageSize() > std::numeric_limits<std::int32_t>::max())
        return RenderWith(job, Isa::Scalar, threads);
    const TableRendererLanes::Context context = LaneContextOf(job);
    const auto rows = isa == Isa::Avx512 ? &TableRendererLanes::RowsAvx512
                      : isa == Isa::Avx2 ? &TableRendererLanes::RowsAvx2
                                         : &TableRendererLanes::RowsSse2;
    TRowBands::Run(0, height, threads, work, [&](int first, int end) { rows(context, first, end); });
    return true;
}

bool TableRenderer::RenderReference(const Job& job) {
    if (!Valid(job)) return false;
    for (int row = 0; row < job.tables->Height(); ++row)
        RenderRowWith<ScalarKernel>(job, row);
    return true;
}

// The baseline build of the lane kernel.
#include "engine/TableRendererKernel.inc"

static_assert(kLaneHundredth == MappingTables::kHundredth, "the lanes read pairs in the tables' unit");

void TableRendererLanes::RowsSse2(const Context& context, int first, int end) {
    RenderLaneRows(context, first, end);
}
