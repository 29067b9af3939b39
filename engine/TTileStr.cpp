/*
 * Keeps a tile record's steps in a vector whose size is the capacity, while lastIndex marks the
 * last entry in use. Appending and resizing report exhausted memory as false, whereas copying ends
 * the process. Pointers from Step last only until the table grows or is replaced.
 */
#include "engine/TTileStr.h"

#include "platform/SystemTime.h"

#include <cstdlib>
#include <new>

TTileStr::TTileStr() : TActStr(kFamilyTile, kFamilyTile, SystemTime::TickCount()) {}

TTileStr::TTileStr(const TTileStr& src) : TActStr(src), block(src.block), lastIndex(src.lastIndex) {
    try {
        table_ = src.table_;
    } catch (const std::bad_alloc&) {
        std::_Exit(1);
    }
}

TTileStr::~TTileStr() = default;

std::unique_ptr<TTileStr> TTileStr::CopyOf(const TTileStr& src) {
    std::unique_ptr<TTileStr> copy(new (std::nothrow) TTileStr(src));
    if (!copy) std::_Exit(1);
    return copy;
}

TTileStep* TTileStr::Step(std::int32_t i) {
    // lastIndex is public and can be set apart from the table, so the capacity is checked too.
    return (i >= 0 && i <= lastIndex && i < Capacity()) ? &table_[std::size_t(i)] : nullptr;
}

const TTileStep* TTileStr::Step(std::int32_t i) const {
    return (i >= 0 && i <= lastIndex && i < Capacity()) ? &table_[std::size_t(i)] : nullptr;
}

bool TTileStr::AddStep(const TTileStep& step) {
    const std::int32_t next = lastIndex + 1;
    if (next >= kMaxSteps) return false;
    if (next >= Capacity()) {
        try {
            table_.resize(std::size_t(Capacity()) + kGrowBy);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    table_[std::size_t(next)] = step;
    lastIndex = next;
    return true;
}

bool TTileStr::SetStepCount(std::int64_t count) {
    if (count < 0 || count > kMaxSteps) return false;
    // Rounds up to whole chunks: 129 steps give 256 entries, 0 gives none.
    const std::int64_t capacity = (count + kGrowBy - 1) / kGrowBy * kGrowBy;
    try {
        // The old table stays intact if this allocation throws.
        std::vector<TTileStep> table(static_cast<std::size_t>(capacity));
        table_.swap(table);
    } catch (const std::bad_alloc&) {
        return false;
    }
    lastIndex = std::int32_t(count) - 1;
    return true;
}
