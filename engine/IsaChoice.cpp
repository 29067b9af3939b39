#include "engine/IsaChoice.h"

#include <cstdio>
#include <cstdlib>

namespace {

// text equals name (lower case) but for the case of its letters; ASCII
// only, so the user's locale cannot change what a name matches.
bool SameIgnoringCase(const char* text, const char* name) {
    for (; *text && *name; ++text, ++name) {
        const char c = *text >= 'A' && *text <= 'Z' ? char(*text - 'A' + 'a') : *text;
        if (c != *name) return false;
    }
    return *text == *name;
}

} // namespace

bool IsaChoice::Supported(Isa isa) {
    return int(isa) <= int(BestIsa());
}

IsaChoice::Isa IsaChoice::ProcessorBest() {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vbmi"))
        return Isa::Avx512;
    if (__builtin_cpu_supports("avx2")) return Isa::Avx2;
#endif
    return Isa::Sse2;
}

IsaChoice::IsaSetting IsaChoice::ParseIsaSetting(const char* text, Isa processorBest) {
    if (!text || !*text) return {processorBest, false};
    static constexpr struct {
        const char* name;
        Isa isa;
    } kNames[] = {{"scalar", Isa::Scalar}, {"sse2", Isa::Sse2}, {"avx2", Isa::Avx2}, {"avx512", Isa::Avx512}};
    for (const auto& n : kNames)
        if (SameIgnoringCase(text, n.name))
            return {int(n.isa) < int(processorBest) ? n.isa : processorBest, false};
    return {processorBest, true};
}

IsaChoice::Isa IsaChoice::BestIsa() {
    // The variable is read once: every path of the process must agree on
    // one set for the whole run.
    static const Isa best = [] {
        const char* text = std::getenv(kIsaVariable);
        const IsaSetting setting = ParseIsaSetting(text, ProcessorBest());
        if (setting.ignored)
            std::fprintf(stderr, "%s=%s names no instruction set (scalar, sse2, avx2, avx512); ignored\n",
                         kIsaVariable, text);
        return setting.isa;
    }();
    return best;
}
