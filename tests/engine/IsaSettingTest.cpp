// The instruction-set variable: which set each text leaves a processor, and
// that the process follows the variable it started with. CTest also runs
// this program's cases, and the frame and table digests, under each forced
// set, so a set that draws other bytes than the rest shows by its name.
#include "engine/IsaChoice.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Isa = IsaChoice::Isa;

struct SettingCase {
    const char* text;
    Isa processorBest;
    Isa expected;
    bool ignored;
};

class IsaSettingText : public ::testing::TestWithParam<SettingCase> {};

TEST_P(IsaSettingText, NamesACapOrLeavesTheProcessorsBest) {
    const SettingCase& c = GetParam();
    const IsaChoice::IsaSetting s = IsaChoice::ParseIsaSetting(c.text, c.processorBest);
    EXPECT_EQ(int(s.isa), int(c.expected));
    EXPECT_EQ(s.ignored, c.ignored);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, IsaSettingText,
    ::testing::Values(
        // Unset or empty: the widest the processor has, silently.
        SettingCase{nullptr, Isa::Avx512, Isa::Avx512, false}, SettingCase{"", Isa::Avx2, Isa::Avx2, false},
        // Each name in any case caps the sets.
        SettingCase{"scalar", Isa::Avx512, Isa::Scalar, false},
        SettingCase{"SSE2", Isa::Avx512, Isa::Sse2, false},
        SettingCase{"Avx2", Isa::Avx512, Isa::Avx2, false},
        SettingCase{"avx512", Isa::Avx512, Isa::Avx512, false},
        SettingCase{"ScAlAr", Isa::Sse2, Isa::Scalar, false},
        // A set the processor lacks falls to the widest it has, never
        // to an instruction it cannot run.
        SettingCase{"avx512", Isa::Avx2, Isa::Avx2, false},
        SettingCase{"AVX512", Isa::Sse2, Isa::Sse2, false}, SettingCase{"avx2", Isa::Sse2, Isa::Sse2, false},
        // Anything else is ignored: the processor's widest.
        SettingCase{"avx", Isa::Avx512, Isa::Avx512, true}, SettingCase{"sse", Isa::Avx2, Isa::Avx2, true},
        SettingCase{"avx2 ", Isa::Avx512, Isa::Avx512, true},
        SettingCase{" scalar", Isa::Avx512, Isa::Avx512, true},
        SettingCase{"avx5120", Isa::Avx512, Isa::Avx512, true},
        SettingCase{"scala", Isa::Avx2, Isa::Avx2, true}, SettingCase{"0", Isa::Avx2, Isa::Avx2, true}));

TEST(IsaSetting, TheProcessorHasAtLeastTheBaseline) {
    EXPECT_GE(int(IsaChoice::ProcessorBest()), int(Isa::Sse2));
}

// Run under each forced set by CTest: every path's question gets the
// variable's answer, and nothing above the cap may run.
TEST(IsaSetting, EveryPathFollowsTheVariableOfTheProcess) {
    const Isa cap =
        IsaChoice::ParseIsaSetting(std::getenv(IsaChoice::kIsaVariable), IsaChoice::ProcessorBest()).isa;
    EXPECT_EQ(int(IsaChoice::BestIsa()), int(cap));
    for (Isa isa : {Isa::Scalar, Isa::Sse2, Isa::Avx2, Isa::Avx512})
        EXPECT_EQ(IsaChoice::Supported(isa), int(isa) <= int(cap)) << int(isa);
}

} // namespace
