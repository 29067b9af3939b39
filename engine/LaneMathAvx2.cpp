// The kernels built for AVX2; the build compiles this file alone with -mavx2
// (and without fused multiply-add), and LaneMath calls it only on processors
// that have AVX2.
#include "engine/LaneMath.h"

#if defined(__AVX2__)
#include "engine/LaneMathKernel.inc"

void LaneMath::AtanAvx2(const float* in, float* out, int n) {
    AtanArray(in, out, n);
}

void LaneMath::TanAvx2(const float* in, float* out, int n) {
    TanArray(in, out, n);
}
#else
// A build without AVX2 code generation runs the baseline instead.
void LaneMath::AtanAvx2(const float* in, float* out, int n) {
    AtanSse2(in, out, n);
}

void LaneMath::TanAvx2(const float* in, float* out, int n) {
    TanSse2(in, out, n);
}
#endif
