#pragma once
// Reduction while reading, shared by the readers that decode row by row
// (BMP, TIFF, PNG, the JPEG-2000 library, Targa, PSD): a picture wider than
// maxWidth and also higher than maxHeight is brought down to fit, keeping its
// aspect ratio, by nearest-neighbour decimation.
//
// Source rows are visited in order; a row is used when its index reaches the
// next wanted row (first 0). After each used row the destination advances by
// one (staying on the last row once there), an accumulator grows by the step
// and the next wanted row becomes int(accumulator + 0.5). Columns follow the
// same rule within a used row. Arithmetic in single precision, as the
// pictures saved with earlier builds were reduced.
#include <vector>

namespace BrvImgUt {

class TDibImg;

class ReduceRule {
  public:
    // The plan for a width x height picture. Non-positive maxima, or a
    // picture that does not exceed both, give the full size (not reduced).
    static ReduceRule Plan(int width, int height, int maxWidth, int maxHeight);

    // The plan for a width x height picture read from a copy of it reduced
    // to copyWidth x copyHeight (a JPEG-2000 resolution level): where the
    // copy covers the size Plan gives the picture, that size, its rows and
    // columns taken from the copy by the same decimation; otherwise the
    // plan for the copy. Either way the picture remembers width x height
    // as its size as stored.
    static ReduceRule PlanFromCopy(int width, int height, int copyWidth, int copyHeight, int maxWidth,
                                   int maxHeight);

    // Makes pic at the planned size; pic remembers the size as stored, which
    // Create alone would set to the reduced one.
    bool CreatePicture(TDibImg& pic, int dpiX = 0, int dpiY = 0) const;

    // For each source index, the destination index it is copied to, or -1
    // when the rule skips it. Several sources may share the last destination;
    // copied in order, the last one wins.
    std::vector<int> RowTargets() const { return Targets(srcHeight, height, stepY); }
    std::vector<int> ColumnTargets() const { return Targets(srcWidth, width, stepX); }
    // For each destination index, the source index whose value it ends with
    // (the last one copied there), or -1 when no source reaches it.
    std::vector<int> ColumnSources() const { return Sources(srcWidth, width, stepX); }
    std::vector<int> RowSources() const { return Sources(srcHeight, height, stepY); }

    static std::vector<int> Targets(int srcCount, int dstCount, float step);
    static std::vector<int> Sources(int srcCount, int dstCount, float step);

    int srcWidth = 0, srcHeight = 0;       // the picture read
    int storedWidth = 0, storedHeight = 0; // the picture as stored (the same unless read from a copy)
    int width = 0, height = 0;             // the picture to create
    float stepX = 1.0f, stepY = 1.0f;
    bool reduced = false;
};

} // namespace BrvImgUt
