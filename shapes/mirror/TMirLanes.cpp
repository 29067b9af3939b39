// The baseline build of the mirror lanes.
#include "shapes/mirror/TMirLanes.h"

#include "shapes/mirror/TMirLanesKernel.inc"

void TMirLanes::MapSse2(const Context& context, const float* xs, const float* ys, int n, float* outX,
                        float* outY, std::uint8_t* fallBack) {
    MapArray(context, xs, ys, n, outX, outY, fallBack);
}
