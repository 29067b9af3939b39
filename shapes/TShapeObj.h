#pragma once
// A shape as the effect controller uses it: made for the view's pending
// record, laid out, built once into the view's mapping tables and deleted
// through this base. The funnel and 3D-mirror seams share it, each under
// its own name so that the controller cannot hold one family's shape in
// the other's place.
#include <cstdint>

class TEngine;
class TEffView;
namespace BrvImgUt {
class TDibImg;
class DibPainter;
} // namespace BrvImgUt

class TShapeObj {
  public:
    TShapeObj(TEngine* engine, TEffView* view) : engine(engine), view(view) {}
    TShapeObj(const TShapeObj&) = delete;
    TShapeObj& operator=(const TShapeObj&) = delete;
    virtual ~TShapeObj() = default;

    virtual void Layout() {}
    virtual void Randomize() {}
    virtual void DrawOverlay(BrvImgUt::DibPainter& w) {}
    virtual void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {}

  protected:
    // The output frame's size, and the scene's picture area as a fitted
    // shape takes it (the output where there is no scene).
    int OutputWidth() const;
    int OutputHeight() const;
    int PictureWidth() const;
    int PictureHeight() const;

    TEngine* engine = nullptr;
    TEffView* view = nullptr;
};
