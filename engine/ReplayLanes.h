#pragma once
// The replay loops of the surface and map stages with eight pixels at a
// time, built twice: for the SSE2 baseline and for AVX2 (chosen at run
// time). A replay reads each pixel's kept positions (the first as two floats,
// the others as offsets in hundredths of a pixel, (0, 0) meaning none),
// samples a picture bilinearly at each and writes the average. Each lane
// does the scalar loop's float operations in its order, so both give the
// same bytes.
//
// The picture is read as a LaneImage (32-bit words with one extra column
// and row), so the four pixels of a sample are plain offsets. Lanes that the
// kernel does not take (positions too large for its integer arithmetic) go
// through `sampleOne`, the stage's own scalar sampling, which keeps them
// exact. The context holds plain pointers and numbers only.
#include <cstddef>
#include <cstdint>

struct ReplayLanes {
    // How a kept position becomes a picture position.
    enum class Mode {
        // Surface: the warp (du, dv) added to the pixel's own tile position,
        // wrapped into the tile as a float.
        Surface,
        // Map in tile mode: scaled, truncated, shifted and wrapped into the
        // tile as an integer.
        MapTile,
        // Map from a picture rectangle: scaled, truncated and held inside
        // the rectangle, whose last column and row have no neighbour.
        MapPicture,
    };

    struct Context {
        Mode mode = Mode::Surface;
        // Kept positions: table entry (c, tableFlip - r) for pixel (c, r).
        const float* coords = nullptr;
        const std::int16_t* subA = nullptr;
        const std::int16_t* subB = nullptr;
        int tableWidth = 0;
        int tableFlip = 0;
        int samples = 1; // 1, 5 or 9
        // Averaging factors by count (entry n = 1/n); null: divided.
        const float* reciprocals = nullptr;
        // The picture: word (x, y) at words[y * stride + x], top-down.
        const std::uint32_t* words = nullptr;
        std::int32_t stride = 0;
        // Surface and tile: the tile size; surface: the tile position of
        // pixel (0, 0) (each below its period).
        int tileWidth = 0, tileHeight = 0;
        int baseU = 0, baseV = 0;
        // Map: the scale into the picture, and (tile) the shift wrapped into
        // the tile, or (picture) the rectangle.
        float scaleX = 1.0f, scaleY = 1.0f;
        int shiftX = 0, shiftY = 0;
        int inX = 0, inY = 0, lastX = 0, lastY = 0;
        // Pixels c in colBegin .. colEnd - 1 of row r go to target pixel
        // (outX + c, outY + r); the target's rows are stored bottom-up.
        int colBegin = 0, colEnd = 0;
        int outX = 0, outY = 0;
        std::uint8_t* target = nullptr;
        std::ptrdiff_t targetStride = 0;
        int targetHeight = 0;
        // The stage's scalar sampling of the kept position (a, b) of pixel
        // (c, r): blue, green, red into out.
        const void* owner = nullptr;
        void (*sampleOne)(const void* owner, int c, int r, float a, float b, int out[3]) = nullptr;
    };

    // Replays rows first .. end - 1.
    static void RowsSse2(const Context& context, int first, int end);
    static void RowsAvx2(const Context& context, int first, int end);
};
