/*
 * Builds the room's surface and the bubbles as vertices with grey shading and texture coordinates,
 * in one form for Direct3D and another for OpenGL. For Direct3D the caller provides a buffer of
 * DxVertexCount vertices, BuildDxRoom fills it by structure, and DxDraws cuts the same sequence
 * into strips or fans, so the three must change together. For OpenGL the builders append rows of
 * vertex pairs to a TGlMesh, and PushRowIndices turns the rows into triangles. The Direct3D box,
 * pyramid and carousel read the shape's shades, and the box its faces too, so these must be filled
 * first.
 */
#include "rooms/RoomGeometry.h"

#include "rooms/TRoomDef.h"

#include <cmath>
#include <new>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// Clamps before packing, so a shading sum outside 0 to 255 can't spill into a neighbouring
// channel. Level 200 gives 0xFFC8C8C8, with alpha opaque.
std::uint32_t Grey(int level) {
    const std::uint32_t g = std::uint32_t(level < 0 ? 0 : level > 255 ? 255 : level);
    return 0xFF000000u | (g << 16) | (g << 8) | g;
}

TRoomVertex V(double x, double y, double z, std::uint32_t color, double u, double v) {
    return TRoomVertex{float(x), float(y), float(z), color, float(u), float(v)};
}

// Texture coordinates of corner k of a box face (Direct3D form).
void BoxUv(const TRoomShape& s, int face, int k, float& u, float& v) {
    // k counts corners in the order FillFaceCorners lays them down, so the two must change
    // together. On the floor, corners 1 and 2 lie at xMin and get u = tileX, while corners 0 and 1
    // lie at zNear and get v = tileZ.
    const bool k12 = k == 1 || k == 2, k01 = k == 0 || k == 1, k23 = k == 2 || k == 3;
    const bool tall = s.layoutClass >= 3;
    switch (face) {
    case RoomGeometry::kFloor:
    case RoomGeometry::kCeiling:
        u = k12 ? s.tileX : 0;
        v = k01 ? s.tileZ : 0;
        break;
    case RoomGeometry::kNear:
        u = k12 ? (tall ? s.tileY : s.tileX) : 0;
        v = k01 ? (tall ? s.tileX : s.tileY) : 0;
        break;
    case RoomGeometry::kFar:
        if (tall) {
            u = k12 ? 0 : s.tileY;
            v = k23 ? s.tileX : 0;
        } else {
            u = k12 ? s.tileX : 0;
            v = k01 ? s.tileY : 0;
        }
        break;
    case RoomGeometry::kLeft:
        u = k01 ? 0 : s.tileY;
        v = k12 ? s.tileZ : 0;
        break;
    default: // right
        u = k01 ? s.tileY : 0;
        v = k12 ? s.tileZ : 0;
        break;
    }
}

// Writes four vertices a face, 24 in all, in the fan order DxDraws expects at offset 4 * face.
void BuildDxBox(const TRoomShape& s, TRoomVertex* out) {
    for (int face = 0; face < 6; ++face) {
        const std::uint32_t color = RoomGeometry::ShadeColor(s.shades[face]);
        for (int k = 0; k < 4; ++k) {
            float u = 0, v = 0;
            BoxUv(s, face, k, u, v);
            const float* c = s.faces[face][k];
            *out++ = V(c[0], c[1], c[2], color, u, v);
        }
    }
}

// The sphere rooms and bubbles share this: rings from the top pole, two
// vertices per segment. level scales the shading terms (60 rooms, 90 bubbles).
void BuildDxSphere(const TRoomShape& s, double radius, double repeatU, double repeatV, int level,
                   TRoomVertex*& out) {
    const int R = s.rings, S = s.segments;
    for (int i = 0; i < R; ++i) {
        const double a = i * kPi / R, a2 = (i + 1) * kPi / R;
        // The ring term is smallest a quarter of the way down from the top pole: with 16 rings and
        // level 60, ring 4 adds 0 and ring 15 adds 11/16 * 60, rounded to 41.
        const int ringTerm = int(std::lround(std::fabs((i - R * 0.25) / R) * level));
        // The last column stands where the first does but carries u = 0 instead of repeatU, so the
        // texture closes without running backwards. Ring i also ends at the point where ring i + 1
        // begins, so the joining triangles have practically no area and a single strip can cover
        // the sphere.
        for (int j = 0; j <= S; ++j) {
            const double b = j * 2 * kPi / S;
            double f = double(j) / S;
            // With an even S, f falls from 1 at the seam to 0.5 halfway round and climbs back to
            // 1. At level 60 and no ring term that is grey 195 at the seam and 225 opposite.
            if (j < S / 2) f = 1 - f;
            std::uint32_t color = 0xFFFFFFFFu;
            if (s.shading) color = Grey(255 - (ringTerm + int(std::lround(f * level))));
            const double u = (1 - double(j) / S) * repeatU;
            *out++ = V(std::sin(b) * std::sin(a) * radius, std::cos(a) * radius,
                       std::cos(b) * std::sin(a) * radius, color, u, double(i) / R * repeatV);
            *out++ = V(std::sin(b) * std::sin(a2) * radius, std::cos(a2) * radius,
                       std::cos(b) * std::sin(a2) * radius, color, u, double(i + 1) / R * repeatV);
        }
    }
}

