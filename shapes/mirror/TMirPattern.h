#pragma once
// One row of the constant mirror pattern tables: a polygon of a pattern
// code, its first two vertices spanning the mirror line. The rows of one
// code are consecutive and their order is the polygons' order, which decides
// which polygon a point belongs to (the first that contains it).
//
// Vertex coordinates are ten-thousandths of the cell: x of the box width, y
// of the box height (of the triangle height for the equilateral cell), (0, 0)
// the box's top-left corner, y downward. The style packs three decimal
// digits: hundreds the right-triangle orientation, tens the clip flag, ones
// the distortion style.
#include <cstdint>
#include <span>

struct TMirPattern {
    std::uint16_t code;
    // 3 or 4; the fourth vertex is (0, 0) and unread for 3.
    std::uint16_t vertexCount;
    // Centre point and rotation pivot code of the cell.
    std::uint16_t pivot;
    std::uint16_t style;
    // x1, y1, x2, y2, x3, y3, x4, y4.
    std::uint16_t xy[8];

    static constexpr int kMaxVertices = 4;
    static constexpr float kUnit = 10000.0f;

    std::uint16_t X(int k) const { return xy[2 * k]; }
    std::uint16_t Y(int k) const { return xy[2 * k + 1]; }
};
static_assert(sizeof(TMirPattern) == 24, "a row is twelve 16-bit values");

// The four tables, one per mirror cell, in polygon order.
extern const std::span<const TMirPattern> MirRctPatterns;
extern const std::span<const TMirPattern> MirDimPatterns;
extern const std::span<const TMirPattern> MirTriPatterns;
extern const std::span<const TMirPattern> MirEqTriPatterns;
