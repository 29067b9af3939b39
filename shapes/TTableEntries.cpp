/*
 * Turns one pixel's sample points into its coordinate entry and its subsample entries. Put chooses
 * the route: PutScalar where lanes are off or the build is not x86-64, otherwise a flat entry
 * index, a streamed first point and pairs from PairsLanes. Both routes form pairs by the same
 * steps, so a change to one must be made in the other. The table pointers are taken once at
 * construction, and the thread that called Put must call Finish before others read its entries.
 */
#include "shapes/TTableEntries.h"

#include "engine/IsaChoice.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

TTableEntries::TTableEntries(MappingTables& tables, int samples)
    : tables_(tables), coords_(tables.Coords()), subA_(tables.SubA()), subB_(tables.SubB()),
      width_(tables.Width()), samples_(std::clamp(samples, 1, kMaxSamples)),
      lanes_(IsaChoice::Supported(IsaChoice::Isa::Sse2)) {}

// Sample k fills values 2(k - 1) and 2(k - 1) + 1: points (10, 5) and (10.25, 4.5) give the first
// pair (25, -50). The zero fill comes first because the loop stops at the last sample taken, so
// with 5 samples values 8 to 15 stay 0.
void TTableEntries::PairsScalar(const TSamplePoint* points, int samples, std::int16_t pairs[16]) {
    std::fill(pairs, pairs + 16, std::int16_t(0));
    for (int k = 1; k < samples && k < kMaxSamples; ++k) {
        pairs[2 * (k - 1)] = MappingTables::ClampPair((points[k].x - points[0].x) * 100.0f);
        pairs[2 * (k - 1) + 1] = MappingTables::ClampPair((points[k].y - points[0].y) * 100.0f);
    }
}

#if defined(__SSE2__)
namespace {
// Four pairs (x, y, x, y and x, y, x, y) less the first point's, in
// hundredths, truncated and held to -32767 .. 32767, NaN giving 0: the
// steps of MappingTables::ClampPair, a lane each.
inline __m128i FourPairs(__m128 low, __m128 high, __m128 first) {
    const __m128 hundred = _mm_set1_ps(100.0f);
    const __m128 most = _mm_set1_ps(float(MappingTables::kMaxSubValue));
    const auto limit = [&](__m128 v) {
        v = _mm_mul_ps(_mm_sub_ps(v, first), hundred);
        // Taken before the limits, which would turn a NaN into an ordinary number and hide it.
        const __m128 ordered = _mm_cmpord_ps(v, v);
        // min and max give their second operand for NaN, which the mask
        // then clears.
        v = _mm_max_ps(_mm_min_ps(v, most), _mm_sub_ps(_mm_setzero_ps(), most));
        // The conversion drops the fraction towards zero, so -25.7 becomes -25 as in a plain cast.
        return _mm_cvttps_epi32(_mm_and_ps(v, ordered));
    };
    // The lanes already fit 16 bits, so the saturating pack only narrows them, those of low first.
    return _mm_packs_epi32(limit(low), limit(high));
}

inline __m128 LoadTwoPoints(const TSamplePoint* p) {
    static_assert(sizeof(TSamplePoint) == 2 * sizeof(float), "points are packed float pairs");
    return _mm_loadu_ps(&p->x);
}
} // namespace
#endif

void TTableEntries::PairsLanes(const TSamplePoint* points, int samples, std::int16_t pairs[16]) {
#if defined(__SSE2__)
    samples = std::clamp(samples, 1, kMaxSamples);
    // Samples not taken repeat the first point, whose pair is (0, 0).
    TSamplePoint padded[kMaxSamples];
    // The loads below read points 1 to 8 whatever the sample count, so a shorter array must be
    // padded to nine. An infinite first point still gives (0, 0) for the padding, because infinity
    // less itself is NaN.
    if (samples < kMaxSamples) {
        std::copy(points, points + samples, padded);
        std::fill(padded + samples, padded + kMaxSamples, points[0]);
        points = padded;
    }
    const __m128 first = _mm_setr_ps(points[0].x, points[0].y, points[0].x, points[0].y);
    const __m128i a = FourPairs(LoadTwoPoints(points + 1), LoadTwoPoints(points + 3), first);
    const __m128i b = FourPairs(LoadTwoPoints(points + 5), LoadTwoPoints(points + 7), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + 8), b);
#else
    PairsScalar(points, samples, pairs);
#endif
}

void TTableEntries::PutScalar(int column, int tableRow, const TSamplePoint* points) const {
    std::int16_t pairs[16];
    PairsScalar(points, samples_, pairs);
    float* coord = tables_.CoordAt(column, tableRow);
    coord[0] = points[0].x;
    coord[1] = points[0].y;
    if (subA_) std::memcpy(tables_.SubAAt(column, tableRow), pairs, sizeof(std::int16_t) * 8);
    if (subB_) std::memcpy(tables_.SubBAt(column, tableRow), pairs + 8, sizeof(std::int16_t) * 8);
}

void TTableEntries::Put(int column, int tableRow, const TSamplePoint* points) const {
#if defined(__SSE2__) && defined(__x86_64__)
    if (!lanes_) {
        PutScalar(column, tableRow, points);
        return;
    }
    // Row-major entry number: column 3 of row 2 in a table 100 wide is entry 203, whose two floats
    // start at 406.
    const std::size_t index = std::size_t(tableRow) * std::size_t(width_) + std::size_t(column);
    long long coord;
    std::memcpy(&coord, points, sizeof coord);
    // One 8-byte store carries x and y together.
    _mm_stream_si64(reinterpret_cast<long long*>(coords_ + 2 * index), coord);
    if (!subA_) return;
    std::int16_t pairs[16];
    PairsLanes(points, samples_, pairs);
    // Each entry is 16 bytes, so in a table that starts on 16 bytes every
    // entry does.
    const auto store = [](std::int16_t* entry, const std::int16_t* values) {
        // The streaming store faults on an address that is not a multiple of 16, so other tables
        // take the ordinary unaligned store.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
        if ((reinterpret_cast<std::uintptr_t>(entry) & 15) == 0)
            _mm_stream_si128(reinterpret_cast<__m128i*>(entry), v);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(entry), v);
    };
    store(subA_ + MappingTables::kSubValues * index, pairs);
    if (subB_) store(subB_ + MappingTables::kSubValues * index, pairs + 8);
#else
    PutScalar(column, tableRow, points);
#endif
}

// The fence covers only the calling thread's stores, so each band has to call this itself at its
// end.
void TTableEntries::Finish() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}
