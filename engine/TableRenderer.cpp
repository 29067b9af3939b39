#include "engine/TableRenderer.h"

#include "engine/ReflectFold.h"

using BrvImgUt::TDibImg;

namespace {

// Sub-sample offsets are stored in hundredths of a pixel.
constexpr float kHundredth = 0.01f;

int ClampChannel(int value) { return value < 0 ? 0 : (value > 255 ? 255 : value); }

// The source as the loop reads it, taken out of the job once per row.
struct SourceBits {
    const std::uint8_t* bits;
    std::ptrdiff_t stride;
    int width;
    int height;
    float widthF;
    float heightF;
};

SourceBits BitsOf(const TDibImg& img) {
    return {img.bits, img.stride, img.width, img.height, float(img.width), float(img.height)};
}

[[gnu::always_inline]] inline void Bilinear(const TableRenderer::Job& job, const SourceBits& src, float x, float y,
                                             int out[3]) {
    // trunc(x) <= -1 exactly when x <= -1, and trunc(x) >= width exactly when
    // x >= width, so the test is made on the floats; NaN fails it too. Only
    // positions inside are converted, which keeps the conversion defined.
    if (!(x > -1.0f && x < src.widthF && y > -1.0f && y < src.heightF)) {
        out[0] = job.background[0];
        out[1] = job.background[1];
        out[2] = job.background[2];
        return;
    }
    const int ix = int(x);
    const int iy = int(y);
    float fx = x - float(ix);
    float fy = y - float(iy);
    // A neighbour takes part only inside the sampling range and the bitmap;
    // otherwise its weight is zero, so reading the pixel itself is harmless.
    const bool right = ix < job.highInclusiveX && ix + 1 < src.width;
    const bool below = iy < job.highInclusiveY && iy + 1 < src.height;
    if (!right) fx = 0.0f;
    if (!below) fy = 0.0f;
    // Image row iy from the top is memory row height - 1 - iy; the row below
    // it is one memory row lower.
    const std::uint8_t* row0 = src.bits + std::ptrdiff_t(src.height - 1 - iy) * src.stride;
    const std::uint8_t* row1 = below ? row0 - src.stride : row0;
    const std::uint8_t* p00 = row0 + 3 * ix;
    const std::uint8_t* p01 = right ? p00 + 3 : p00;
    const std::uint8_t* p10 = row1 + 3 * ix;
    const std::uint8_t* p11 = right ? p10 + 3 : p10;
    const float gx = 1.0f - fx;
    const float gy = 1.0f - fy;
    for (int ch = 0; ch < 3; ++ch) {
        const float value = float(p00[ch]) * gx * gy + float(p01[ch]) * fx * gy + float(p10[ch]) * gx * fy +
                            float(p11[ch]) * fx * fy;
        // |fx|, |fy| < 1 keeps the value finite and small: a plain truncation.
        out[ch] = ClampChannel(int(value));
    }
    if (job.channelMap)
        for (int ch = 0; ch < 3; ++ch) out[ch] = job.channelMap[ch * 256 + out[ch]];
}

} // namespace

bool TableRenderer::Valid(const Job& job) {
    if (!job.source || !job.source->bits || !job.tables || !job.tables->HasCoords() || !job.reciprocals) return false;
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

void TableRenderer::Sample(const Job& job, float x, float y, int out[3]) {
    const SourceBits src = BitsOf(*job.source);
    Bilinear(job, src, x, y, out);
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

void TableRenderer::MirrorPosition(MirrorLayout layout, int plane, int col, int memRow, int width, int height,
                                   int& outCol, int& outRow) {
    bool flipCol, flipRow;
    MirrorFlips(layout, plane, flipCol, flipRow);
    outCol = flipCol ? width - 1 - col : col;
    outRow = flipRow ? height - 1 - memRow : memRow;
}

void TableRenderer::RenderRow(const Job& job, int memRow) {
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
    const int planeCount = job.layout == MirrorLayout::None ? 1 : 4;
    std::uint8_t* rows[4] = {nullptr, nullptr, nullptr, nullptr};
    bool flipCols[4] = {false, false, false, false};
    for (int p = 0; p < planeCount; ++p) {
        bool flipRow;
        MirrorFlips(job.layout, p, flipCols[p], flipRow);
        rows[p] = job.planes[p]->MemRow(flipRow ? height - 1 - memRow : memRow);
    }

    for (int col = 0; col < width; ++col) {
        const float baseX = coord[2 * col] + originX;
        const float baseY = coord[2 * col + 1] + originY;
        int sum[3] = {0, 0, 0};
        int count = 0;
        for (int s = 0; s < job.samples; ++s) {
            float x = baseX, y = baseY;
            if (s > 0) {
                const std::int16_t* pair = s <= 4 ? subA + MappingTables::kSubValues * col + 2 * (s - 1)
                                                  : subB + MappingTables::kSubValues * col + 2 * (s - 5);
                if (pair[0] == 0 && pair[1] == 0) continue;
                x = baseX + float(pair[0]) * kHundredth;
                y = baseY + float(pair[1]) * kHundredth;
            }
            if (job.reflect) {
                x = ReflectFold::Fold(x, job.lowX, job.highX, job.rangeX);
                y = ReflectFold::Fold(y, job.lowY, job.highY, job.rangeY);
            }
            int value[3];
            Bilinear(job, src, x, y, value);
            sum[0] += value[0];
            sum[1] += value[1];
            sum[2] += value[2];
            ++count;
        }
        std::uint8_t pixel[3];
        if (count == 1) {
            for (int ch = 0; ch < 3; ++ch) pixel[ch] = std::uint8_t(sum[ch]);
        } else {
            const float factor = job.reciprocals[count];
            for (int ch = 0; ch < 3; ++ch) pixel[ch] = std::uint8_t(ClampChannel(int(float(sum[ch]) * factor)));
        }
        for (int p = 0; p < planeCount; ++p) {
            std::uint8_t* dst = rows[p] + 3 * (flipCols[p] ? width - 1 - col : col);
            dst[0] = pixel[0];
            dst[1] = pixel[1];
            dst[2] = pixel[2];
        }
    }
}

bool TableRenderer::Render(const Job& job) {
    if (!Valid(job)) return false;
    for (int row = 0; row < job.tables->Height(); ++row) RenderRow(job, row);
    return true;
}
