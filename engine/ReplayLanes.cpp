// The baseline build of the replay kernel.
#include "engine/ReplayLanes.h"

#include "engine/ReplayKernel.inc"

void ReplayLanes::RowsSse2(const Context& context, int first, int end) {
    ReplayLaneRows(context, first, end);
}
