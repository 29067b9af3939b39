// The baseline build of the build kernel, and the scalar form of the
// functions it places with.
#include "engine/StageBuildLanes.h"

#include "engine/StageBuildKernel.inc"

// SurfaceBuildRows comes from the kernel text included above, which the AVX2 file compiles a
// second time with its own instruction set. A build without AVX2 forwards its calls here.
void StageBuildLanes::SurfaceRowsSse2(const Context& context, int first, int end) {
    SurfaceBuildRows(context, first, end);
}

void StageBuildLanes::MapRowsSse2(const Context& context, int first, int end) {
    MapBuildRows(context, first, end);
}

// The surface and map fields keep their defaults here, so a stage must set its own part before it
// builds any rows.
StageBuildLanes::Context StageBuildLanes::ContextOf(const ReplayLanes::Context& sample, MappingTables* tables,
                                                    const TPixelSamples::Settings& samples, int limit) {
    Context c;
    c.sample = sample;
    if (tables) {
        c.coords = tables->Coords();
        c.subA = tables->SubA();
        c.subB = tables->SubB();
    }
    c.limit = limit;
    c.threshold = samples.threshold;
    // The offsets are taken as pointers and not copied, so the arrays behind samples must outlive
    // the context.
    c.offX = samples.offX;
    c.offY = samples.offY;
    return c;
}

void StageBuildLanes::FunctionSse2(Function function, const float* in, float* out, int count) {
    ApplyFunction(function, in, out, count);
}

void StageBuildLanes::FunctionScalar(Function function, const float* in, float* out, int count) {
    for (int i = 0; i < count; ++i) {
        // The input is read before the result is stored, so in and out may be the same array here.
        // A count of zero writes nothing.
        const float x = in[i];
        switch (function) {
        case Function::Sin:
            out[i] = ScalarMath::Sin(x);
            break;
        case Function::Cos:
            out[i] = ScalarMath::Cos(x);
            break;
        case Function::Tan:
            out[i] = ScalarMath::Tan(x);
            break;
        case Function::Atan:
            out[i] = ScalarMath::Atan(x);
            break;
        case Function::Asin:
            out[i] = ScalarMath::Asin(x);
            break;
        case Function::Exp:
            out[i] = ScalarMath::Exp(x);
            break;
        case Function::Sinh:
            out[i] = ScalarMath::Sinh(x);
            break;
        case Function::Cosh:
            out[i] = ScalarMath::Cosh(x);
            break;
        }
    }
}
