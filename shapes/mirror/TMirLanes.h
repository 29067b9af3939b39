#pragma once
// The mirror mapping of many sample starts at once: each lane runs the chain
// of TMirMapping::Map (the first polygon containing the start, the
// reflections across the mirror lines, distorted as the polygons say, while
// the point lands in another polygon, the fall-back when it leaves the cell
// through a clipped polygon, stops being a number or is still inside after
// kMaxReflections reflections) with the same float and double operations in
// the same order, so a lane's point is Map's bit for bit. Built for SSE2
// (four lanes), AVX2 (eight) and AVX-512 (sixteen), chosen at run time.
#include "shapes/mirror/TMirPolyLines.h"

#include <cstdint>

struct TMirLanes {
    struct Context {
        const TMirPolyLines* lines = nullptr;
        int count = 0;
        float cellWidth = 0.0f;
        float cellHeight = 0.0f;
        int maxReflections = 0;
        // Some polygon is distorted (the chains then take the longer way).
        bool distorted = false;
    };
    // For i < n: the chain from (xs[i], ys[i]) gives (outX[i], outY[i]), or
    // fallBack[i] = 1 (the point then unset).
    static void MapSse2(const Context& context, const float* xs, const float* ys, int n, float* outX,
                        float* outY, std::uint8_t* fallBack);
    static void MapAvx2(const Context& context, const float* xs, const float* ys, int n, float* outX,
                        float* outY, std::uint8_t* fallBack);
    static void MapAvx512(const Context& context, const float* xs, const float* ys, int n, float* outX,
                          float* outY, std::uint8_t* fallBack);
};