// xMax is the distance from the room's centre to the middle of the tube, yTop the tube's radius.
// The modulo on the indices makes the closing row and column repeat the first positions exactly,
// so no crack opens.
void BuildDxTorus(const TRoomShape& s, TRoomVertex* out) {
    const int R = s.rings, S = s.segments;
    const double ring = s.xMax, tube = s.yTop;
    for (int i = 0; i < R; ++i) {
        const double c2 = ((i + 1) % R) * 2 * kPi / R, c = (i % R) * 2 * kPi / R;
        // Ring 0 is the outer side of the tube and darkest; ring R / 2 faces the centre. With 16
        // rings the terms are 60 at ring 0, 30 at ring 4 and 0 at ring 8. R must be at least 2,
        // since the integer R / 2 is a divisor.
        const int ringTerm = int(std::lround(std::fabs(double(i - R / 2) / (R / 2)) * 60));
        for (int j = 0; j <= S; ++j) {
            const double b = (j % S) * 2 * kPi / S;
            double f = double(j) / S;
            if (j < S / 2) f = 1 - f;
            std::uint32_t color = 0xFFFFFFFFu;
            if (s.shading) color = Grey(255 - (ringTerm + int(std::lround(f * 60))));
            const double u = (1 - double(j) / S) * s.tileX;
            const double d2 = std::cos(c2) * tube + ring, d = std::cos(c) * tube + ring;
            *out++ = V(std::cos(b) * d2, std::sin(c2) * tube, std::sin(b) * d2, color, u,
                       (1 - double(i + 1) / R) * s.tileY);
            *out++ = V(std::cos(b) * d, std::sin(c) * tube, std::sin(b) * d, color, u,
                       (1 - double(i) / R) * s.tileY);
        }
    }
}

// Six flat rings from the centre out to yTop make 12 * S + 12 vertices, the figure DxDraws relies
// on for the cap's strip and the tube's start. out is a reference so that the tube continues right
// behind the first cap.
void BuildDxPipeCap(const TRoomShape& s, double z, TRoomVertex*& out) {
    const int S = s.segments;
    const double r = s.yTop;
    for (int k = 0; k < 6; ++k) {
        for (int j = 0; j <= S; ++j) {
            const double b = j * 2 * kPi / S;
            const double v = (1 - double(j) / S) * s.tileY;
            *out++ =
                V(std::cos(b) * r * k / 6, std::sin(b) * r * k / 6, z, 0xFFFFFFFFu, k / 6.0 * s.tileY, v);
            *out++ = V(std::cos(b) * r * (k + 1) / 6, std::sin(b) * r * (k + 1) / 6, z, 0xFFFFFFFFu,
                       (k + 1) / 6.0 * s.tileY, v);
        }
    }
}

// One grey serves a whole lengthwise segment, darkest at angle 0 and white opposite. With 32
// segments, j = 0 gives 165, j = 8 gives 210 and j = 16 gives 255.
std::uint32_t PipeTubeColor(const TRoomShape& s, int j) {
    if (!s.shading) return 0xFFFFFFFFu;
    const int S = s.segments;
    return Grey(255 - int(std::lround(std::fabs(double(j - S / 2) / (S / 2)) * 90)));
}

void BuildDxPipe(const TRoomShape& s, TRoomVertex* out) {
    const int R = s.rings, S = s.segments;
    const double r = s.yTop;
    BuildDxPipeCap(s, s.zNear, out);
    // The outer loop goes round the tube and the inner one along it, so each segment is a run of 2
    // * (R + 1) vertices. DxDraws starts one strip per run; swapping the loops would break its
    // offsets.
    for (int j = 0; j < S; ++j) {
        const double b2 = ((j + 1) % S) * 2 * kPi / S, b = (j % S) * 2 * kPi / S;
        const std::uint32_t color = PipeTubeColor(s, j);
        for (int i = 0; i <= R; ++i) {
            const double z = s.zNear + i * (s.zFar - s.zNear) / R;
            const double u = (1 - double(i) / R) * s.tileZ;
            *out++ = V(std::cos(b2) * r, std::sin(b2) * r, z, color, u, (1 - double(j + 1) / S) * s.tileY);
            *out++ = V(std::cos(b) * r, std::sin(b) * r, z, color, u, (1 - double(j) / S) * s.tileY);
        }
    }
    BuildDxPipeCap(s, s.zFar, out);
}

// A quad of the pyramid: four corners in fan order with their uv.
struct Corner {
    double x, y, z, u, v;
};
// The corners must go round the quad, since they are drawn as a fan about the first. DxDraws steps
// through the pyramid four vertices at a time, so its pieces have to come in quads like this.
void Quad(TRoomVertex*& out, std::uint32_t color, const Corner (&c)[4]) {
    for (const Corner& k : c)
        *out++ = V(k.x, k.y, k.z, color, k.u, k.v);
}

// Tier t of the stepped pyramid (0 at the bottom): its sides, 2 in from the
// tier below on every side, stand from B to top.
struct PyramidTier {
    double L, Rt, N, F, B, top;
    // Odd tiers run their texture the other way.
    bool odd;
};

// Tier 3, for example, is 6 in from the room's edges and stands from yBottom + 6 to yBottom + 8.
// Tier 7 is 14 in, so the room must be wider and deeper than 28 or its walls would cross over.
PyramidTier TierOf(const TRoomShape& s, int t) {
    const double x0 = s.xMin, x1 = s.xMax, yB = s.yBottom, zN = s.zNear, zF = s.zFar;
    const double B = yB + 2 * t;
    return {x0 + 2 * t, x1 - 2 * t, zN + 2 * t, zF - 2 * t, B, B + 2, t % 2 != 0};
}

void DxPyramidWalls(const TRoomShape& s, const PyramidTier& tier, TRoomVertex*& out) {
    const double L = tier.L, Rt = tier.Rt, N = tier.N, F = tier.F, B = tier.B, top = tier.top;
    const double Ty = s.tileY;
    // The texture repeats tileZ times per two units: a side 30 long with tileZ 1 gets 15 repeats.
    // The length is taken along z but used for the near and far walls too, so their scale matches
    // when the footprint is square.
    const double len = s.tileZ * (F - N) / 2;
    const double v0 = tier.odd ? len : 0, v1 = tier.odd ? 0 : len;
    Quad(out, RoomGeometry::ShadeColor(s.shades[RoomGeometry::kLeft]),
         {{L, top, N, 0, v0}, {L, top, F, 0, v1}, {L, B, F, Ty, v1}, {L, B, N, Ty, v0}});
    Quad(out, RoomGeometry::ShadeColor(s.shades[RoomGeometry::kNear]),
         {{L, top, N, 0, v0}, {Rt, top, N, 0, v1}, {Rt, B, N, Ty, v1}, {L, B, N, Ty, v0}});
    Quad(out, RoomGeometry::ShadeColor(s.shades[RoomGeometry::kRight]),
         {{Rt, top, N, 0, v0}, {Rt, top, F, 0, v1}, {Rt, B, F, Ty, v1}, {Rt, B, N, Ty, v0}});
    Quad(out, RoomGeometry::ShadeColor(s.shades[RoomGeometry::kFar]),
         {{L, top, F, 0, v0}, {Rt, top, F, 0, v1}, {Rt, B, F, Ty, v1}, {L, B, F, Ty, v0}});
}

