/*
 * Owns the memory of the coordinate and sub-sample tables. Allocate checks the size, reserves the
 * tables asked for, drops the others and sets the dimensions last; a failure on the way ends in
 * Free, so no partial set remains.
 */
#include "engine/MappingTables.h"

#include "platform/CheckedMath.h"
#include "platform/LargeMemory.h"

#include <new>

namespace {
template <typename T>
bool ReserveTable(std::unique_ptr<T[]>& table, std::int64_t& capacity, std::int64_t count) {
    // Only an exact match is reused: 4 x 6 and 6 x 4 both need 48 coordinate values, while a
    // smaller count reallocates.
    if (table && capacity == count) return true;
    // The old table goes first, so both are never held at once.
    table.reset();
    capacity = 0;
    table.reset(new (std::nothrow) T[std::size_t(count)]);
    if (!table) return false;
    // A build writes every entry; large pages spare most of the faults.
    LargeMemory::AdviseLargePages(table.get(), std::size_t(count) * sizeof(T));
    capacity = count;
    return true;
}
} // namespace

bool MappingTables::Allocate(int width, int height, int subTables) {
    if (!SizeFits(width, height, kCoordBytes, kMaxTableBytes) ||
        !SizeFits(width, height, kSubBytes, kMaxTableBytes) || subTables < 0 || subTables > 2) {
        Free();
        return false;
    }
    const std::int64_t pixels = std::int64_t(width) * height;
    bool ok = ReserveTable(coords_, coordCapacity_, pixels * kCoordValues);
    if (ok && subTables >= 1) ok = ReserveTable(subA_, subACapacity_, pixels * kSubValues);
    if (ok && subTables >= 2) ok = ReserveTable(subB_, subBCapacity_, pixels * kSubValues);
    if (!ok) {
        Free();
        return false;
    }
    // SubTableCount reads the pointers, so a leftover table would be counted.
    if (subTables < 2) {
        subB_.reset();
        subBCapacity_ = 0;
    }
    if (subTables < 1) {
        subA_.reset();
        subACapacity_ = 0;
    }
    width_ = width;
    height_ = height;
    return true;
}

void MappingTables::Free() {
    coords_.reset();
    subA_.reset();
    subB_.reset();
    coordCapacity_ = subACapacity_ = subBCapacity_ = 0;
    width_ = height_ = 0;
}
