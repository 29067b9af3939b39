#pragma once
// The program's one source of randomness. Everything random in the show goes
// through these calls, so a test can seed them and replay a decision.
//
// Each thread draws from a generator of its own: the window's thread from
// the one the engine seeds, a worker from one it is given with its work
// (Split on the thread that hands the work over, DrawingFrom where it
// runs), so
// no thread ever steps or swaps a state another thread uses, and what a
// worker draws never moves the sequence of the thread that handed it work.
// A thread that was given nothing starts from the same fixed state.
#include <cstdint>

class RandomSource {
  public:
    // Where both generators stand: a sequence can be set aside while
    // another runs (what a display that only fills waiting time draws must
    // not move the show's own choices) and taken up again.
    struct State {
        std::uint32_t words[4];
        std::uint32_t crt;
    };
    // The calling thread's generators only.
    static State Save();
    static void Restore(const State& state);
    // A fresh state for work handed to another thread, drawn from the
    // calling thread's generator: one step of its sequence, whatever the
    // work goes on to draw.
    static State Split();
    // Runs work on the calling thread drawing from `own`, then gives the
    // thread its own sequence back: work handed over with a split state
    // draws the same wherever it runs.
    template <typename Work> static void DrawingFrom(const State& own, Work&& work) {
        const State before = Save();
        Restore(own);
        work();
        Restore(before);
    }

    // Reseeds the calling thread's generators; the engine seeds its thread's
    // from the tick count at start.
    static void Seed(std::uint32_t seed);
    // A full 32-bit random number.
    static std::uint32_t Next();
    // 0 .. n-1; 0 when n is 0.
    static std::uint32_t Below(std::uint32_t n);
    // Uniform in [0, 1).
    static double Unit();
    // The C run time's rand(): 0 .. 32767, a linear congruential sequence
    // with srand semantics (seed 1 until CSeed is called).
    static int CRand();
    static void CSeed(std::uint32_t seed);
};

// The framework's spelling, used throughout the effect code.
inline std::uint32_t Random() {
    return RandomSource::Next();
}
inline std::uint32_t Random(std::uint32_t n) {
    return RandomSource::Below(n);
}
inline void SeedRandom(std::uint32_t seed) {
    RandomSource::Seed(seed);
}
