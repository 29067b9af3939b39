#pragma once
// One bubble of a room, and the stored form of a script's room item: 48
// bytes, read and written field by field.
#include "engine/RecordSizes.h"
#include "platform/LeBytes.h"

#include <cstdint>

struct TBubble {
    enum Offset : int {
        kVertexCount = 4, // int16
        kRadius = 8,
        kCentreX = 12,
        kCentreY = 16,
        kCentreZ = 20,
        kHeading = 24,  // radians: the direction of horizontal drift
        kVertical = 28, // +1 or -1
        kSpin = 32,     // radians (Direct3D back end) or degrees (OpenGL)
    };
    static constexpr int kSize = kRecordSizes[kRsRoomItem];

    std::int16_t vertexCount = 0;
    float radius = 0, x = 0, y = 0, z = 0, heading = 0, vertical = 1, spin = 0;

    static TBubble Read(const std::uint8_t* bytes) {
        TBubble b;
        b.vertexCount = LeGet16(bytes, kVertexCount);
        b.radius = LeGetFloat(bytes, kRadius);
        b.x = LeGetFloat(bytes, kCentreX);
        b.y = LeGetFloat(bytes, kCentreY);
        b.z = LeGetFloat(bytes, kCentreZ);
        b.heading = LeGetFloat(bytes, kHeading);
        b.vertical = LeGetFloat(bytes, kVertical);
        b.spin = LeGetFloat(bytes, kSpin);
        return b;
    }
    // Writes the fields; the unused bytes stay as they are.
    void Write(std::uint8_t* bytes) const {
        LePut16(bytes, kVertexCount, vertexCount);
        LePutFloat(bytes, kRadius, radius);
        LePutFloat(bytes, kCentreX, x);
        LePutFloat(bytes, kCentreY, y);
        LePutFloat(bytes, kCentreZ, z);
        LePutFloat(bytes, kHeading, heading);
        LePutFloat(bytes, kVertical, vertical);
        LePutFloat(bytes, kSpin, spin);
    }
};
