// The random source: a state set aside and restored gives the same
// sequence again, whatever was drawn meanwhile; each thread draws from a
// generator of its own, and work handed to another thread with a split
// state moves the handing thread's sequence by one step, whatever it draws.
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <thread>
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

// What work returns, run on a thread of its own.
template <typename Work> std::vector<std::uint32_t> OnAThread(Work work) {
    std::vector<std::uint32_t> values;
    std::thread thread([&] { values = work(); });
    thread.join();
    return values;
}

TEST(RandomSource, AnotherThreadsDrawsAndRestoresLeaveThisThreadsSequence) {
    SeedRandom(31);
    const RandomSource::State kept = RandomSource::Save();
    const std::vector<std::uint32_t> alone = Draws(20);
    RandomSource::Restore(kept);
    // A thread that seeds, draws, sets its state aside and restores another
    // (as the held display does on its ticks) while this one waits.
    OnAThread([] {
        SeedRandom(77);
        Draws(50);
        RandomSource::Restore({{9, 8, 7, 6}, 5});
        return Draws(20);
    });
    EXPECT_EQ(Draws(20), alone);
}

TEST(RandomSource, AThreadGivenNothingStartsFromTheSameStateWhateverThisOneDid) {
    const std::vector<std::uint32_t> first = OnAThread([] { return Draws(20); });
    SeedRandom(12345);
    Draws(7);
    EXPECT_EQ(OnAThread([] { return Draws(20); }), first);
}

TEST(RandomSource, WorkGivenASplitStateDoesNotMoveTheSequenceThatGaveIt) {
    std::vector<std::vector<std::uint32_t>> giverAfter, workDrew;
    for (const int workDraws : {0, 1, 500}) {
        SeedRandom(2024);
        const RandomSource::State own = RandomSource::Split();
        workDrew.push_back(OnAThread([&] {
            RandomSource::Restore(own);
            const std::vector<std::uint32_t> first = Draws(20);
            Draws(workDraws);
            return first;
        }));
        giverAfter.push_back(Draws(20));
    }
    for (std::size_t i = 1; i < giverAfter.size(); ++i) {
        EXPECT_EQ(giverAfter[i], giverAfter[0]) << "the work's draws moved the sequence that gave it";
        EXPECT_EQ(workDrew[i], workDrew[0]) << "the same seed gave the work another sequence";
    }
    EXPECT_NE(workDrew[0], giverAfter[0]);
}

} // namespace
