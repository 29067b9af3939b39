#pragma once
// Spike funnel (code 1550): wedges whose levels end in pointed chevrons.
#include "shapes/funnel/FunWedge.h"

class FunSpike : public FunWedge {
  public:
    using FunWedge::FunWedge;

  protected:
    bool IsCone() const override { return false; }
};
