// The mirror lanes built for AVX2; the build compiles this file alone with
// -mavx2 (and without fused multiply-add), and the mapping calls it only on
// processors that have AVX2.
#include "shapes/mirror/TMirLanes.h"

#if defined(__AVX2__)
#include "shapes/mirror/TMirLanesKernel.inc"

void TMirLanes::MapAvx2(const Context& context, const float* xs, const float* ys, int n, float* outX,
                        float* outY, std::uint8_t* fallBack) {
    MapArray(context, xs, ys, n, outX, outY, fallBack);
}
#else
// A build without AVX2 code generation runs the baseline instead.
void TMirLanes::MapAvx2(const Context& context, const float* xs, const float* ys, int n, float* outX,
                        float* outY, std::uint8_t* fallBack) {
    MapSse2(context, xs, ys, n, outX, outY, fallBack);
}
#endif
