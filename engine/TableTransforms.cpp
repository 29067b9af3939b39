/*
 * Derives turned mapping tables from a base set, either by a free angle about a pivot or by an
 * exact quarter turn. Both turns first require an output that already has the matching shape and
 * sub-tables, then fill it in parallel bands. Positions are turned together with their sub-sample
 * pairs, which are offsets in hundredths from the pixel's own position.
 */
#include "engine/TableTransforms.h"

#include "engine/TRowBands.h"
#include "engine/TileAnchor.h"

#include <cstdint>

void TableTransforms::RotationPivot(int code, int width, int height, int tileWidth, float& cx, float& cy) {
    // Unknown codes turn about the plane's centre.
    const auto anchor = TileAnchor::Known(code) ? TileAnchor::Code(code) : TileAnchor::kCentre;
    TileAnchor::PointOf(anchor, float(width), float(height), float(tileWidth), cx, cy);
}

namespace {

// Equal sub-table counts let the loops test only base for SubA and SubB before writing to out.
bool SameShape(const MappingTables& a, const MappingTables& b, bool turned) {
    if (!a.HasCoords() || !b.HasCoords() || a.SubTableCount() != b.SubTableCount()) return false;
    return turned ? (a.Width() == b.Height() && a.Height() == b.Width())
                  : (a.Width() == b.Width() && a.Height() == b.Height());
}

// Each offset is made an absolute position, turned like the pixel itself and stored relative to
// the turned pixel (rx, ry). With s = 1 and c = 0 the pair (50, 0) becomes (0, 50). A (0, 0) pair
// lands on the pixel again and stays zero, so the renderer still skips it.
void RotatePairs(const std::int16_t* in, std::int16_t* out, float x, float y, float rx, float ry, float cx,
                 float cy, float s, float c) {
    for (int k = 0; k < 4; ++k) {
        const float px = x + float(in[2 * k]) / 100.0f;
        const float py = y + float(in[2 * k + 1]) / 100.0f;
        const float qx = cx + c * (px - cx) - s * (py - cy);
        const float qy = cy + s * (px - cx) + c * (py - cy);
        out[2 * k] = MappingTables::ClampPair((qx - rx) * 100.0f);
        out[2 * k + 1] = MappingTables::ClampPair((qy - ry) * 100.0f);
    }
}

// Negating -32768 would give 32768, one above the int16 range, so it becomes 32767.
std::int16_t Negate(std::int16_t v) {
    return v == -32768 ? 32767 : std::int16_t(-v);
}

// Swaps the axes as QuarterTurn does for positions, but without its lastRow term, since offsets
// are relative. (30, -20) becomes (-20, 30), or (20, 30) when mirrored.
void TurnPairs(const std::int16_t* in, std::int16_t* out, bool mirror) {
    for (int k = 0; k < 4; ++k) {
        const std::int16_t dx = in[2 * k], dy = in[2 * k + 1];
        out[2 * k] = mirror ? Negate(dy) : dy;
        out[2 * k + 1] = dx;
    }
}

} // namespace

bool TableTransforms::Rotate(const MappingTables& base, MappingTables& out, float cx, float cy, float s,
                             float c) {
    if (!SameShape(base, out, false)) return false;
    const int width = base.Width();
    const float* in = base.Coords();
    float* rotated = out.Coords();
    const std::int16_t* subA = base.SubA();
    const std::int16_t* subB = base.SubB();
    // Each pixel is turned from its own entry alone, so the rows go over row
    // bands: at screen size one thread took a good part of a tick.
    TRowBands::Run(0, base.Height(), 0, base.PixelCount(), [&](int firstRow, int endRow) {
        const std::int64_t end = std::int64_t(endRow) * width;
        for (std::int64_t i = std::int64_t(firstRow) * width; i < end; ++i) {
            // The unturned position is kept because the offsets below are relative to it.
            const float x = in[2 * i], y = in[2 * i + 1];
            const float rx = cx + c * (x - cx) - s * (y - cy);
            const float ry = cy + s * (x - cx) + c * (y - cy);
            rotated[2 * i] = rx;
            rotated[2 * i + 1] = ry;
            const std::int64_t at = i * MappingTables::kSubValues;
            if (subA) RotatePairs(subA + at, out.SubA() + at, x, y, rx, ry, cx, cy, s, c);
            if (subB) RotatePairs(subB + at, out.SubB() + at, x, y, rx, ry, cx, cy, s, c);
        }
    });
    return true;
}

// base and out must be different tables: entries change places, so turning a square table onto
// itself would overwrite entries not yet read.
bool TableTransforms::QuarterTurn(const MappingTables& base, MappingTables& out, bool mirror) {
    if (!SameShape(base, out, true)) return false;
    const int oldWidth = base.Width(), oldHeight = base.Height();
    const int newWidth = oldHeight;
    const float lastRow = float(oldHeight - 1);
    // Old column i becomes new row oldWidth - 1 - i, so bands of old columns
    // write disjoint rows.
    TRowBands::Run(0, oldWidth, 0, base.PixelCount(), [&](int firstColumn, int endColumn) {
        for (int i = firstColumn; i < endColumn; ++i) {
            const int newRow = oldWidth - 1 - i;
            for (int j = 0; j < newWidth; ++j) {
                // In a 4 x 3 table old entry (0, 0) goes to row 3, at column 2, or at column 0
                // when mirrored.
                const int oldRow = mirror ? j : oldHeight - 1 - j;
                const float* from = base.CoordAt(i, oldRow);
                float* to = out.CoordAt(j, newRow);
                const float x = from[0], y = from[1];
                to[0] = mirror ? lastRow - y : y;
                to[1] = x;
                if (base.SubA()) TurnPairs(base.SubAAt(i, oldRow), out.SubAAt(j, newRow), mirror);
                if (base.SubB()) TurnPairs(base.SubBAt(i, oldRow), out.SubBAt(j, newRow), mirror);
            }
        }
    });
    return true;
}
