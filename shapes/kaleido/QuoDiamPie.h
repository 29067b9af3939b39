#pragma once
// The diamond pie (code 88): the square pie on the diamond inscribed in the
// square cell; the corners outside the diamond first fold into it.
#include "shapes/kaleido/QuoSqrPie.h"

class QuoDiamPie : public QuoSqrPie {
  public:
    QuoDiamPie(TEngine* engine, TEffView* view);
};
