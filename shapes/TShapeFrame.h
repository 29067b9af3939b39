#pragma once
// The per-pixel sampling frame of the funnel and 3D-mirror Builds. For every
// cell pixel and each of its 1, 5 or 9 sample positions the shape's mapping
// gives the point of the cell whose picture the sample shows; the first
// sample's point goes into the coordinate map and the others, as offsets from
// it in hundredths of a pixel, into the subsample tables. Rows are stored
// bottom row first, like the plane bitmaps they describe.
//
// Every row is filled from its own pixels only, so the rows are split into
// bands (TRowBands) that may run side by side: the tables come out byte for
// byte as from the single loop.
//
// A mapping is any callable `TShapeFrame::Point map(int column, int row,
// float dx, float dy)`; continuous mappings work on (column + dx, row + dy),
// shapes that fold whole pixels fold (column, row) first and add the offset
// afterwards. It must be safe to call from several threads at once.
#include "engine/MappingTables.h"
#include "engine/TPixelSamples.h"
#include "engine/TRowBands.h"

#include <cstdint>

class TEffView;
class TOptBlock;

class TShapeFrame {
  public:
    struct Point {
        float x = 0.0f;
        float y = 0.0f;
    };

    // What a Build fills once the view has begun the effect: none (tables
    // null) when the view refused the cell, has no source picture or lacks
    // a table the antialias level needs.
    MappingTables* tables = nullptr;
    const float* offX = nullptr;
    const float* offY = nullptr;
    int samples = 1;
    // Bands to split the rows into: 0 lets TRowBands choose by the work, 1
    // is the single loop.
    int threads = 0;

    static TShapeFrame Of(TEffView& view, const TOptBlock& options, std::uint8_t antialias, int threads);
    bool Usable() const { return tables != nullptr; }

    // 1 without antialiasing; 9, or 5 when only the first subsample table
    // exists.
    static int SampleCount(int antialias, bool hasSecondTable) {
        if (antialias <= 0) return 1;
        return hasSecondTable ? 9 : 5;
    }

    // Walks rows x columns (at most the tables' size) through map.
    template <class Map> void Fill(int rows, int columns, const Map& map) const {
        if (!tables) return;
        if (rows > tables->Height()) rows = tables->Height();
        if (columns > tables->Width()) columns = tables->Width();
        if (rows < 1 || columns < 1) return;
        const int height = tables->Height();
        const std::int64_t pixels = std::int64_t(rows) * columns * samples;
        MappingTables* const t = tables;
        const float* const ox = offX;
        const float* const oy = offY;
        const int count = samples;
        TRowBands::Run(0, rows, threads, pixels, [&](int firstRow, int endRow) {
            for (int row = firstRow; row < endRow; ++row) {
                const int tableRow = height - 1 - row;
                for (int col = 0; col < columns; ++col) {
                    TPixelSamples pixel(t, col, tableRow);
                    for (int s = 0; s < count; ++s) {
                        const Point p = map(col, row, ox[s], oy[s]);
                        pixel.Keep(s, p.x, p.y);
                    }
                }
            }
        });
    }
};