// The ledge on top of a tier: four strips between the next tier's corners,
// then the corner squares, each cut along its diagonal into two fans.
void DxPyramidLedge(const TRoomShape& s, const PyramidTier& tier, TRoomVertex*& out) {
    const double L = tier.L, Rt = tier.Rt, N = tier.N, F = tier.F, top = tier.top;
    const double Ty = s.tileY;
    const std::uint32_t floorC = RoomGeometry::ShadeColor(s.shades[RoomGeometry::kFloor]);
    const double L2 = L + 2, R2 = Rt - 2, N2 = N + 2, F2 = F - 2;
    // The strips leave out the corner squares, so repeats are counted over the shortened side: on
    // a tier 30 wide the strip is 26 long and gets 13 * tileX.
    const double sl = s.tileX * (R2 - L2) / 2, s0 = tier.odd ? sl : 0, s1 = tier.odd ? 0 : sl;
    Quad(out, floorC,
         {{L2, top, N, 0, s0}, {R2, top, N, 0, s1}, {R2, top, N2, Ty, s1}, {L2, top, N2, Ty, s0}});
    Quad(out, floorC,
         {{L2, top, F, 0, s0}, {R2, top, F, 0, s1}, {R2, top, F2, Ty, s1}, {L2, top, F2, Ty, s0}});
    Quad(out, floorC,
         {{L, top, N2, 0, s0}, {L, top, F2, 0, s1}, {L2, top, F2, Ty, s1}, {L2, top, N2, Ty, s0}});
    Quad(out, floorC,
         {{Rt, top, N2, 0, s0}, {Rt, top, F2, 0, s1}, {R2, top, F2, Ty, s1}, {R2, top, N2, Ty, s0}});
    const double near = tier.odd ? Ty : 0, far = tier.odd ? 0 : Ty, mid = Ty / 2;
    // The same c in cx and cz names one corner of the tier, as outer edge and inner edge: c = 0 is
    // left and near, c = 3 right and far.
    const double cx[4][2] = {{L, L2}, {Rt, R2}, {L, L2}, {Rt, R2}};
    const double cz[4][2] = {{N, N2}, {N, N2}, {F, F2}, {F, F2}};
    for (int c = 0; c < 4; ++c) {
        const double ox = cx[c][0], ix = cx[c][1], oz = cz[c][0], iz = cz[c][1];
        // Half along the outer x edge, then half along the outer z edge.
        Quad(out, floorC,
             {{ix, top, iz, Ty, near},
              {ix, top, oz, 0, near},
              {(ix + ox) / 2, top, oz, 0, mid},
              {ox, top, oz, 0, far}});
        // The second half mirrors the first across the diagonal. Both give the diagonal's ends the
        // same texture coordinates, so the pattern turns the corner without a break.
        Quad(out, floorC,
             {{ix, top, iz, Ty, near},
              {ox, top, iz, 0, near},
              {ox, top, (iz + oz) / 2, 0, mid},
              {ox, top, oz, 0, far}});
    }
}

// A flat square of the floor's texture at height y between x0..x1 and
// zN..zF.
void DxPyramidFloor(const TRoomShape& s, double x0, double x1, double zN, double zF, double y,
                    TRoomVertex*& out) {
    // A single quad covers the square, and the repeats come from the texture coordinates: a floor
    // 40 wide with tileX 1 spans u from 0 to 20.
    const double W = x1 - x0, D = zF - zN;
    Quad(out, RoomGeometry::ShadeColor(s.shades[RoomGeometry::kFloor]),
         {{x1, y, zN, 0, s.tileZ * D / 2},
          {x0, y, zN, s.tileX * W / 2, s.tileZ * D / 2},
          {x0, y, zF, s.tileX * W / 2, 0},
          {x1, y, zF, 0, 0}});
}

// Eight tiers on the floor, a ledge on each but the last, and the top.
void BuildDxPyramid(const TRoomShape& s, TRoomVertex* out) {
    const double x0 = s.xMin, x1 = s.xMax, yB = s.yBottom, zN = s.zNear, zF = s.zFar;
    DxPyramidFloor(s, x0, x1, zN, zF, yB, out);
    // The vertex and primitive counts of the pyramid are fixed figures, so another number of tiers
    // would need them changed as well.
    for (int t = 0; t < 8; ++t) {
        const PyramidTier tier = TierOf(s, t);
        DxPyramidWalls(s, tier, out);
        if (t < 7) DxPyramidLedge(s, tier, out);
    }
    DxPyramidFloor(s, x0 + 16, x1 - 16, zN + 16, zF - 16, yB + 16, out);
}

// Takes 0x66 off red, green and blue separately and stops at 0, so a dark channel can't wrap round
// to a bright one. White becomes 0xFF999999.
std::uint32_t Darken(std::uint32_t color) {
    std::uint32_t result = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const int channel = int((color >> shift) & 0xFF) - 0x66;
        result |= std::uint32_t(channel < 0 ? 0 : channel) << shift;
    }
    return result;
}

