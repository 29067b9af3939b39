#pragma once
// The map warp of a view: every output pixel of a rectangle becomes a complex
// number z, the scene's map code picks w = F(z), and the picture is read back
// through w in polar form: the angle of w picks the source column, the
// modulus, folded back and forth on bands growing by powers of pi, the row.
//
// The first frame of a geometry evaluates the function for every sample and
// keeps the source positions in tables (the first sample's position as two
// floats, the others as offsets in hundredths of a pixel); later frames of
// the same target size, map code and rectangles replay the tables and only
// sample. The scale into the tile and the tile shift are applied when
// sampling, so a tiled effect that moves or zooms keeps its tables. The
// build runs eight pixels at a time (StageBuildLanes) with the functions of
// MapFunctions.inc, which the scalar reference loop runs one sample at a
// time.
#include "engine/IsaChoice.h"
#include "engine/LaneImage.h"
#include "engine/MappingTables.h"
#include "engine/ReplayLanes.h"
#include "imagelib/TDibImg.h"

#include <cstdint>

class TEffView;
class TScene;
class TTileSampler;

class TEffMap {
  public:
    // The position a function value that is not finite reads: angle 1/2,
    // modulus 0.
    static constexpr float kFallbackAngle = 0.5f;
    static constexpr float kFallbackModulus = 0.0f;

    // Warps source (null: the view's four planes, as a tile) into target.
    // sourceIsEffectRect reads the scene's effect rectangle of source
    // (else all of it); outputIsEffectRect writes the effect rectangle of
    // target (else all of it). source may be target: it is read from a copy.
    void Resample(TEffView& view, BrvImgUt::TDibImg* source, BrvImgUt::TDibImg* target,
                  bool sourceIsEffectRect, bool outputIsEffectRect);

    // Frees the tables; the next frame builds them again.
    void Discard();

    // The scale t and the real shift c by which a map code forms z.
    static float ScaleOf(int code);
    static float ShiftOf(int code);
    // w = F(z) for z = a + ib.
    static void Evaluate(int code, float a, float b, float& re, float& im);
    // The angle coordinate f (|arg w| / pi) and the folded modulus p of w,
    // both in 0..1; a w that is not finite gives the fallback point.
    static void Polar(float re, float im, float& f, float& p);

    const MappingTables& Tables() const { return tables_; }
    // Table builds so far (each evaluates the function for every pixel).
    std::int64_t BuildCount() const { return builds_; }

    // Bands the build and replay run in: 1 one loop, 0 chosen by the machine.
    int threads = 0;
    // The instruction set the build and the replay run with: Scalar is the
    // reference loop, which the others equal byte for byte. One the
    // processor lacks falls back to the reference.
    IsaChoice::Isa isa = IsaChoice::BestIsa();

  private:
    struct Rect {
        int x = 0, y = 0, w = 0, h = 0;
        bool operator==(const Rect&) const = default;
    };
    struct Keys {
        int targetWidth = 0, targetHeight = 0;
        int code = -1;
        Rect output, source;
        bool operator==(const Keys&) const = default;
    };
    struct Job;

    // Steps of Resample.
    // The scene's effect rectangle, kept inside bitmap.
    static Rect EffectRectIn(const TScene& scene, const BrvImgUt::TDibImg& bitmap);
    // Reading the view's planes as a tile: a square input as wide as the
    // target, scaled to the tile (and the zoom, when followed) and shifted
    // by the record's position when followed.
    static void SetTileInput(Job& job, const TEffView& view, const TTileSampler& tile);
    // The map code's scale and shift, the step of z over the output and the
    // sampling settings.
    static void SetFunction(Job& job, const TEffView& view);
    // Without the cache a build that keeps nothing; with it a replay of
    // tables whose keys still hold, else a build into them.
    void BuildOrReplay(TEffView& view, Job& job);

    // Makes sure the tables fit the target and the level; false when they
    // cannot be allocated.
    bool PrepareTables(TEffView& view, int targetWidth, int targetHeight);
    static void BuildRows(const Job& job, int firstRow, int endRow);
    static void ReplayRows(const Job& job, int firstRow, int endRow);
    // The build and the replay of rows first .. end - 1 over row bands with
    // the chosen instruction set.
    void Build(const Job& job, int firstRow, int endRow, std::int64_t pixels);
    void Replay(const Job& job, int firstRow, int endRow, std::int64_t pixels);
    // Whether the lanes run this job: the instruction set is there and the
    // tile or the picture could be made into the lane image.
    bool LanesFor(const Job& job);
    static ReplayLanes::Context LaneContextOf(const Job& job, const LaneImage& image);
    static void SampleOne(const void* job, int x, int y, float xs, float ys, int out[3]);

    MappingTables tables_;
    LaneImage laneImage_;
    Keys keys_;
    std::int64_t builds_ = 0;
};
