#pragma once
// The arc tangent and the tangent of many single-precision values at once,
// for the shape Builds that take one or both for every sample. Each lane does
// the steps of the C library's own single-precision routines (those of the
// GNU C library on x86-64: polynomials and reductions in the same float and
// double operations, in the same order), so a lane gives std::atan's and
// std::tan's result bit for bit, and a table built through the lanes is the
// table the plain loop builds.
//
// Before the lanes are first used they are checked against the library on
// values from every branch of the routines; should the library in use be
// another (a different version computes other last bits), the lanes are not
// used and every value goes through the library. Values the routines hand to
// another path (the tangent of |x| >= 120, where a long reduction takes
// over) go through the library one by one.
#include <cstdint>

class LaneMath {
  public:
    enum class Isa { Scalar, Sse2, Avx2 };

    // out[i] = std::atan(in[i]) (std::tan) for i < n; in and out may be the
    // same array.
    static void Atan(const float* in, float* out, int n);
    static void Tan(const float* in, float* out, int n);

    // The same with a given instruction set (Scalar: the library itself);
    // false when the processor lacks it.
    static bool AtanWith(Isa isa, const float* in, float* out, int n);
    static bool TanWith(Isa isa, const float* in, float* out, int n);

    // The set the lanes run on: the widest the processor has, or Scalar when
    // the check against the library failed.
    static Isa Chosen();
    // Whether the lanes of isa give the library's results on the check's
    // values.
    static bool AgreesWithLibrary(Isa isa);

    // The builds of the kernels (LaneMathKernel.inc), one per instruction set.
    static void AtanSse2(const float* in, float* out, int n);
    static void TanSse2(const float* in, float* out, int n);
    static void AtanAvx2(const float* in, float* out, int n);
    static void TanAvx2(const float* in, float* out, int n);
};
