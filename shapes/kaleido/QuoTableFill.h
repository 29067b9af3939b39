#pragma once
// The per-pixel frame that every kaleidoscope Build runs. For each cell pixel
// and each anti-aliasing sample the shape's fold gives the folded source
// position; the centre sample goes into the coordinate table and the others
// into the sub-sample tables as offsets from it in hundredths of a pixel.
// Rows are written bottom-up, like the plane bitmaps they describe.
//
// A fold is any callable `QuoPointF fold(int column, int row, float dx, float dy)`
// that receives the pixel and the sample's sub-pixel offset; continuous folds
// work on (column + dx, row + dy), whole-pixel folds mirror the pixel first
// and add the offset afterwards.
#include "engine/MappingTables.h"
#include "engine/TRowBands.h"
#include "shapes/TSamplePoint.h"
#include "shapes/TTableEntries.h"

#include <cstdint>

using QuoPointF = TSamplePoint;

class QuoTableFill {
  public:
    static constexpr int kMaxSamples = 9;

    // 1 without antialiasing; 9, or 5 when only sub-sample table A exists.
    static int SampleCount(int antialias, bool hasTableB) {
        if (antialias <= 0) return 1;
        return hasTableB ? 9 : 5;
    }

    // Fills every entry of `tables` (its width is the number of cell
    // columns, its height the number of rows) with `samples` samples a
    // pixel taken at (offX[k], offY[k]). With skipNegative a sample that
    // falls left of or above the cell is neither folded nor stored, so its
    // pair stays (0, 0), which reads as "no sample".
    //
    // A fold reads nothing but its arguments and its own constants, so the
    // rows are filled in bands side by side (threads as TRowBands: 1 one
    // loop, 0 by the worker setting); the tables are those of one loop.
    template <class Fold>
    static void Fill(MappingTables& tables, const float* offX, const float* offY, int samples,
                     bool skipNegative, const Fold& fold, int threads = 0) {
        const int width = tables.Width();
        const int height = tables.Height();
        if (samples > kMaxSamples) samples = kMaxSamples;
        TRowBands::Run(0, height, threads, std::int64_t(width) * height * samples, [&](int first, int end) {
            FillRows(tables, offX, offY, samples, skipNegative, fold, first, end);
        });
    }

  private:
    template <class Fold>
    static void FillRows(MappingTables& tables, const float* offX, const float* offY, int samples,
                         bool skipNegative, const Fold& fold, int firstRow, int endRow) {
        const int width = tables.Width();
        const int height = tables.Height();
        const TTableEntries entries(tables, samples);
        QuoPointF points[kMaxSamples];
        for (int row = firstRow; row < endRow; ++row) {
            const int tableRow = height - 1 - row;
            for (int col = 0; col < width; ++col) {
                points[0] = fold(col, row, offX[0], offY[0]);
                for (int k = 1; k < samples; ++k) {
                    // A skipped sample repeats the centre, whose pair is
                    // (0, 0).
                    const bool skipped =
                        skipNegative && (float(col) + offX[k] < 0.0f || float(row) + offY[k] < 0.0f);
                    points[k] = skipped ? points[0] : fold(col, row, offX[k], offY[k]);
                }
                entries.Put(col, tableRow, points);
            }
        }
        TTableEntries::Finish();
    }
};
