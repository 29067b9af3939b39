// The readers' one rule for what a file may cost: 64 MB (or steps) on a
// header's word, beyond that 1536 for every byte of the file, memory judged
// before work, and nothing refused for a file of unknown size.
#include "imagelib/ReadCost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using BrvImgUt::ReadCost;

namespace {

constexpr std::int64_t kMb = std::int64_t(1) << 20;
constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();

struct OutsizedCase {
    const char* name;
    std::int64_t fileBytes;
    std::int64_t cost;
    bool outsized;
};

class ReadCostRule : public ::testing::TestWithParam<OutsizedCase> {};

TEST_P(ReadCostRule, OutsizedBeyondTrustedAndWhatTheBytesJustify) {
    const OutsizedCase& c = GetParam();
    EXPECT_EQ(ReadCost(c.fileBytes).Outsized(c.cost), c.outsized);
}

INSTANTIATE_TEST_SUITE_P(
    Claims, ReadCostRule,
    ::testing::Values(OutsizedCase{"trustedFromAnEmptyFile", 0, 64 * kMb, false},
                      OutsizedCase{"aByteBeyondTrusted", 100, 64 * kMb + 1, true},
                      // 64 KB justify 96 MB: 1536 bytes a byte, and the last
                      // byte's share whole.
                      OutsizedCase{"allA64KbFileJustifies", 65536, 65536 * 1536 + 1535, false},
                      OutsizedCase{"aByteMoreThanA64KbFileJustifies", 65536, 65536 * 1536 + 1536, true},
                      OutsizedCase{"gigabytesFromALargeFile", std::int64_t(1) << 30, std::int64_t(1) << 40,
                                   false},
                      OutsizedCase{"anythingFromAHugeFile", kMost / 2, kMost, false},
                      OutsizedCase{"anythingWhenTheSizeIsUnknown", -1, kMost, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadCostJudge, MemoryIsJudgedBeforeWork) {
    const ReadCost cost(1000);
    const std::int64_t over = cost.Allowance() + 1;
    EXPECT_EQ(cost.Judge(over, over), ReadCost::Reason::kMemory);
    EXPECT_EQ(cost.Judge(over, 0), ReadCost::Reason::kMemory);
    EXPECT_EQ(cost.Judge(0, over), ReadCost::Reason::kWork);
    EXPECT_EQ(cost.Judge(cost.Allowance(), cost.Allowance()), ReadCost::Reason::kNone);
}

} // namespace