// The carousel's 21 rings of 49 vertex pairs: canopy, side band, floor.
// Calls put(x, y, z, u, v, ring, segment) for every vertex in order.
template <class Emit> void WalkCarousel(const TRoomShape& s, Emit put) {
    // The walk is fixed at 48 segments, while DxVertexCount and DxDraws work from s.segments, so
    // the shape must carry 48 there for counts and vertices to agree.
    const int S = 48;
    const double Tx = s.tileX, Ty = s.tileY;
    // The canopy is a spherical cap of 45 degrees: rc gives its rim the radius zFar, and lift puts
    // the rim 3 above yBottom, where the side band starts. With zFar 10 the sphere's radius is
    // 14.14, its centre lies 7 below yBottom and the crown 7.14 above it.
    const double rc = s.zFar / std::sin(45 * kDeg);
    const double lift = s.yBottom + 3 - std::cos(45 * kDeg) * rc;
    auto u = [&](int j) { return 24 * Tx - j * (24 * Tx / 48); };
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j <= S; ++j) {
            const double b = j * 7.5 * kDeg;
            for (int k = i; k <= i + 1; ++k) {
                const double p = 3.75 * k * kDeg;
                const double r = std::sin(p) * rc;
                // The sixth value is the part, not the single ring: 0 for the canopy, 1 for the
                // band and 2 for the floor. Both carousel builders use it to pick a colour pair.
                put(std::sin(b) * r, std::cos(p) * rc + lift, std::cos(b) * r, u(j), k * (8 * Ty / 12), 0, j);
            }
        }
    }
    for (int j = 0; j <= S; ++j) {
        const double b = j * 7.5 * kDeg;
        put(std::sin(b) * s.zFar, s.yBottom + 3, std::cos(b) * s.zFar, u(j), 0, 1, j);
        put(std::sin(b) * s.zFar, s.yBottom, std::cos(b) * s.zFar, u(j), Ty, 1, j);
    }
    for (int k = 0; k < 8; ++k) {
        for (int j = 0; j <= S; ++j) {
            const double b = j * 7.5 * kDeg;
            for (int m = k; m <= k + 1; ++m) {
                const double r = m * s.zFar / 8;
                put(std::sin(b) * r, s.yBottom, std::cos(b) * r, u(j), m * 0.75 * Ty, 2, j);
            }
        }
    }
}

void BuildDxCarousel(const TRoomShape& s, TRoomVertex* out) {
    // Without shading every vertex is white, the stripes included.
    const std::uint32_t white = 0xFFFFFFFFu;
    const std::uint32_t side = RoomGeometry::ShadeColor(s.shades[RoomGeometry::kLeft]);
    const std::uint32_t floor = RoomGeometry::ShadeColor(s.shades[RoomGeometry::kCeiling]);
    const std::uint32_t colors[3][2] = {{s.shading ? Grey(0xBD) : white, s.shading ? Grey(0x4E) : white},
                                        {side, s.shading ? Darken(side) : white},
                                        {floor, s.shading ? Darken(floor) : white}};
    // Colours alternate by column. Because 48 is even, the closing column j = 48 gets the colour
    // of j = 0 and the seam matches.
    WalkCarousel(s, [&](double x, double y, double z, double u, double v, int part, int j) {
        *out++ = V(x, y, z, colors[part][j % 2], u, v);
    });
}

// --- OpenGL form ---

void PushVertex(TGlMesh& m, double x, double y, double z, double u, double v, double grey) {
    // The three arrays must grow together, by 3, 2 and 3 floats a vertex, because one index
    // selects a vertex in each of them.
    m.positions.insert(m.positions.end(), {float(x), float(y), float(z)});
    m.texCoords.insert(m.texCoords.end(), {float(u), float(v)});
    m.colors.insert(m.colors.end(), {float(grey), float(grey), float(grey)});
}

// Quads between consecutive vertex pairs of a row of `columns` pairs that
// starts at vertex `first`.
void PushRowIndices(TGlMesh& m, int first, int columns) {
    // With first = 10 the first cell gives 10, 11, 12 and 12, 11, 13, the second 12, 13, 14 and
    // 14, 13, 15. The order in the second triangle keeps both turning the same way. Fewer than two
    // columns add nothing.
    for (int c = 0; c + 1 < columns; ++c) {
        const std::uint32_t a = std::uint32_t(first + 2 * c);
        m.indices.insert(m.indices.end(), {a, a + 1, a + 2, a + 2, a + 1, a + 3});
    }
}

// The minimum of one matters because BuildGlBox divides by the count. An extent of 7.4 gives 7
// cells of about 1.06 each, so the cells still fill the side exactly.
int Cells(double extent) {
    const int n = int(std::lround(extent));
    return n < 1 ? 1 : n;
}

// The box, cut into one-unit cells, face by face, row by row.
void BuildGlBox(const TRoomShape& s, TGlMesh& m) {
    static const double kShades[4][6] = {{0, 0.2, 0.133, 0.133, 0.2, 0.267},
                                         {0.067, 0, 0.2, 0.267, 0, 0.333},
                                         {0.2, 0, 0.067, 0.067, 0, 0.2},
                                         {0.2, 0.133, 0.133, 0, 0, 0.2}};
    // A layout class outside 1 to 4 takes the first row here, while FillWallShades gives such a
    // room shades of 0. The columns are face numbers, as in FillFaceCorners.
    const int cls = (s.layoutClass < 1 || s.layoutClass > 4) ? 0 : s.layoutClass - 1;
    auto grey = [&](int face) { return s.shading ? 1 - kShades[cls][face] : 1.0; };
    const int nx = Cells(s.xMax - s.xMin), ny = Cells(s.yTop - s.yBottom), nz = Cells(s.zFar - s.zNear);
    const double ex = (s.xMax - s.xMin) / nx, ey = (s.yTop - s.yBottom) / ny, ez = (s.zFar - s.zNear) / nz;
    const bool tall = s.layoutClass >= 3;
    // y bottom (face 0) and y top (face 5): rows along z, columns along x.
    for (int face : {0, 5}) {
        const double y = face == 0 ? s.yBottom : s.yTop;
        for (int row = 0; row < nz; ++row) {
            // Each row stores its own vertices, so an edge shared by two rows exists twice and the
            // row's indices can simply count on from first.
            const int first = m.VertexCount();
            for (int col = 0; col <= nx; ++col)
                for (int k = row; k <= row + 1; ++k)
                    PushVertex(m, s.xMin + col * ex, y, s.zNear + k * ez, s.tileX * col / nx,
                               s.tileZ * k / nz, grey(face));
            PushRowIndices(m, first, nx + 1);
        }
    }
    // x min (face 2) and x max (face 3): rows along y, columns along z.
    for (int face : {2, 3}) {
        const double x = face == 2 ? s.xMin : s.xMax;
        for (int row = 0; row < ny; ++row) {
            const int first = m.VertexCount();
            for (int col = 0; col <= nz; ++col)
                for (int k = row; k <= row + 1; ++k)
                    PushVertex(m, x, s.yBottom + k * ey, s.zNear + col * ez, s.tileY * k / ny,
                               s.tileZ * col / nz, grey(face));
            PushRowIndices(m, first, nz + 1);
        }
    }
    // z near (face 1) and z far (face 4): rows along y, columns along x.
    for (int face : {1, 4}) {
        const double z = face == 1 ? s.zNear : s.zFar;
        for (int row = 0; row < ny; ++row) {
            const int first = m.VertexCount();
            for (int col = 0; col <= nx; ++col)
                for (int k = row; k <= row + 1; ++k) {
                    // On tall layouts these walls run u up the height and v across, as the x walls
                    // do on any layout.
                    const double u = tall ? s.tileY * k / ny : s.tileX * col / nx;
                    const double v = tall ? s.tileX * col / nx : s.tileY * k / ny;
                    PushVertex(m, s.xMin + col * ex, s.yBottom + k * ey, z, u, v, grey(face));
                }
            PushRowIndices(m, first, nx + 1);
        }
    }
}

