#pragma once
// The 3D-mirror shape as the effect controller uses it; the 3D-mirror
// family fills in the surfaces.
#include "shapes/TShapeObj.h"

class TM3DObj : public TShapeObj {
  public:
    using TShapeObj::TShapeObj;
};
