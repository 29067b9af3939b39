// The replay kernel built for AVX2; the build compiles this file alone with
// -mavx2 (and without fused multiply-add), and the stages call it only on
// processors that have AVX2.
#include "engine/ReplayLanes.h"

#if defined(__AVX2__)
#include "engine/ReplayKernel.inc"

void ReplayLanes::RowsAvx2(const Context& context, int first, int end) {
    ReplayLaneRows(context, first, end);
}
#else
// A build without AVX2 code generation runs the baseline instead.
void ReplayLanes::RowsAvx2(const Context& context, int first, int end) {
    RowsSse2(context, first, end);
}
#endif
