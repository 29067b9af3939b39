/*
 * Gives each thread two random sequences: xoshiro128** behind Next, Below, Unit and Split, and a
 * 15-bit linear congruential one behind CRand. Both live in one thread-local state, so no locks
 * are needed and every thread starts from the same fixed values. Seed and Restore set both; CSeed
 * sets only the second.
 */
#include "platform/Random.h"

namespace {
struct RandomState {
    // xoshiro128** state; never all zero.
    std::uint32_t s[4] = {0x9E3779B9u, 0x243F6A88u, 0xB7E15162u, 0x12345678u};
    std::uint32_t crt = 1;
};

RandomState& Generators() {
    thread_local RandomState state;
    return state;
}

std::uint32_t Rotl(std::uint32_t x, int k) {
    // k must be 1 to 31: at 0 the right shift by 32 would be undefined.
    return (x << k) | (x >> (32 - k));
}

std::uint32_t SplitMix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return std::uint32_t((z ^ (z >> 31)) >> 16);
}

RandomSource::State SeededState(std::uint32_t seed) {
    RandomSource::State state{};
    std::uint64_t x = seed;
    for (auto& word : state.words)
        word = SplitMix(x);
    state.crt = seed;
    return state;
}
} // namespace

RandomSource::State RandomSource::Save() {
    const RandomState& st = Generators();
    return {{st.s[0], st.s[1], st.s[2], st.s[3]}, st.crt};
}

void RandomSource::Restore(const RandomSource::State& saved) {
    RandomState& st = Generators();
    for (int i = 0; i < 4; ++i)
        st.s[i] = saved.words[i];
    // From all zeros the xoshiro step never leaves zero, so Next would return 0 for ever.
    if ((st.s[0] | st.s[1] | st.s[2] | st.s[3]) == 0) st.s[0] = 1;
    st.crt = saved.crt;
}

void RandomSource::Seed(std::uint32_t seed) {
    Restore(SeededState(seed));
}

RandomSource::State RandomSource::Split() {
    // Uses up one draw of this thread's sequence; the new state is returned, not installed.
    return SeededState(Next());
}

std::uint32_t RandomSource::Next() {
    std::uint32_t* s = Generators().s;
    const std::uint32_t result = Rotl(s[1] * 5, 7) * 9;
    const std::uint32_t t = s[1] << 9;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = Rotl(s[3], 11);
    return result;
}

std::uint32_t RandomSource::Below(std::uint32_t n) {
    if (n == 0) return 0;
    // Lemire's multiply-shift: no modulo bias worth speaking of.
    return std::uint32_t((std::uint64_t(Next()) * n) >> 32);
}

double RandomSource::Unit() {
    // The top 24 bits over 2^24, so the result stays below 1.0.
    return (Next() >> 8) * (1.0 / 16777216.0);
}

int RandomSource::CRand() {
    std::uint32_t& seed = Generators().crt;
    seed = seed * 214013u + 2531011u;
    // From seed 1 the step gives 2745024, and this returns 41.
    return int((seed >> 16) & 0x7FFF);
}

void RandomSource::CSeed(std::uint32_t seed) {
    Generators().crt = seed;
}
