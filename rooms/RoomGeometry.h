#pragma once
// The meshes of the rooms and bubbles, as plain data: the Direct3D form (24-
// byte vertices drawn as strips or as four-vertex fans) and the OpenGL form
// (separate position, texture-coordinate and grey arrays with 32-bit
// triangle indices). Both back ends draw what these builders make, so the
// counts and coordinates can be checked without a device.
#include "platform/Dx9Layer.h"

#include <cstdint>
#include <vector>

// One vertex of the Direct3D vertex format position | diffuse | one texture
// pair: x, y, z, the diffuse colour as 0xAARRGGBB, u, v. The Direct3D layer
// draws from the same struct.
using TRoomVertex = Dx9::RoomVertex;

// What a room build reads of the renderer's room: bounds, repeats, class,
// structure, the face tables and the shading switch.
struct TRoomShape {
    float xMin = 0, xMax = 0, yTop = 0, yBottom = 0, zFar = 0, zNear = 0;
    float density = 1.0f;
    float tileX = 1, tileY = 1, tileZ = 1;
    int layoutClass = 1;
    int structure = 1;
    bool shading = false;
    // Faces in the order floor, near wall, left wall, right wall, far wall,
    // ceiling; four corners each.
    float faces[6][4][3] = {};
    // Grey darkening per face, 0 for none.
    std::uint8_t shades[6] = {};
    int rings = 24;
    int segments = 48;
};

// A draw of the Direct3D room: a triangle strip from a first vertex, or (not
// strip) one two-triangle fan per four vertices.
struct TDxStrip {
    int firstVertex;
    int primitiveCount;
};

struct TGlMesh {
    std::vector<float> positions; // 3 per vertex
    std::vector<float> texCoords; // 2 per vertex
    std::vector<float> colors;    // 3 per vertex (grey)
    std::vector<std::uint32_t> indices;
    int VertexCount() const { return int(positions.size() / 3); }
    void Clear();
};

class RoomGeometry {
  public:
    enum Face : int { kFloor = 0, kNear, kLeft, kRight, kFar, kCeiling };

    // The face corner table and the shades of the shape's class.
    static void FillFaceCorners(TRoomShape& shape);
    static void FillWallShades(TRoomShape& shape);

    // --- Direct3D form ---
    static int DxVertexCount(const TRoomShape& shape);
    static int DxPrimitiveCount(const TRoomShape& shape);
    static bool DxUsesStrips(const TRoomShape& shape);
    // Fills exactly DxVertexCount vertices.
    static void BuildDxRoom(const TRoomShape& shape, TRoomVertex* out);
    // The draws of the room: its strips, or one fan per quad.
    static std::vector<TDxStrip> DxDraws(const TRoomShape& shape);
    // A bubble: a sphere of the radius, 2 x rings x (segments + 1) vertices.
    static int BubbleVertexCount(const TRoomShape& shape) { return 2 * shape.rings * (shape.segments + 1); }
    static void BuildDxBubble(const TRoomShape& shape, float radius, TRoomVertex* out);

    // --- OpenGL form ---
    // False when an array cannot be had.
    static bool BuildGlRoom(const TRoomShape& shape, TGlMesh& mesh);
    // All bubbles in one set of arrays (each its own vertex range) and one
    // shared index list.
    static bool BuildGlBubbles(const TRoomShape& shape, const std::vector<float>& radii, TGlMesh& mesh);

    // The diffuse colour of a grey shade: its complement, opaque.
    static std::uint32_t ShadeColor(int shade);
};
