// The lane kernel built for AVX2; the build compiles this file alone with
// -mavx2 (and without fused multiply-add), and the renderer calls it only on
// processors that have AVX2.
#include "engine/TableRendererLanes.h"

#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>

#include "engine/TableRendererKernel.inc"

void TableRendererLanes::RowsAvx2(const Context& context, int first, int end) {
    RenderLaneRows(context, first, end);
}
#else
// A build without AVX2 code generation runs the baseline instead.
void TableRendererLanes::RowsAvx2(const Context& context, int first, int end) {
    RowsSse2(context, first, end);
}
#endif
