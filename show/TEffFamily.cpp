/*
 * Finds a family's row by scanning one fixed table of pointers for its index, record code or
 * script event code, the first match winning.
 */
#include "show/TEffFamily.h"

#include "engine/TActStr.h"

#include <array>

namespace {
// In the order of TEffCtl::Family.
const std::array<const TEffFamily*, 4> kFamilies = {&TEffCtl::kKaleidoscopeFamily, &TEffCtl::kMirrorFamily,
                                                    &TEffCtl::k3DMirrorFamily, &TEffCtl::kFunnelFamily};
// Each family's script events span this many codes.
constexpr int kEventCodesPerFamily = 1000;
} // namespace

// The span views static storage, so callers may keep it.
std::span<const TEffFamily* const> TEffFamily::All() {
    return kFamilies;
}

// Compares each row's own index field instead of subscripting, so an unmatched value such as
// kNoFamily (-1) cannot read outside the table.
const TEffFamily* TEffFamily::Of(int index) {
    for (const TEffFamily* family : kFamilies)
        if (family->index == index) return family;
    return nullptr;
}

const TEffFamily* TEffFamily::OfRecord(std::int32_t recordFamily) {
    for (const TEffFamily* family : kFamilies)
        if (family->recordFamily == recordFamily) return family;
    return nullptr;
}

// The upper bound is exclusive: a row starting at 2000 would take 2999 but not 3000.
const TEffFamily* TEffFamily::OfEvent(int eventCode) {
    for (const TEffFamily* family : kFamilies)
        if (eventCode >= family->firstEventCode && eventCode < family->firstEventCode + kEventCodesPerFamily)
            return family;
    return nullptr;
}
