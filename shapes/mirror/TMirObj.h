#pragma once
// The mirror shape as the effect controller uses it: made by the
// controller's factory for the view's pending record, laid out from its
// pattern or its own polygons, built once into the view's mapping tables and
// deleted through this base. The mirror family fills in the cells.
#include <cstdint>

class TEngine;
class TEffView;
namespace BrvImgUt {
class TDibImg;
class DibPainter;
} // namespace BrvImgUt

class TMirObj {
  public:
    TMirObj(TEngine* engine, TEffView* view) : engine(engine), view(view) {}
    TMirObj(const TMirObj&) = delete;
    TMirObj& operator=(const TMirObj&) = delete;
    virtual ~TMirObj() = default;

    virtual void Layout() {}
    virtual void StartPolygon() {}
    virtual void Randomize() {}
    virtual void DrawOverlay(BrvImgUt::DibPainter& w, bool closeOpen) {}
    virtual void LayoutCustom() {}
    virtual void LoadPattern() {}
    virtual void AddVertex(int x, int y) {}
    virtual void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {}

  protected:
    TEngine* engine = nullptr;
    TEffView* view = nullptr;
};
