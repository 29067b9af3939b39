// The arc tangent and tangent lanes against the C library: every build of the
// lanes must give the library's bits for the values the shape Builds hand
// them, and for the values at the edges of the routines' branches.
#include "engine/LaneMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Isa = LaneMath::Isa;

float FromBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint32_t BitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The same number, or both NaN.
bool Same(float a, float b) {
    return BitsOf(a) == BitsOf(b) || (std::isnan(a) && std::isnan(b));
}

struct Routine {
    const char* name;
    bool (*with)(Isa, const float*, float*, int);
};
const Routine kRoutines[] = {{"atan", &LaneMath::AtanWith}, {"tan", &LaneMath::TanWith}};

class LaneMathAgainstLibrary : public testing::TestWithParam<Isa> {
  protected:
    // Runs every routine over values through the lanes and the library and
    // names the first value where they differ.
    void ExpectLibraryBits(const std::vector<float>& values) {
        const int n = int(values.size());
        std::vector<float> lanes(values.size()), library(values.size());
        for (const Routine& routine : kRoutines) {
            SCOPED_TRACE(routine.name);
            ASSERT_TRUE(routine.with(GetParam(), values.data(), lanes.data(), n));
            routine.with(Isa::Scalar, values.data(), library.data(), n);
            for (std::size_t i = 0; i < values.size(); ++i)
                ASSERT_TRUE(Same(lanes[i], library[i]))
                    << "value bits 0x" << std::hex << BitsOf(values[i]) << ": lanes 0x" << BitsOf(lanes[i])
                    << ", library 0x" << BitsOf(library[i]);
        }
    }

    void SetUp() override {
        if (GetParam() == Isa::Avx2 && !LaneMath::AtanWith(Isa::Avx2, nullptr, nullptr, 0))
            GTEST_SKIP() << "no AVX2 on this processor";
    }
};

// Each range boundary of both routines with its neighbours, both signs:
// tiny, below 2^-13, the kernel's 0.6744, pi/4, the arc tangent's 7/16,
// 11/16, 19/16, 39/16 and 2^25, pi/2, the reduction's limit of 120, the
// largest finite value, infinity and NaN.
TEST_P(LaneMathAgainstLibrary, RangeEdges) {
    const std::uint32_t edges[] = {0x00000000, 0x00000001, 0x007fffff, 0x00800000, 0x31000000, 0x38ffffff,
                                   0x39000000, 0x3ee00000, 0x3f2ca140, 0x3f300000, 0x3f490fda, 0x3f490fdb,
                                   0x3f980000, 0x3fc90fda, 0x3fc90fdb, 0x401c0000, 0x42f00000, 0x4c000000,
                                   0x7f7fffff, 0x7f800000, 0x7fc00000, 0x7fa00000};
    std::vector<float> values;
    for (const std::uint32_t edge : edges)
        for (std::uint32_t near = edge < 3 ? 0 : edge - 3; near <= edge + 3; ++near)
            for (const std::uint32_t sign : {0u, 0x80000000u})
                values.push_back(FromBits(near | sign));
    ExpectLibraryBits(values);
}

// What the mirrors hand the routines: slopes of any size for the arc
// tangent, twice an angle below pi/4 for the tangent; and every float from
// a dense sweep of the range in between.
TEST_P(LaneMathAgainstLibrary, SweepOfTheWorkingRange) {
    std::vector<float> values;
    for (std::uint32_t bits = 0x30000000; bits < 0x4d000000; bits += 97)
        values.push_back(FromBits(bits));
    for (std::size_t i = 0, n = values.size(); i < n; ++i)
        values.push_back(-values[i]);
    ExpectLibraryBits(values);
}

// Any bit pattern at all, in runs of every length so that the lanes' tail
// is taken too.
TEST_P(LaneMathAgainstLibrary, RandomBitPatternsAndRunLengths) {
    std::mt19937 random(77);
    std::vector<float> values;
    for (int i = 0; i < 200000; ++i)
        values.push_back(FromBits(std::uint32_t(random())));
    ExpectLibraryBits(values);
    for (int length = 0; length <= 19; ++length)
        ExpectLibraryBits(std::vector<float>(values.begin(), values.begin() + length));
}

INSTANTIATE_TEST_SUITE_P(Builds, LaneMathAgainstLibrary, testing::Values(Isa::Sse2, Isa::Avx2),
                         [](const testing::TestParamInfo<Isa>& info) {
                             return info.param == Isa::Sse2 ? std::string("Sse2") : std::string("Avx2");
                         });

// On this system's library the lanes pass their own check and are used.
TEST(LaneMath, LanesAreChosenWhereTheyAgreeWithTheLibrary) {
    EXPECT_TRUE(LaneMath::AgreesWithLibrary(Isa::Sse2));
    EXPECT_NE(LaneMath::Chosen(), Isa::Scalar);
    const float in[3] = {0.5f, -2.0f, 1.25f};
    float out[3];
    LaneMath::Atan(in, out, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Same(out[i], std::atan(in[i])));
    LaneMath::Tan(in, out, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Same(out[i], std::tan(in[i])));
}

} // namespace
