#pragma once
// Cone funnel (code 1500): wedges whose levels end in circular caps.
#include "shapes/funnel/FunWedge.h"

class FunCone : public FunWedge {
  public:
    using FunWedge::FunWedge;

  protected:
    bool IsCone() const override { return true; }
};
