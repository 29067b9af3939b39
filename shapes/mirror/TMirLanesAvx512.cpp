// The mirror lanes built for AVX-512 (sixteen float lanes, eight doubles a
// vector); the build compiles this file alone with the AVX-512 extensions
// (and without fused multiply-add), and the mapping calls it only on
// processors that have them.
#include "shapes/mirror/TMirLanes.h"

// GCC 12 takes the deliberately undefined vectors the AVX-512 intrinsics
// start from for uninitialised reads (clang has no such warning).
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#if defined(__AVX512F__) && defined(__AVX512DQ__)
#include "shapes/mirror/TMirLanesKernel.inc"

void TMirLanes::MapAvx512(const Context& context, const float* xs, const float* ys, int n, float* outX,
                          float* outY, std::uint8_t* fallBack) {
    MapArray(context, xs, ys, n, outX, outY, fallBack);
}
#else
// A build without AVX-512 code generation runs the AVX2 build instead.
void TMirLanes::MapAvx512(const Context& context, const float* xs, const float* ys, int n, float* outX,
                          float* outY, std::uint8_t* fallBack) {
    MapAvx2(context, xs, ys, n, outX, outY, fallBack);
}
#endif
