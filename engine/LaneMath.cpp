/*
 * Computes arc tangents and tangents over arrays, choosing once per process between the vector
 * kernels and the C library. Atan and Tan ask Chosen for an instruction set and go through
 * AtanWith or TanWith to RunWith, which picks among a routine's three forms. Chosen accepts a
 * vector set only after AgreesWithLibrary has matched it against the library for both routines.
 * The choice is kept in a function-local static, so the first call bears the cost of the check.
 */
#include "engine/LaneMath.h"

#include "engine/IsaChoice.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// The baseline build of the kernels.
#include "engine/LaneMathKernel.inc"

void LaneMath::AtanSse2(const float* in, float* out, int n) {
    AtanArray(in, out, n);
}

void LaneMath::TanSse2(const float* in, float* out, int n) {
    TanArray(in, out, n);
}

namespace {
float FromBitPattern(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Values from every branch of both routines: each boundary of their ranges
// and its neighbours, zeros, tiny, huge, infinite and NaN values, and a
// sweep of bit patterns across the whole range of magnitudes.
std::vector<float> CheckValues() {
    const std::uint32_t edges[] = {0x00000000, 0x00000001, 0x00800000, 0x31000000, 0x38ffffff, 0x39000000,
                                   0x3ee00000, 0x3f2ca13f, 0x3f2ca140, 0x3f300000, 0x3f490fda, 0x3f490fdb,
                                   0x3f980000, 0x3fc90fda, 0x3fc90fdb, 0x401c0000, 0x42efffff, 0x42f00000,
                                   0x4c000000, 0x7f7fffff, 0x7f800000, 0x7fc00000};
    std::vector<float> values;
    // Edges 0 and 1 start at 0: 1 - 2 would wrap to 0xffffffff and the loop would add nothing.
    for (const std::uint32_t edge : edges)
        for (std::uint32_t near = edge < 2 ? 0 : edge - 2; near <= edge + 2; ++near)
            for (const std::uint32_t sign : {0u, 0x80000000u})
                values.push_back(FromBitPattern(near | sign));
    // The sweep runs from 2^-31 to just below 128, about 12 patterns to each doubling, each with
    // both signs.
    for (std::uint32_t bits = 0x30000000; bits < 0x43000000; bits += 0x000a3d71)
        for (const std::uint32_t sign : {0u, 0x80000000u})
            values.push_back(FromBitPattern(bits | sign));
    return values;
}

// Comparing bytes tells -0 from +0, which == would not; two NaNs match whatever their payload.
bool Same(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// One routine in each of its forms: the library's and the kernels'.
struct Routine {
    float (*library)(float);
    void (*sse2)(const float*, float*, int);
    void (*avx2)(const float*, float*, int);
};

// The float parameter selects the float overload of std::atan, and a lambda without captures
// converts to the plain pointer Routine holds.
const Routine kAtan{[](float v) { return std::atan(v); }, &LaneMath::AtanSse2, &LaneMath::AtanAvx2};
const Routine kTan{[](float v) { return std::tan(v); }, &LaneMath::TanSse2, &LaneMath::TanAvx2};

bool RunWith(const Routine& routine, LaneMath::Isa isa, const float* in, float* out, int n) {
    switch (isa) {
    case LaneMath::Isa::Scalar:
        for (int i = 0; i < n; ++i)
            out[i] = routine.library(in[i]);
        return true;
    case LaneMath::Isa::Sse2:
        routine.sse2(in, out, n);
        return true;
    case LaneMath::Isa::Avx2:
        // Tested before the call, since AVX2 instructions fault on a processor without them; out
        // is then left untouched.
        if (!IsaChoice::Supported(IsaChoice::Isa::Avx2)) return false;
        routine.avx2(in, out, n);
        return true;
    }
    return false;
}
} // namespace

bool LaneMath::AtanWith(Isa isa, const float* in, float* out, int n) {
    return RunWith(kAtan, isa, in, out, n);
}

bool LaneMath::TanWith(Isa isa, const float* in, float* out, int n) {
    return RunWith(kTan, isa, in, out, n);
}

bool LaneMath::AgreesWithLibrary(Isa isa) {
    const std::vector<float> values = CheckValues();
    const int n = int(values.size());
    std::vector<float> lanes(values.size()), library(values.size());
    // One differing value in either routine rejects the set for both, as Atan and Tan share one
    // choice.
    for (const Routine* routine : {&kAtan, &kTan}) {
        if (!RunWith(*routine, isa, values.data(), lanes.data(), n)) return false;
        RunWith(*routine, Isa::Scalar, values.data(), library.data(), n);
        for (int i = 0; i < n; ++i)
            if (!Same(lanes[std::size_t(i)], library[std::size_t(i)])) return false;
    }
    return true;
}

LaneMath::Isa LaneMath::Chosen() {
    // Initialised once, even with several threads calling. The check goes through RunWith, not
    // Atan or Tan, which would re-enter this initialisation.
    static const Isa chosen = [] {
        // QSS_ISA's ceiling holds here too, so a forced scalar run takes the
        // library's own routines.
        using Set = IsaChoice::Isa;
        if (IsaChoice::Supported(Set::Avx2) && AgreesWithLibrary(Isa::Avx2)) return Isa::Avx2;
        if (IsaChoice::Supported(Set::Sse2) && AgreesWithLibrary(Isa::Sse2)) return Isa::Sse2;
        return Isa::Scalar;
    }();
    return chosen;
}

void LaneMath::Atan(const float* in, float* out, int n) {
    AtanWith(Chosen(), in, out, n);
}

void LaneMath::Tan(const float* in, float* out, int n) {
    TanWith(Chosen(), in, out, n);
}
