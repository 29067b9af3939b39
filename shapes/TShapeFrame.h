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
#include "engine/TRowBands.h"
#include "shapes/TSamplePoint.h"
#include "shapes/TTableEntries.h"

#include <algorithm>
#include <cstdint>
#include <vector>

class TEffView;
class TOptBlock;

class TShapeFrame {
  public:
    using Point = TSamplePoint;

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
        const std::int64_t pixels = std::int64_t(rows) * columns * samples;
        const int height = tables->Height();
        const TTableEntries entries(*tables, samples);
        const float* const ox = offX;
        const float* const oy = offY;
        const int count = samples;
        TRowBands::Run(0, rows, threads, pixels, [&](int firstRow, int endRow) {
            Point points[TTableEntries::kMaxSamples];
            for (int row = firstRow; row < endRow; ++row) {
                const int tableRow = height - 1 - row;
                for (int col = 0; col < columns; ++col) {
                    for (int s = 0; s < count; ++s)
                        points[s] = map(col, row, ox[s], oy[s]);
                    entries.Put(col, tableRow, points);
                }
            }
            TTableEntries::Finish();
        });
    }

    // Walks rows x columns through a mapping that takes many samples at once:
    // mapMany(xs, ys, n, points) gives the points of the n samples at
    // (xs[i], ys[i]), each as the one-sample mapping gives it at (column +
    // dx, row + dy), so a mapping can run its steps over lanes.
    template <class MapMany> void FillMany(int rows, int columns, const MapMany& mapMany) const {
        if (!tables) return;
        if (rows > tables->Height()) rows = tables->Height();
        if (columns > tables->Width()) columns = tables->Width();
        if (rows < 1 || columns < 1) return;
        const int height = tables->Height();
        const int count = samples;
        const TTableEntries entries(*tables, samples);
        TRowBands::Run(0, rows, threads, std::int64_t(rows) * columns * count, [&](int firstRow, int endRow) {
            constexpr int kPixels = 32;
            constexpr int kMany = kPixels * TTableEntries::kMaxSamples;
            float xs[kMany], ys[kMany];
            Point points[kMany];
            for (int row = firstRow; row < endRow; ++row) {
                const int tableRow = height - 1 - row;
                for (int first = 0; first < columns; first += kPixels) {
                    const int pixels = std::min(kPixels, columns - first);
                    int n = 0;
                    for (int col = first; col < first + pixels; ++col) {
                        for (int s = 0; s < count; ++s, ++n) {
                            xs[n] = float(col) + offX[s];
                            ys[n] = float(row) + offY[s];
                        }
                    }
                    mapMany(xs, ys, n, points);
                    for (int p = 0; p < pixels; ++p)
                        entries.Put(first + p, tableRow, points + p * count);
                }
            }
            TTableEntries::Finish();
        });
    }

    // Walks rows x columns through a mapping that combines what it works out
    // from a sample's column and x offset alone, columnPart(column, dx), with
    // what it works out from its row and y offset alone, rowPart(row, dy):
    // the point is combine(columnPart, rowPart). Each part is worked out once
    // a column (row) for every sample and looked up, so the table holds the
    // numbers of the whole mapping for every sample, without its cost.
    template <class ColumnPart, class RowPart, class Combine>
    void FillByLines(int rows, int columns, const ColumnPart& columnPart, const RowPart& rowPart,
                     const Combine& combine) const {
        if (!tables) return;
        if (rows > tables->Height()) rows = tables->Height();
        if (columns > tables->Width()) columns = tables->Width();
        if (rows < 1 || columns < 1) return;
        using ColumnValue = decltype(columnPart(0, 0.0f));
        using RowValue = decltype(rowPart(0, 0.0f));
        const int count = samples;
        // Part [line][sample], so one pixel's samples lie together.
        std::vector<ColumnValue> byColumn(std::size_t(columns) * std::size_t(count));
        std::vector<RowValue> byRow(std::size_t(rows) * std::size_t(count));
        for (int c = 0; c < columns; ++c)
            for (int s = 0; s < count; ++s)
                byColumn[std::size_t(c) * count + s] = columnPart(c, offX[s]);
        for (int r = 0; r < rows; ++r)
            for (int s = 0; s < count; ++s)
                byRow[std::size_t(r) * count + s] = rowPart(r, offY[s]);
        const int height = tables->Height();
        const TTableEntries entries(*tables, samples);
        TRowBands::Run(0, rows, threads, std::int64_t(rows) * columns * count, [&](int firstRow, int endRow) {
            Point points[TTableEntries::kMaxSamples];
            for (int row = firstRow; row < endRow; ++row) {
                const int tableRow = height - 1 - row;
                const RowValue* rowValues = byRow.data() + std::size_t(row) * count;
                for (int col = 0; col < columns; ++col) {
                    const ColumnValue* columnValues = byColumn.data() + std::size_t(col) * count;
                    for (int s = 0; s < count; ++s)
                        points[s] = combine(columnValues[s], rowValues[s]);
                    entries.Put(col, tableRow, points);
                }
            }
            TTableEntries::Finish();
        });
    }
};