// The OpenGL greys are floats from 0 to 1, so its shading factors are grey
// levels out of 255: 90/255 (0.3529412) for the sphere room and the pipe,
// 60/255 (0.23529412) for the torus's ring term, 120/255 (0.47058824) for the
// bubbles. Written out of 255 they read against the Direct3D back end's grey
// levels (60 rooms, 90 bubbles): OpenGL shades a step deeper. The two back
// ends were tuned apart and each keeps its own look, so a room recorded in a
// script or a snapshot looks the same on every run of its back end.
void BuildGlSphereRows(const TRoomShape& s, double radius, double repeatU, double repeatV, double level,
                       bool backwards, TGlMesh& m) {
    const int R = s.rings, S = s.segments;
    for (int i = 0; i < R; ++i) {
        const int first = m.VertexCount();
        const double a = i * kPi / R, a2 = (i + 1) * kPi / R;
        const double ringTerm = std::fabs((i - R * 0.25) / R);
        for (int j = 0; j <= S; ++j) {
            // Running the angle backwards reverses the triangles' winding and mirrors the texture.
            // The sphere room is built this way, the bubbles forwards.
            const double b = backwards ? 2 * kPi - j * 2 * kPi / S : j * 2 * kPi / S;
            // This f is 1 minus the Direct3D one: 0 at the seam and 0.5 opposite, so here the seam
            // is lightest. With 16 rings and level 0.3529412, ring 4 goes from 1 at the seam to
            // 0.82 halfway round.
            const double f = j < S / 2 ? double(j) / S : 1 - double(j) / S;
            const double grey = s.shading ? 1 - level * (f + ringTerm) : 1.0;
            const double u = (1 - double(j) / S) * repeatU;
            PushVertex(m, std::sin(b) * std::sin(a) * radius, std::cos(a) * radius,
                       std::cos(b) * std::sin(a) * radius, u, double(i) / R * repeatV, grey);
            PushVertex(m, std::sin(b) * std::sin(a2) * radius, std::cos(a2) * radius,
                       std::cos(b) * std::sin(a2) * radius, u, double(i + 1) / R * repeatV, grey);
        }
        PushRowIndices(m, first, S + 1);
    }
}

void BuildGlTorus(const TRoomShape& s, double tx, double ty, TGlMesh& m) {
    const int R = s.rings, S = s.segments;
    const double ring = s.xMax, tube = s.yTop;
    for (int i = 0; i < R; ++i) {
        const int first = m.VertexCount();
        const double c2 = ((i + 1) % R) * 2 * kPi / R, c = (i % R) * 2 * kPi / R;
        // Ring 0, the outer side, is darkest, as in BuildDxTorus. The term round the room peaks at
        // 0.5 * 0.3529412, so the darkest vertex is 1 - (0.176 + 0.235), about 0.59.
        const double ringTerm = 0.23529412 * std::fabs(double(i - R / 2) / (R / 2));
        for (int j = 0; j <= S; ++j) {
            const double b = (j % S) * 2 * kPi / S;
            const double f = j < S / 2 ? double(j) / S : 1 - double(j) / S;
            const double grey = s.shading ? 1 - (0.3529412 * f + ringTerm) : 1.0;
            const double u = (1 - double(j) / S) * tx;
            const double d2 = std::cos(c2) * tube + ring, d = std::cos(c) * tube + ring;
            PushVertex(m, std::cos(b) * d2, std::sin(c2) * tube, std::sin(b) * d2, u,
                       (1 - double(i + 1) / R) * ty, grey);
            PushVertex(m, std::cos(b) * d, std::sin(c) * tube, std::sin(b) * d, u, (1 - double(i) / R) * ty,
                       grey);
        }
        PushRowIndices(m, first, S + 1);
    }
}

