#pragma once
// The funnel shape as the effect controller uses it; the funnel family
// fills in the shapes.
#include "shapes/TShapeObj.h"

class TFunObj : public TShapeObj {
  public:
    using TShapeObj::TShapeObj;
};
