#pragma once
// A shape as the effect controller uses it: made for the view's pending
// record, laid out, built once into the view's mapping tables and deleted
// through its family's base. The kaleidoscope, mirror, funnel and 3D-mirror
// bases share it, each under its own name so that the controller cannot
// hold one family's shape in another's place. What the families do alike
// lives here: the output and picture sizes a layout reads, and the overlay
// pen.
#include "shapes/TOverlayPen.h"

#include <cstdint>

class TEngine;
class TEffView;
namespace BrvImgUt {
class TDibImg;
class DibPainter;
} // namespace BrvImgUt

class TShapeObj : protected TOverlayPen {
  public:
    TShapeObj(TEngine* engine, TEffView* view) : engine(engine), view(view) {}
    TShapeObj(const TShapeObj&) = delete;
    TShapeObj& operator=(const TShapeObj&) = delete;
    virtual ~TShapeObj() = default;

    virtual void Layout() {}
    virtual void Randomize() {}
    virtual void DrawOverlay(BrvImgUt::DibPainter& w) {}
    // Only table mode is provided: nothing in the program renders a shape
    // directly, so tableMode false does nothing.
    virtual void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {}

  protected:
    // The output frame's size, and the scene's picture area as a fitted
    // shape takes it (the output where there is no scene).
    int OutputWidth() const;
    int OutputHeight() const;
    int PictureWidth() const;
    int PictureHeight() const;
    // The picture area less the 2-pixel margin a fitted cell keeps.
    int FitWidth() const { return PictureWidth() - 2; }
    int FitHeight() const { return PictureHeight() - 2; }

    TEngine* engine = nullptr;
    TEffView* view = nullptr;
};
