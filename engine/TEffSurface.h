#pragma once
// The non-flat surfaces: the tiled effect shown as if printed on a deformed
// surface. Every pixel of the effect area is displaced by a warp (du, dv)
// of its position before it reads the 2 x 2 tile of the view's planes.
//
// The warp needs several trigonometric calls a sample, so the view keeps it:
// the first frame of an effect-area size and surface fills a table with
// every pixel's warp (two floats) and its sub-samples' differences from it
// (hundredths of a pixel); later frames replay the table and only sample, so
// motion, rotation, zoom and colour steps cost no trigonometry. The
// computation runs eight pixels at a time (StageBuildLanes) with the warps
// of SurfaceWarps.inc, which the scalar reference loop runs one sample at a
// time.
#include "engine/IsaChoice.h"
#include "engine/LaneImage.h"
#include "engine/MappingTables.h"
#include "engine/ReplayLanes.h"
#include "engine/SurfaceConstants.h"
#include "imagelib/TDibImg.h"

#include <cstdint>

class TEffView;

class TEffSurface {
  public:
    // Surface indices run 1 .. kSurfaceCount; 0 is the flat tiling.
    static constexpr int kSurfaceCount = 17;

    // What a surface's warp reads besides the position, fixed per area.
    using Constants = SurfaceConstants;
    static Constants MakeConstants(int index, int width, int height);
    // The warp of area position (px, py); a warp that is not finite is 0.
    static void Warp(const Constants& k, float px, float py, float& du, float& dv);
    // The angle of the direction (u, v), y down: (cos a, -sin a) points
    // along (u, v); (0, v) gives 3 pi / 2 below the centre, else pi / 2.
    static float Angle(float u, float v);

    // Draws the four shown planes through the scene's surface into the
    // effect area of frame; anchor is the frame position of the lattice
    // origin. Needs all four shown planes and the frame's pixels.
    void Paste(TEffView& view, BrvImgUt::TDibImg* frame, int anchorX, int anchorY);
    // Frees the table; the next frame computes it again.
    void Discard();

    // The kept warps: (du, dv) a pixel and the sub-sample pairs, rows
    // bottom-up (row r is area row height - 1 - r).
    const MappingTables& Tables() const { return tables_; }
    // Times the warp was computed into the table.
    std::int64_t BuildCount() const { return builds_; }

    // Bands the computation and replay run in: 1 one loop, 0 chosen by the
    // machine.
    int threads = 0;
    // The instruction set the computation and the replay run with: Scalar
    // is the reference loop, which the others equal byte for byte. One the
    // processor lacks falls back to the reference.
    IsaChoice::Isa isa = IsaChoice::BestIsa();

  private:
    struct Job;
    static void ComputeRows(const Job& job, int firstRow, int endRow);
    static void ReplayRows(const Job& job, int firstRow, int endRow);
    // The computation over row bands with the chosen instruction set.
    void Compute(const Job& job, std::int64_t pixels);
    // The replay over row bands with the chosen instruction set.
    void Replay(const Job& job, std::int64_t pixels);
    // Whether the lanes run this job: the instruction set is there and the
    // tile could be made into the lane image.
    bool LanesFor(const Job& job);
    static ReplayLanes::Context LaneContextOf(const Job& job, const LaneImage& image);
    static void SampleOne(const void* job, int col, int row, float du, float dv, int out[3]);

    MappingTables tables_;
    LaneImage laneTile_;
    std::int64_t builds_ = 0;
};
