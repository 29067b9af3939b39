// The random source: a state set aside and restored gives the same
// sequence again, whatever was drawn meanwhile.
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::uint32_t> Draws(int count) {
    std::vector<std::uint32_t> values;
    for (int i = 0; i < count; ++i)
        values.push_back(Random(1000));
    values.push_back(std::uint32_t(RandomSource::CRand()));
    return values;
}

TEST(RandomSource, ARestoredStateGivesTheSameSequenceAgain) {
    SeedRandom(99);
    const RandomSource::State kept = RandomSource::Save();
    const std::vector<std::uint32_t> first = Draws(20);
    // A side sequence of its own meanwhile.
    RandomSource::Restore({{1, 2, 3, 4}, 5});
    const std::vector<std::uint32_t> side = Draws(20);
    RandomSource::Restore(kept);
    EXPECT_EQ(Draws(20), first);
    EXPECT_NE(side, first);
}

TEST(RandomSource, AnAllZeroStateStillDraws) {
    RandomSource::Restore({{0, 0, 0, 0}, 0});
    const std::vector<std::uint32_t> values = Draws(10);
    EXPECT_NE(values, std::vector<std::uint32_t>(values.size(), values.front()));
}

} // namespace