void BuildGlPipe(const TRoomShape& s, double ty, double tz, TGlMesh& m) {
    const int R = s.rings, S = s.segments;
    const double r = s.yTop;
    // The same six rings as BuildDxPipeCap, white at any setting, but each is indexed as a row of
    // its own and needs no joining triangles.
    auto cap = [&](double z) {
        for (int k = 0; k < 6; ++k) {
            const int first = m.VertexCount();
            for (int j = 0; j <= S; ++j) {
                const double b = j * 2 * kPi / S, v = (1 - double(j) / S) * ty;
                PushVertex(m, std::cos(b) * r * k / 6, std::sin(b) * r * k / 6, z, k / 6.0 * ty, v, 1.0);
                PushVertex(m, std::cos(b) * r * (k + 1) / 6, std::sin(b) * r * (k + 1) / 6, z,
                           (k + 1) / 6.0 * ty, v, 1.0);
            }
            PushRowIndices(m, first, S + 1);
        }
    };
    cap(s.zNear);
    for (int i = 0; i < R; ++i) {
        const int first = m.VertexCount();
        const double z = s.zNear + i * (s.zFar - s.zNear) / R,
                     z2 = s.zNear + (i + 1) * (s.zFar - s.zNear) / R;
        for (int j = 0; j <= S; ++j) {
            const double b = j * 2 * kPi / S, v = (1 - double(j) / S) * ty;
            // The grey belongs to a column of vertices, so it grades round the tube, while the
            // Direct3D pipe gives a whole segment one shade. With 32 segments, column 0 gets 0.65,
            // column 8 gets 0.82 and column 16 gets 1.
            const double grey = s.shading ? 1 - 0.3529412 * std::fabs(double(j - S / 2) / (S / 2)) : 1.0;
            PushVertex(m, std::cos(b) * r, std::sin(b) * r, z, (1 - double(i) / R) * tz, v, grey);
            PushVertex(m, std::cos(b) * r, std::sin(b) * r, z2, (1 - double(i + 1) / R) * tz, v, grey);
        }
        PushRowIndices(m, first, S + 1);
    }
    cap(s.zFar);
}

void BuildGlCarousel(const TRoomShape& s, TGlMesh& m) {
    static const double kGreys[3][2] = {{0.74, 0.34}, {0.87, 0.48}, {1.0, 0.61}};
    int pairs = 0;
    WalkCarousel(s, [&](double x, double y, double z, double u, double v, int part, int j) {
        PushVertex(m, x, y, z, u, v, s.shading ? kGreys[part][j % 2] : 1.0);
        ++pairs;
    });
    // Row starts are counted from vertex 0, which holds because BuildGlRoom clears the mesh first.
    // The 21 rows are 12 canopy rings, the band and 8 floor rings; row 2 starts at vertex 196.
    for (int row = 0; row < 21; ++row)
        PushRowIndices(m, row * 49 * 2, 49);
}

// One row of two-unit cells from p to q (each 3D), the row's other edge
// offset by `across`; u runs u0..u1 across, v grows by vStep per cell.
void PushCellRow(TGlMesh& m, const double (&p)[3], const double (&q)[3], const double (&across)[3], int cells,
                 double u0, double u1, double vStep, bool reversed, double grey) {
    // cells must be at least 1, or t becomes 0 / 0. reversed turns only v round: 5 cells with
    // vStep 0.5 then run from 2.5 down to 0, while the positions still go from p to q.
    const int first = m.VertexCount();
    for (int c = 0; c <= cells; ++c) {
        const double t = double(c) / cells;
        const double base[3] = {p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t, p[2] + (q[2] - p[2]) * t};
        const double v = (reversed ? cells - c : c) * vStep;
        PushVertex(m, base[0], base[1], base[2], u0, v, grey);
        PushVertex(m, base[0] + across[0], base[1] + across[1], base[2] + across[2], u1, v, grey);
    }
    PushRowIndices(m, first, cells + 1);
}

void BuildGlPyramid(const TRoomShape& s, TGlMesh& m) {
    const double x0 = s.xMin, x1 = s.xMax, yB = s.yBottom, zN = s.zNear, zF = s.zFar;
    const double Tx = s.tileX, Ty = s.tileY, Tz = s.tileZ;
    const double floorG = s.shading ? 0.8 : 1.0, nearG = s.shading ? 0.8667 : 1.0;
    // The 0.2 lets a width just short of a whole number of cells still count: 29.9 gives
    // floor(15.15) = 15. The same n serves x and z, so the footprint has to be square. It must be
    // at least 15, since the last ledge and tier use n - 14 cells.
    const int n = int(std::floor((x1 - x0) / 2 + 0.2));
    for (int row = 0; row < n; ++row)
        PushCellRow(m, {x0, yB, zN + 2.0 * row}, {x0 + 2.0 * n, yB, zN + 2.0 * row}, {0, 0, 2}, n, Tz * row,
                    Tz * (row + 1), Tx, false, floorG);
    for (int t = 0; t < 8; ++t) {
        const double L = x0 + 2 * t, Rt = x1 - 2 * t, N = zN + 2 * t, F = zF - 2 * t, B = yB + 2 * t;
        const int cells = n - 2 * t;
        const bool odd = t % 2 != 0;
        PushCellRow(m, {L, B, N}, {L, B, F}, {0, 2, 0}, cells, Ty, 0, Tz, odd, nearG);
        PushCellRow(m, {L, B, N}, {Rt, B, N}, {0, 2, 0}, cells, Ty, 0, Tx, odd, nearG);
        PushCellRow(m, {Rt, B, N}, {Rt, B, F}, {0, 2, 0}, cells, Ty, 0, Tz, odd, 1.0);
        PushCellRow(m, {L, B, F}, {Rt, B, F}, {0, 2, 0}, cells, Ty, 0, Tx, odd, 1.0);
    }
    for (int t = 0; t < 7; ++t) {
        const double L = x0 + 2 * t, Rt = x1 - 2 * t, N = zN + 2 * t, F = zF - 2 * t, top = yB + 2 * t + 2;
        const double L2 = L + 2, R2 = Rt - 2, N2 = N + 2, F2 = F - 2;
        const int cells = n - 2 * t - 2;
        const bool odd = t % 2 != 0;
        PushCellRow(m, {L2, top, N}, {R2, top, N}, {0, 0, 2}, cells, 0, Ty, Tx, odd, floorG);
        // The far and right strips also start at the outer edge, so they reach inwards with a
        // negative offset. That keeps u at 0 on the rim and Ty at the next step on each side.
        PushCellRow(m, {L2, top, F}, {R2, top, F}, {0, 0, -2}, cells, 0, Ty, Tx, odd, floorG);
        PushCellRow(m, {L, top, N2}, {L, top, F2}, {2, 0, 0}, cells, 0, Ty, Tz, odd, floorG);
        PushCellRow(m, {Rt, top, N2}, {Rt, top, F2}, {-2, 0, 0}, cells, 0, Ty, Tz, odd, floorG);
        const double near = odd ? Ty : 0, far = odd ? 0 : Ty, mid = Ty / 2;
        const double cx[4][2] = {{L, L2}, {Rt, R2}, {L, L2}, {Rt, R2}};
        const double cz[4][2] = {{N, N2}, {N, N2}, {F, F2}, {F, F2}};
        for (int c = 0; c < 4; ++c) {
            const double ox = cx[c][0], ix = cx[c][1], oz = cz[c][0], iz = cz[c][1];
            // Each half as one quad of the pair pattern: (end, inner), (mid, end).
            const int first = m.VertexCount();
            // The pair pattern makes two triangles from these four: outer edge, inner corner,
            // middle, then middle, inner corner, outer corner. Both share the inner corner, which
            // covers the same area as the Direct3D fan.
            PushVertex(m, ix, top, oz, 0, near, floorG);
            PushVertex(m, ix, top, iz, Ty, near, floorG);
            PushVertex(m, (ix + ox) / 2, top, oz, 0, mid, floorG);
            PushVertex(m, ox, top, oz, 0, far, floorG);
            PushVertex(m, ox, top, iz, 0, near, floorG);
            PushVertex(m, ix, top, iz, Ty, near, floorG);
            PushVertex(m, ox, top, (iz + oz) / 2, 0, mid, floorG);
            PushVertex(m, ox, top, oz, 0, far, floorG);
            PushRowIndices(m, first, 2);
            PushRowIndices(m, first + 4, 2);
        }
    }
    const int first = m.VertexCount();
    // The top is inset by 14 like tier 7, whose walls end at yBottom + 16, so yTop has to be that
    // height for the two to meet. One run of tileX by tileZ spans the whole square.
    PushVertex(m, x0 + 14, s.yTop, zN + 14, 0, 0, floorG);
    PushVertex(m, x0 + 14, s.yTop, zF - 14, 0, Tz, floorG);
    PushVertex(m, x1 - 14, s.yTop, zN + 14, Tx, 0, floorG);
    PushVertex(m, x1 - 14, s.yTop, zF - 14, Tx, Tz, floorG);
    PushRowIndices(m, first, 2);
}

} // namespace

