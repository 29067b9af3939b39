// The meshes of the built-in rooms: counts of both forms, the draws of the
// Direct3D form, indices inside their meshes, and white walls without
// shading.
#include "rooms/RoomGeometry.h"
#include "rooms/TRoomDef.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

TRoomShape ShapeOf(int room, bool shading = false, float density = 1.0f) {
    const TRoomDef& row = BuiltInRooms[std::size_t(room)];
    TRoomShape s;
    s.xMin = row[TRoomDef::kXMin];
    s.xMax = row[TRoomDef::kXMax];
    s.yTop = row[TRoomDef::kYTop];
    s.yBottom = row[TRoomDef::kYBottom];
    s.zFar = row[TRoomDef::kZFar];
    s.zNear = row[TRoomDef::kZNear];
    s.density = density;
    s.tileX = row[TRoomDef::kTileX] * density;
    s.tileY = row[TRoomDef::kTileY] * density;
    s.tileZ = row[TRoomDef::kTileZ] * density;
    s.layoutClass = row.LayoutClass();
    s.structure = row.Structure();
    s.shading = shading;
    RoomGeometry::FillFaceCorners(s);
    if (shading) RoomGeometry::FillWallShades(s);
    return s;
}

struct CountCase {
    int room;
    int dxVertices;
    int dxPrimitives;
    bool strips;
    int glVertices;
    int glIndices;
};

// Box rooms: ((nz + 1 + nx + 1) ny + (nx + 1) nz) x 4 vertices and
// ((ny + nx) nz + ny nx) x 12 indices of one-unit cells.
constexpr int BoxVertices(int nx, int ny, int nz) {
    return ((nz + 1 + nx + 1) * ny + (nx + 1) * nz) * 4;
}
constexpr int BoxIndices(int nx, int ny, int nz) {
    return ((ny + nx) * nz + ny * nx) * 12;
}

class RoomCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(RoomCounts, BothFormsHaveTheirCounts) {
    const CountCase c = GetParam();
    const TRoomShape s = ShapeOf(c.room);
    EXPECT_EQ(RoomGeometry::DxVertexCount(s), c.dxVertices);
    EXPECT_EQ(RoomGeometry::DxPrimitiveCount(s), c.dxPrimitives);
    EXPECT_EQ(RoomGeometry::DxUsesStrips(s), c.strips);
    TGlMesh mesh;
    ASSERT_TRUE(RoomGeometry::BuildGlRoom(s, mesh));
    EXPECT_EQ(mesh.VertexCount(), c.glVertices);
    EXPECT_EQ(int(mesh.indices.size()), c.glIndices);
    EXPECT_EQ(mesh.texCoords.size(), std::size_t(2 * mesh.VertexCount()));
    EXPECT_EQ(mesh.colors.size(), std::size_t(3 * mesh.VertexCount()));
    ASSERT_FALSE(mesh.indices.empty());
    EXPECT_LT(*std::max_element(mesh.indices.begin(), mesh.indices.end()), std::uint32_t(mesh.VertexCount()));
    // Every draw of the Direct3D form stays inside its vertex buffer.
    for (const TDxStrip& d : RoomGeometry::DxDraws(s)) {
        EXPECT_GE(d.firstVertex, 0);
        EXPECT_LE(d.firstVertex + d.primitiveCount + 2, c.dxVertices);
    }
}

INSTANTIATE_TEST_SUITE_P(
    BuiltIn, RoomCounts,
    ::testing::Values(CountCase{0, 24, 6, false, BoxVertices(30, 4, 30), BoxIndices(30, 4, 30)},
                      CountCase{1, 2352, 2350, true, 2352, 24 * 48 * 6},
                      CountCase{2, 24, 6, false, BoxVertices(4, 4, 50), BoxIndices(4, 4, 50)},
                      CountCase{3, 24, 6, false, BoxVertices(30, 2, 30), BoxIndices(30, 2, 30)},
                      CountCase{4, 24, 6, false, BoxVertices(2, 30, 30), BoxIndices(2, 30, 30)},
                      CountCase{5, 2352, 2350, true, 2352, 24 * 48 * 6},
                      CountCase{6, 24, 6, false, BoxVertices(10, 2, 10), BoxIndices(10, 2, 10)},
                      CountCase{7, 24, 6, false, BoxVertices(2, 2, 50), BoxIndices(2, 2, 50)},
                      CountCase{8, 24, 6, false, BoxVertices(22, 44, 22), BoxIndices(22, 44, 22)},
                      CountCase{9, 3576, 2398, true, 49 * 36 * 2, 36 * 48 * 6},
                      CountCase{10, 472, 118, false, 1732, 4404},
                      CountCase{11, 2058, 98, true, 49 * 42, 48 * 126}));

// Both back ends take a room's mesh from its structure: the bounds of a box
// room with another structure give that structure's mesh in both forms, as
// its own room does.
TEST(RoomGeometry, BothFormsFollowTheStructure) {
    struct Case {
        int structure, room;
    };
    for (const Case c :
         {Case{kStructSphere, 1}, Case{kStructTorus, 5}, Case{kStructPipe, 9}, Case{kStructCarousel, 11}}) {
        TRoomShape shape = ShapeOf(0);
        shape.structure = c.structure;
        const TRoomShape own = ShapeOf(c.room);
        EXPECT_EQ(RoomGeometry::DxVertexCount(shape), RoomGeometry::DxVertexCount(own)) << c.structure;
        EXPECT_EQ(RoomGeometry::DxUsesStrips(shape), RoomGeometry::DxUsesStrips(own)) << c.structure;
        TGlMesh mesh, ownMesh;
        ASSERT_TRUE(RoomGeometry::BuildGlRoom(shape, mesh));
        ASSERT_TRUE(RoomGeometry::BuildGlRoom(own, ownMesh));
        EXPECT_EQ(mesh.VertexCount(), ownMesh.VertexCount()) << c.structure;
        EXPECT_EQ(mesh.indices, ownMesh.indices) << c.structure;
    }
    // And the sphere's bounds with a box's structure give a box in both.
    TRoomShape box = ShapeOf(1);
    box.structure = ShapeOf(0).structure;
    EXPECT_FALSE(RoomGeometry::DxUsesStrips(box));
    TGlMesh mesh;
    ASSERT_TRUE(RoomGeometry::BuildGlRoom(box, mesh));
    EXPECT_NE(mesh.VertexCount(), 2352);
}

