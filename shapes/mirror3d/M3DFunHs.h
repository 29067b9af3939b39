#pragma once
// The "Fun House" mirrors (codes 2404 .. 2442): surfaces described along the
// two cell axes by one row of FunHsSurfaces (waves, parabolas, a saddle);
// each axis displaces the samples by its own reflection.
#include "shapes/mirror3d/TM3DObj.h"

#include <array>
#include <cstdint>

struct TFunHsAxis {
    // The axis's profile; the numbers are the table's.
    enum Kind : std::int32_t { kNone = 0, kSine = 1, kCosine = 2, kSaddle = 7, kParabola = 8 };
    std::int32_t kind = kNone;
    std::int32_t waves = 0;
    std::int32_t modifier = 0;
    std::int32_t invert = 0;
    std::int32_t chirp = 0;
};

struct TFunHsSurface {
    std::int32_t code = 0;
    TFunHsAxis axes[2];
};

class M3DFunHs : public TM3DObj {
  public:
    using TM3DObj::TM3DObj;
    void Layout() override;
    void Randomize() override;
    void DrawOverlay(BrvImgUt::DibPainter& w) override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;

    static const std::array<TFunHsSurface, 8> kSurfaces;
    // "Fuzzy Waves": its second axis has 22 waves across the cell, too fine
    // to see, so its overlay shows one wave over a quarter of the cell, six
    // times as deep.
    static constexpr int kFuzzyWavesCode = 2418;
    // The row of a code, or -1.
    static int RowOf(int code);

    struct Axis {
        int kind = 0;
        float size = 0.0f, half = 0.0f;
        float waveNumber = 0.0f, amplitude = 0.0f;
        bool chirped = false;
    };
    struct Mapping {
        Axis axes[2];
        float mirrorHeight = 0.0f, tilt = 0.0f;
        // Axis 0 runs along x.
        bool axis0AlongX = true;
        TShapeFrame::Point operator()(int column, int row, float dx, float dy) const;
        float Wave(const Axis& axis, float c) const;
    };
    static Mapping MappingOf(const TM3DStr& record);

  private:
    void DrawAxisProfile(BrvImgUt::DibPainter& w, int axis, const TFunHsAxis& descriptor) const;
    void DrawWaveLines(BrvImgUt::DibPainter& w, bool alongX, bool chirped) const;
};