// Emptying the arrays together matters because the indices refer to vertices in the other three.
void TGlMesh::Clear() {
    positions.clear();
    texCoords.clear();
    colors.clear();
    indices.clear();
}

// A higher shade is darker, and only the low byte counts: 0x55 gives 0xFFAAAAAA.
std::uint32_t RoomGeometry::ShadeColor(int shade) {
    return Grey(255 - (shade & 0xFF));
}

void RoomGeometry::FillFaceCorners(TRoomShape& s) {
    // The corners are copies worked out from the bounds, so this has to run again after a bound or
    // the layout class changes and before BuildDxBox reads them.
    const float x0 = s.xMin, x1 = s.xMax, yT = s.yTop, yB = s.yBottom, zF = s.zFar, zN = s.zNear;
    const bool tall = s.layoutClass >= 3;
    const float table[6][4][3] = {
        {{x1, yB, zN}, {x0, yB, zN}, {x0, yB, zF}, {x1, yB, zF}},
        {{x0, yT, zN}, {x1, yT, zN}, {x1, yB, zN}, {x0, yB, zN}},
        {{x0, yT, zF}, {x0, yT, zN}, {x0, yB, zN}, {x0, yB, zF}},
        {{x1, yT, zF}, {x1, yT, zN}, {x1, yB, zN}, {x1, yB, zF}},
        {{x0, yT, zF}, {x1, yT, zF}, {x1, yB, zF}, {x0, yB, zF}},
        {{x0, yT, zF}, {x1, yT, zF}, {x1, yT, zN}, {x0, yT, zN}},
    };
    // Tall layouts go down the left edge first, which swaps corners 1 and 3 and so turns the
    // texture a quarter. BoxUv makes the same layoutClass >= 3 test; the two must stay alike or
    // the near and far walls get the wrong repeats.
    const float tallNear[4][3] = {{x0, yT, zN}, {x0, yB, zN}, {x1, yB, zN}, {x1, yT, zN}};
    const float tallFar[4][3] = {{x0, yT, zF}, {x0, yB, zF}, {x1, yB, zF}, {x1, yT, zF}};
    for (int f = 0; f < 6; ++f)
        for (int k = 0; k < 4; ++k)
            for (int a = 0; a < 3; ++a) {
                float value = table[f][k][a];
                if (tall && f == kNear) value = tallNear[k][a];
                if (tall && f == kFar) value = tallFar[k][a];
                s.faces[f][k][a] = value;
            }
}

void RoomGeometry::FillWallShades(TRoomShape& s) {
    // Rows are layout classes 1 to 4, columns the faces in the order floor, near, left, right,
    // far, ceiling. The values are darkness: class 1 puts the floor at grey 170 and leaves the
    // ceiling white. A class outside the table gets 0 throughout.
    static const std::uint8_t kShades[4][6] = {{0x55, 0x42, 0x2C, 0x2C, 0x42, 0},
                                               {0x55, 0, 0x33, 0x44, 0, 0x11},
                                               {0x42, 0, 0x1C, 0x1C, 0, 0x42},
                                               {0x42, 0x2C, 0x2C, 0, 0, 0x42}};
    for (int f = 0; f < 6; ++f)
        s.shades[f] = (s.layoutClass >= 1 && s.layoutClass <= 4) ? kShades[s.layoutClass - 1][f] : 0;
}

// The buffer for BuildDxRoom must hold this many vertices, because the builders write without
// checking a bound. A sphere of 16 rings and 32 segments needs 33 * 16 * 2 = 1056.
int RoomGeometry::DxVertexCount(const TRoomShape& s) {
    const int R = s.rings, S = s.segments;
    switch (s.structure) {
    case kStructSphere:
    case kStructTorus:
        return (S + 1) * R * 2;
    case kStructPipe:
        return (R + 1) * S * 2 + (S + 1) * 24;
    // Floor 4, eight tiers of 16, seven ledges of 48 and the top 4 make 472.
    case kStructPyramid:
        return 472;
    case kStructCarousel:
        return (S + 1) * 2 * 21;
    default:
        return 24;
    }
}

