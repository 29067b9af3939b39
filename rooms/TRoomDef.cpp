#include "rooms/TRoomDef.h"

#include <iterator>

namespace {

// Room n is row n; each row has its line in the catalogue.
// clang-format off
constexpr TRoomDef kRows[] = {
    //  x min  x max  y top y bot  z far  z near  tx  ty  tz  start x  y    z      head cls  struct bubble
    {{ -15,    15,    2,    -2,    15,    -15,    10, 2,  10, 0,   1.5, 4,     0,   1,  3,  2 }},   // Big Room
    {{ -8,     8,     8,    -8,    8,     -8,     12, 3,  12, 0,   6.5, 3,     0,   1,  11, 2 }},   // Sphere
    {{ -2,     2,     2,    -2,    25,    -25,    2,  2,  24, 0,   1,   23,    0,   2,  1,  1 }},   // Corridor
    {{ -15,    15,    1,    -1,    15,    -15,    9,  1,  9,  -14, 0,   14,    15,  1,  3,  1 }},   // Squat Room
    {{ -0.8f,  0.8f,  15,   -15,   15,    -15,    1,  12, 12, 0,   0,   13,    0,   3,  2,  0.8f }},// Narrow Room
    {{ -11,    11,    2,    -2,    11,    -11,    16, 4,  16, 0,   0,   -10.5f,105, 1,  22, 1 }},   // Torus
    {{ -5,     5,     1,    -1,    5,     -5,     3,  1,  3,  0,   0,   3,     0,   1,  3,  0.6f }},// Small Room
    {{ -1,     1,     1,    -1,    25,    -25,    1,  1,  24, 0,   0,   23,    0,   2,  1,  0.6f }},// Tunnel
    {{ -11,    11,    22,   -22,   11,    -11,    8,  16, 8,  0,   0,   9,     30,  4,  4,  4 }},   // Skyscraper
    {{ -1,     1,     1,    -1,    25,    -25,    4,  4,  20, 0,   0,   23,    0,   1,  33, 0.6f }},// Pipe
    {{ -15,    15,    8,    -8,    15,    -15,    1,  1,  1,  0,   6,   0,     45,  4,  44, 2 }},   // Pyramid
    {{ -11,    11,    4.5f, -3.5f, 11,    -11,    1,  1,  1,  0,   2.5f,9,     0,   1,  55, 1.5f }},// Carousel
};
// clang-format on

} // namespace

// The table makes the count: a row added here without the count (or the
// count without a row) does not build.
static_assert(std::size(kRows) == kRoomCount, "one row per built-in room");

const std::array<TRoomDef, kRoomCount> BuiltInRooms = std::to_array(kRows);
