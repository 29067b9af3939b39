#pragma once
// The funnel shape as the effect controller uses it: made for the view's
// pending record, laid out, built once into the view's mapping tables and
// deleted through this base. The funnel family fills in the shapes.
#include <cstdint>

class TEngine;
class TEffView;
namespace BrvImgUt {
class TDibImg;
class DibPainter;
} // namespace BrvImgUt

class TFunObj {
  public:
    TFunObj(TEngine* engine, TEffView* view) : engine(engine), view(view) {}
    TFunObj(const TFunObj&) = delete;
    TFunObj& operator=(const TFunObj&) = delete;
    virtual ~TFunObj() = default;

    virtual void Layout() {}
    virtual void Randomize() {}
    virtual void DrawOverlay(BrvImgUt::DibPainter& w) {}
    virtual void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {}

  protected:
    TEngine* engine = nullptr;
    TEffView* view = nullptr;
};
