// The baseline build of the mask blend.
#include "engine/MaskLanes.h"

#include "engine/MaskKernel.inc"

void MaskLanes::RowsSse2(const Context& context, int first, int end) {
    MaskLaneRows(context, first, end);
}
