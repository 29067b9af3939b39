#pragma once
// Rippled mirror (codes 2300 centred, 2303 offset): concentric waves about
// the ripple centre, their spacing chirped by the tilt.
#include "shapes/mirror3d/TM3DObj.h"

class M3DRipl : public TM3DObj {
  public:
    using TM3DObj::TM3DObj;
    void Layout() override;
    void Randomize() override;
    void DrawOverlay(BrvImgUt::DibPainter& w) override;
    void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) override;

    TPoint windowCentre;

    struct Mapping {
        float cx = 0.0f, cy = 0.0f;
        float mirrorHeight = 0.0f, amplitude = 0.0f, waveNumber = 0.0f;
        float farthest = 0.01f, chirp = 0.0f;
        TShapeFrame::Point operator()(int column, int row, float dx, float dy) const;
        // The samples at (xs[i], ys[i]), i < n, as operator() maps them, with
        // the arc tangents and tangents taken over lanes.
        void Many(const float* xs, const float* ys, int n, TShapeFrame::Point* points) const;
    };
    static Mapping MappingOf(TM3DStr& record);
    // The amplitude divisor of a wavelength.
    static float AmplitudeScale(int wavelength) {
        return wavelength > 5 ? 220.0f / float(wavelength - 5) : 200.0f;
    }
    // How many rings the overlay draws.
    int RingCount() const;

  private:
    template <class Ring> int Rings(const Ring& ring) const;
};
