#pragma once
// What the box and ring mappings start from: the nested levels of a square
// cell of `side` with the outer band `band`, and the split it folds by. A
// mapping derives from it and adds how a point's gauge is measured.
#include "shapes/funnel/FunLevels.h"

struct FunSquareLevels {
    FunLevels levels;
    float side = 0.0f;
    float band = 0.0f;
    int split = 0;

    template <class Mapping> static Mapping Of(int side, int band, int split) {
        Mapping m;
        m.side = float(side);
        m.band = float(band);
        m.split = split;
        m.levels = FunLevels::Nested(m.side, m.band, 0.5f, m.side / 2.0f);
        return m;
    }
};
