// The mask blend built for AVX2; the build compiles this file alone with
// -mavx2 (and without fused multiply-add), and the mask calls it only on
// processors that have AVX2.
#include "engine/MaskLanes.h"

#if defined(__AVX2__)
#include "engine/MaskKernel.inc"

void MaskLanes::RowsAvx2(const Context& context, int first, int end) {
    MaskLaneRows(context, first, end);
}
#else
// A build without AVX2 code generation runs the baseline instead.
void MaskLanes::RowsAvx2(const Context& context, int first, int end) {
    RowsSse2(context, first, end);
}
#endif