TEST(RoomGeometry, BigRoomHasTheCountsOfItsUnitCells) {
    EXPECT_EQ(BoxVertices(30, 4, 30), 4712);
    EXPECT_EQ(BoxIndices(30, 4, 30), 13680);
}

TEST(RoomGeometry, CarouselIsDrawnAsCanopySideBandAndFloor) {
    const auto draws = RoomGeometry::DxDraws(ShapeOf(11));
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].firstVertex, 0);
    EXPECT_EQ(draws[0].primitiveCount, 1174);
    EXPECT_EQ(draws[1].firstVertex, 1176);
    EXPECT_EQ(draws[1].primitiveCount, 96);
    EXPECT_EQ(draws[2].firstVertex, 1274);
    EXPECT_EQ(draws[2].primitiveCount, 782);
}

TEST(RoomGeometry, BoxAndPyramidAreDrawnAsOneFanPerQuad) {
    for (int room : {0, 10}) {
        const TRoomShape s = ShapeOf(room);
        const auto draws = RoomGeometry::DxDraws(s);
        ASSERT_EQ(int(draws.size()), RoomGeometry::DxPrimitiveCount(s));
        for (std::size_t i = 0; i < draws.size(); ++i) {
            EXPECT_EQ(draws[i].firstVertex, int(4 * i));
            EXPECT_EQ(draws[i].primitiveCount, 2);
        }
    }
}

// The pipe's tube is drawn one segment at a time: no triangle of any strip
// reaches from one end of the pipe to the other (a single strip over all
// segments joined them with slivers cutting across the tube).
TEST(RoomGeometry, PipeStripsHoldNoTriangleSpanningThePipe) {
    const TRoomShape s = ShapeOf(9);
    std::vector<TRoomVertex> v(std::size_t(RoomGeometry::DxVertexCount(s)));
    RoomGeometry::BuildDxRoom(s, v.data());
    const auto draws = RoomGeometry::DxDraws(s);
    EXPECT_EQ(draws.size(), std::size_t(2 + s.segments));
    int triangles = 0;
    const float ringStep = (s.zFar - s.zNear) / s.rings;
    for (const TDxStrip& d : draws) {
        for (int t = 0; t < d.primitiveCount; ++t) {
            const TRoomVertex* p = &v[std::size_t(d.firstVertex + t)];
            float zMin = p[0].z, zMax = p[0].z;
            for (int k = 1; k < 3; ++k)
                zMin = std::min(zMin, p[k].z), zMax = std::max(zMax, p[k].z);
            EXPECT_LE(zMax - zMin, ringStep + 1e-3f) << "strip at " << d.firstVertex << " triangle " << t;
            ++triangles;
        }
    }
    EXPECT_EQ(triangles, 2 * (12 * s.segments + 10) + s.segments * 2 * s.rings);
}

TEST(RoomGeometry, WithoutShadingEveryVertexIsWhiteInBothForms) {
    for (int room = 0; room < kRoomCount; ++room) {
        const TRoomShape s = ShapeOf(room, false);
        std::vector<TRoomVertex> v(std::size_t(RoomGeometry::DxVertexCount(s)));
        RoomGeometry::BuildDxRoom(s, v.data());
        for (const TRoomVertex& vertex : v)
            ASSERT_EQ(vertex.color, 0xFFFFFFFFu) << "room " << room;
        TGlMesh mesh;
        ASSERT_TRUE(RoomGeometry::BuildGlRoom(s, mesh));
        for (float grey : mesh.colors)
            ASSERT_EQ(grey, 1.0f) << "room " << room;
    }
}

TEST(RoomGeometry, ShadedFacesTakeTheComplementOfTheirShade) {
    const TRoomShape s = ShapeOf(0, true);
    std::vector<TRoomVertex> v(24);
    RoomGeometry::BuildDxRoom(s, v.data());
    EXPECT_EQ(v[0].color, 0xFFAAAAAAu);  // floor, class 1: shade 0x55
    EXPECT_EQ(v[20].color, 0xFFFFFFFFu); // ceiling: no shade
    // Floor corner 0 is (x max, y bottom, z near).
    EXPECT_EQ(v[0].x, 15.0f);
    EXPECT_EQ(v[0].y, -2.0f);
    EXPECT_EQ(v[0].z, -15.0f);
}

TEST(RoomGeometry, BubblesShareOneIndexListAndHaveTheirOwnVertexRanges) {
    const TRoomShape s = ShapeOf(6);
    TGlMesh mesh;
    ASSERT_TRUE(RoomGeometry::BuildGlBubbles(s, {0.5f, 1.0f, 0.25f}, mesh));
    EXPECT_EQ(mesh.VertexCount(), 3 * RoomGeometry::BubbleVertexCount(s));
    EXPECT_EQ(mesh.indices.size(), std::size_t(24 * 48 * 6));
    EXPECT_EQ(RoomGeometry::BubbleVertexCount(s), 2352);
    // The second bubble's top pole lies at its radius.
    EXPECT_NEAR(mesh.positions[std::size_t(3 * 2352 + 1)], 1.0f, 1e-5f);
}

} // namespace
