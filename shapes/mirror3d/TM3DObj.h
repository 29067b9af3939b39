#pragma once
// The 3D-mirror shape as the effect controller uses it: made for the view's
// pending record, laid out, built once into the view's mapping tables and
// deleted through this base. The 3D-mirror family fills in the surfaces.
#include <cstdint>

class TEngine;
class TEffView;
namespace BrvImgUt {
class TDibImg;
class DibPainter;
} // namespace BrvImgUt

class TM3DObj {
  public:
    TM3DObj(TEngine* engine, TEffView* view) : engine(engine), view(view) {}
    TM3DObj(const TM3DObj&) = delete;
    TM3DObj& operator=(const TM3DObj&) = delete;
    virtual ~TM3DObj() = default;

    virtual void Layout() {}
    virtual void Randomize() {}
    virtual void DrawOverlay(BrvImgUt::DibPainter& w) {}
    virtual void Build(BrvImgUt::TDibImg* source, bool tableMode, std::uint8_t antialias) {}

  protected:
    TEngine* engine = nullptr;
    TEffView* view = nullptr;
};
