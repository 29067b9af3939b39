#pragma once
// The built-in rooms, one row each: per room its bounds, tile repeats, where the
// observer starts, its wall layout class, its structure and the size of its
// bubbles. Coordinates are in the Direct3D frame (x right, y up, z away).
#include "engine/TEffCatalogue.h"

#include <array>
#include <cstdint>

struct TRoomDef {
    enum Column : int {
        kXMin = 0,
        kXMax = 1, // also the sphere's radius and the torus's ring radius
        kYTop = 2, // also the torus tube's and the pipe's radius
        kYBottom = 3,
        kZFar = 4, // also the carousel's radius
        kZNear = 5,
        kTileX = 6,
        kTileY = 7,
        kTileZ = 8,
        kStartX = 9,
        kStartY = 10,
        kStartZ = 11,
        kStartHeading = 12,
        kLayoutClass = 13,
        kStructure = 14,
        kBubbleFactor = 15,
    };
    std::array<float, 16> values;

    float operator[](int column) const { return values[std::size_t(column)]; }
    // Class and structure are stored as floats and read with a margin.
    int LayoutClass() const { return int(values[kLayoutClass] + 0.1f); }
    int Structure() const { return int(values[kStructure] + 0.1f); }
};

// Structure codes.
enum RoomStructure : int {
    kStructSphere = 11,
    kStructTorus = 22,
    kStructPipe = 33,
    kStructPyramid = 44,
    kStructCarousel = 55,
};

extern const std::array<TRoomDef, kRoomCount> BuiltInRooms;
