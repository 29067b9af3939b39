#pragma once
// The renderer's row loop with several pixels at a time, built three times:
// for the SSE2 baseline, for AVX2 and for AVX-512 (chosen at run time). Each lane performs the
// scalar reference's float operations in the reference's order, so the two
// give the same bytes. The context holds plain pointers and numbers only:
// the AVX2 and AVX-512 builds call nothing defined elsewhere except through `fold`, so
// no code compiled for them can stand in for a function the baseline uses.
#include <cstddef>
#include <cstdint>

struct TableRendererLanes {
    struct Plane {
        std::uint8_t* bits = nullptr;
        std::ptrdiff_t stride = 0;
        bool flipCol = false, flipRow = false;
    };
    struct Context {
        // Source: memory row r at bits + r * stride, rows bottom-up.
        const std::uint8_t* srcBits = nullptr;
        std::ptrdiff_t srcStride = 0;
        int srcWidth = 0, srcHeight = 0;
        // The last offset from which four bytes can be read inside the source.
        std::ptrdiff_t lastWordOffset = 0;
        // Tables, width x height entries.
        const float* coords = nullptr;
        const std::int16_t* subA = nullptr;
        const std::int16_t* subB = nullptr;
        int width = 0, height = 0;
        int samples = 1;
        float originX = 0, originY = 0;
        bool reflect = false;
        float lowX = 0, highX = 0, lowY = 0, highY = 0;
        int rangeX = 0, rangeY = 0;
        int highInclusiveX = 0, highInclusiveY = 0;
        std::uint8_t background[3] = {0, 0, 0};
        const std::uint8_t* channelMap = nullptr;
        const float* reciprocals = nullptr;
        int planeCount = 1;
        Plane planes[4];
        // The reflection fold of one coordinate (the view's rule).
        float (*fold)(float v, float lo, float hi, int width) = nullptr;
    };

    // Renders table rows first .. end - 1.
    static void RowsSse2(const Context& context, int first, int end);
    static void RowsAvx2(const Context& context, int first, int end);
    static void RowsAvx512(const Context& context, int first, int end);
};
