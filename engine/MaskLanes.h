#pragma once
// The blend of a mask over the output with eight pixels at a time, built
// twice: for the SSE2 baseline and for AVX2 (chosen at run time). On/off
// mode copies the background where the mask value is below the threshold;
// blend mode mixes each channel as out x J + background x (1 - J) with
// J = m / 255, in the scalar loop's float operations and order, so both
// give the same bytes. The context holds plain pointers and numbers only.
#include <cstddef>
#include <cstdint>

struct MaskLanes {
    struct Context {
        // The mask: the output's size and row order, one byte a pixel.
        const std::uint8_t* values = nullptr;
        int width = 0, height = 0;
        // The output, bottom-up rows.
        std::uint8_t* output = nullptr;
        std::ptrdiff_t outputStride = 0;
        // A background picture (bottom-up rows, at least as large as the
        // work region) or, when null, one colour.
        const std::uint8_t* background = nullptr;
        std::ptrdiff_t backgroundStride = 0;
        int backgroundHeight = 0;
        std::uint8_t color[3] = {0, 0, 0};
        // Mask values after the contrast; J and 1 - J of each remapped value.
        const std::uint8_t* remap = nullptr;
        const float* keep = nullptr;
        const float* rest = nullptr;
        int threshold = 1;
        bool blend = false;
        // Columns x0 .. x1 - 1 of each row.
        int x0 = 0, x1 = 0;
    };

    // Blends image rows first .. end - 1 (counted from the top).
    static void RowsSse2(const Context& context, int first, int end);
    static void RowsAvx2(const Context& context, int first, int end);
};
