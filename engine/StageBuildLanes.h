#pragma once
// The table builds of the surface and map stages with eight pixels at a
// time, built twice: for the SSE2 baseline and for AVX2 (chosen at run
// time). A build places every sample of a pixel (the surface's warp, the
// map's function read back in polar form), keeps the first position as two
// floats and the others as offsets in hundredths of a pixel, samples the
// picture at each, and writes the average; the last four samples only where
// the first five differ in colour. The positions come from the functions of
// SurfaceWarps.inc and MapFunctions.inc, which the stages' scalar loops run
// too, and the sampling is the replay kernel's, so both give the same bytes.
//
// The context holds plain pointers and numbers only; the sampling part is
// the replay's context, whose `sampleOne` takes the lanes the kernel's
// integer arithmetic cannot (positions far outside the picture).
#include "engine/ReplayLanes.h"
#include "engine/SurfaceConstants.h"
#include "engine/TPixelSamples.h"

#include <cstdint>

struct StageBuildLanes {
    struct Context {
        // Sampling the placed positions and writing the pixels: pixel
        // (c, r) goes to target pixel (outX + c, outY + r) and keeps its
        // positions in table entry (c, tableFlip - r).
        ReplayLanes::Context sample;
        // The kept tables (null: not kept; subB null: samples 5 to 8 are
        // taken but not kept).
        float* coords = nullptr;
        std::int16_t* subA = nullptr;
        std::int16_t* subB = nullptr;
        // Samples a pixel at most (5 or 9), the colour difference that calls
        // for the last four, and the samples' offsets from the pixel.
        int limit = 5;
        int threshold = 30;
        const float* offX = nullptr;
        const float* offY = nullptr;

        // The surface.
        SurfaceConstants surface;

        // The map: the function, the scale t and real shift c of z, the
        // step of one pixel in z and the half extents, the output
        // rectangle's corner, the source rectangle and whether positions
        // are reflected into it (all but tile mode).
        int code = 0;
        float scale = 1.0f, shift = 0.0f;
        float step = 0.0f, halfW = 0.0f, halfH = 0.0f;
        int outX = 0, outY = 0;
        int inX = 0, inY = 0, inW = 1, inH = 1;
        bool reflect = false;
    };

    // The part of the context both stages fill alike: the sampling, the
    // kept tables (null: none) and the samples' settings.
    static Context ContextOf(const ReplayLanes::Context& sample, MappingTables* tables,
                             const TPixelSamples::Settings& samples, int limit);

    // Builds rows first .. end - 1.
    static void SurfaceRowsSse2(const Context& context, int first, int end);
    static void SurfaceRowsAvx2(const Context& context, int first, int end);
    static void MapRowsSse2(const Context& context, int first, int end);
    static void MapRowsAvx2(const Context& context, int first, int end);

    // The transcendental functions the builds place with, over arrays: one
    // value at a time as the scalar loops take them, and eight at a time
    // with each instruction set. Every form gives the same bits.
    enum class Function { Sin, Cos, Tan, Atan, Asin, Exp, Sinh, Cosh };
    static void FunctionScalar(Function function, const float* in, float* out, int count);
    static void FunctionSse2(Function function, const float* in, float* out, int count);
    static void FunctionAvx2(Function function, const float* in, float* out, int count);
};
