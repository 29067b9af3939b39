// The lane kernel built for AVX-512 (sixteen lanes); the build compiles this
// file alone with the AVX-512 foundation, byte/word, double/quad, vector
// length and byte-permute extensions (and without fused multiply-add), and
// the renderer calls it only on processors that have them all.
#include "engine/TableRendererLanes.h"

// GCC 12 takes the deliberately undefined vectors the AVX-512 intrinsics
// start from for uninitialised reads (clang has no such warning).
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <cstring>

#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512DQ__) && defined(__AVX512VBMI__)
#include <immintrin.h>

#include "engine/TableRendererKernel.inc"

void TableRendererLanes::RowsAvx512(const Context& context, int first, int end) {
    RenderLaneRows(context, first, end);
}
#else
// A build without AVX-512 code generation runs the AVX2 build instead.
void TableRendererLanes::RowsAvx512(const Context& context, int first, int end) {
    RowsAvx2(context, first, end);
}
#endif
