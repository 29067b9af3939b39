// The build kernel built for AVX2; the build compiles this file alone with
// -mavx2 (and without fused multiply-add), and the stages call it only on
// processors that have AVX2.
#include "engine/StageBuildLanes.h"

#if defined(__AVX2__)
#include "engine/StageBuildKernel.inc"

void StageBuildLanes::SurfaceRowsAvx2(const Context& context, int first, int end) {
    SurfaceBuildRows(context, first, end);
}

void StageBuildLanes::MapRowsAvx2(const Context& context, int first, int end) {
    MapBuildRows(context, first, end);
}

void StageBuildLanes::FunctionAvx2(Function function, const float* in, float* out, int count) {
    ApplyFunction(function, in, out, count);
}
#else
// A build without AVX2 code generation runs the baseline instead.
void StageBuildLanes::SurfaceRowsAvx2(const Context& context, int first, int end) {
    SurfaceRowsSse2(context, first, end);
}

void StageBuildLanes::MapRowsAvx2(const Context& context, int first, int end) {
    MapRowsSse2(context, first, end);
}

void StageBuildLanes::FunctionAvx2(Function function, const float* in, float* out, int count) {
    FunctionSse2(function, in, out, count);
}
#endif
