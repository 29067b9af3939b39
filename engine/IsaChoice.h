#pragma once
// The instruction set every lane path runs with: the table renderer, the
// surface, map and mask stages, the shapes' table fills and the lane
// mathematics all ask here, so one variable steers them all at once.
class IsaChoice {
  public:
    // Instruction sets the loops are built for: the scalar reference, the
    // lane kernels on the SSE2 baseline, and the same on AVX2 and on
    // AVX-512. Narrowest first; a processor that has one has those before it.
    enum class Isa { Scalar, Sse2, Avx2, Avx512 };

    // The environment variable that caps the instruction set of every path,
    // so a frame that comes out wrong on one processor can be traced to one
    // set: "scalar", "sse2", "avx2" or "avx512", in any case. Missing or
    // empty: the widest the processor has. Any other value is said once on
    // standard error and ignored. Read once, on the first question below.
    static constexpr const char* kIsaVariable = "QSS_ISA";
    // Whether isa may run: the processor has it and the variable does not
    // cap the sets below it. Every path that picks a set asks this, so all
    // of them follow the variable.
    static bool Supported(Isa isa);
    // The widest set that may run: the processor's widest, capped by the
    // variable (Scalar only when the variable says so).
    static Isa BestIsa();
    // The widest the processor has of AVX-512, AVX2 and SSE2.
    static Isa ProcessorBest();
    struct IsaSetting {
        Isa isa;
        bool ignored; // the text names no set
    };
    // The set a variable's text leaves a processor whose widest is
    // processorBest: the named set, or processorBest where the text names
    // a wider one or none at all.
    static IsaSetting ParseIsaSetting(const char* text, Isa processorBest);
    // Whether code built for AVX2 may run under isa: processors with the
    // AVX-512 set used here have AVX2 too.
    static bool IncludesAvx2(Isa isa) { return isa == Isa::Avx2 || isa == Isa::Avx512; }
};