int RoomGeometry::DxPrimitiveCount(const TRoomShape& s) {
    // The unit depends on the structure: triangles of one strip for sphere and torus, the tube
    // without its caps for the pipe, two-triangle faces for pyramid and box, and the vertices of
    // one ring for the carousel. DxDraws turns these into ranges to draw.
    const int R = s.rings, S = s.segments;
    switch (s.structure) {
    case kStructSphere:
    case kStructTorus:
        return DxVertexCount(s) - 2;
    case kStructPipe:
        return (R + 1) * S * 2 - 2;
    case kStructPyramid:
        return 118;
    case kStructCarousel:
        return (S + 1) * 2;
    default:
        return 6;
    }
}

bool RoomGeometry::DxUsesStrips(const TRoomShape& s) {
    return s.structure == kStructSphere || s.structure == kStructTorus || s.structure == kStructPipe ||
           s.structure == kStructCarousel;
}

void RoomGeometry::BuildDxRoom(const TRoomShape& s, TRoomVertex* out) {
    switch (s.structure) {
    case kStructSphere:
        // xMax serves as the radius, and tileX sets the repeats both round and down.
        BuildDxSphere(s, s.xMax, s.tileX, s.tileX, 60, out);
        break;
    case kStructTorus:
        BuildDxTorus(s, out);
        break;
    case kStructPipe:
        BuildDxPipe(s, out);
        break;
    case kStructPyramid:
        BuildDxPyramid(s, out);
        break;
    case kStructCarousel:
        BuildDxCarousel(s, out);
        break;
    default:
        BuildDxBox(s, out);
        break;
    }
}

std::vector<TDxStrip> RoomGeometry::DxDraws(const TRoomShape& s) {
    const int P = DxPrimitiveCount(s), S = s.segments, R = s.rings;
    std::vector<TDxStrip> draws;
    if (!DxUsesStrips(s)) {
        for (int i = 0; i < P; ++i)
            draws.push_back({4 * i, 2});
        return draws;
    }
    if (s.structure == kStructPipe) {
        // The tube is drawn one segment at a time: a single strip over all
        // segments would join the far end of one segment to the near end of
        // the next with triangles cutting across the tube.
        const int capVertices = 12 * S + 12;
        // With 32 segments and 8 rings a cap has 396 vertices and 394 triangles. Then come 32
        // strips of 18 vertices and 16 triangles; P + 2 = 576 is the tube's vertex total, so the
        // second cap starts at 972.
        draws.push_back({0, 12 * S + 10});
        for (int j = 0; j < S; ++j)
            draws.push_back({capVertices + j * 2 * (R + 1), 2 * R});
        draws.push_back({capVertices + P + 2, 12 * S + 10});
    } else if (s.structure == kStructCarousel) {
        // With 48 segments P is 98. The canopy's 12 rings form one strip of 1174 triangles, the
        // band starts at vertex 1176 with 96, and the floor's 8 rings start at 1274 with 782.
        draws.push_back({0, 12 * P - 2});
        draws.push_back({12 * P, P - 2});
        draws.push_back({13 * P, 8 * P - 2});
    } else {
        draws.push_back({0, P});
    }
    return draws;
}

void RoomGeometry::BuildDxBubble(const TRoomShape& s, float radius, TRoomVertex* out) {
    // Writes (segments + 1) * rings * 2 vertices whatever the structure of s, so the buffer must
    // be sized by that and not by the room's own count.
    BuildDxSphere(s, radius, 2 * s.density, 2 * s.density, 90, out);
}

bool RoomGeometry::BuildGlRoom(const TRoomShape& s, TGlMesh& mesh) {
    mesh.Clear();
    try {
        // Sphere, torus and pipe show density x density repeats here.
        const double d = s.density;
        switch (s.structure) {
        case kStructSphere:
            BuildGlSphereRows(s, s.xMax, s.tileX * d, s.tileX * d, 0.3529412, true, mesh);
            break;
        case kStructTorus:
            BuildGlTorus(s, s.tileX * d, s.tileY * d, mesh);
            break;
        case kStructPipe:
            BuildGlPipe(s, s.tileY * d, s.tileZ * d, mesh);
            break;
        case kStructPyramid:
            BuildGlPyramid(s, mesh);
            break;
        case kStructCarousel:
            BuildGlCarousel(s, mesh);
            break;
        default:
            BuildGlBox(s, mesh);
            break;
        }
    } catch (const std::bad_alloc&) {
        // A failed allocation can leave the arrays out of step, so the half-built mesh is emptied
        // before the caller gets false.
        mesh.Clear();
        return false;
    }
    return true;
}

bool RoomGeometry::BuildGlBubbles(const TRoomShape& s, const std::vector<float>& radii, TGlMesh& mesh) {
    mesh.Clear();
    try {
        for (float radius : radii) {
            TGlMesh one;
            BuildGlSphereRows(s, radius, 2 * s.density, 2 * s.density, 0.47058824, false, one);
            mesh.positions.insert(mesh.positions.end(), one.positions.begin(), one.positions.end());
            mesh.texCoords.insert(mesh.texCoords.end(), one.texCoords.begin(), one.texCoords.end());
            mesh.colors.insert(mesh.colors.end(), one.colors.begin(), one.colors.end());
            // The bubbles share the rings and segments of s, so the first one's indices serve for
            // the rest. Bubble n therefore needs a vertex offset of n * (segments + 1) * rings *
            // 2: with 8 rings and 16 segments, bubble 2 starts at vertex 544. An empty radii list
            // leaves an empty mesh and still returns true.
            if (mesh.indices.empty()) mesh.indices = one.indices;
        }
    } catch (const std::bad_alloc&) {
        mesh.Clear();
        return false;
    }
    return true;
}
