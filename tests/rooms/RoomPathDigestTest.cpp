// Every camera path of the catalogue's room motions and the meshes of every
// built-in room, held to digests of what the renderer made before the
// motions' steps joined their starts in one table and the OpenGL meshes were
// chosen by the room's structure: moving that code must leave every
// observer position, every phase and every vertex as it was. Nothing here
// needs a device. Set QSS_PRINT_DIGESTS to list the current digests.
#include "RoomTestEnv.h"

#include "rooms/RoomGeometry.h"
#include "rooms/TRoomDef.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

namespace {

// A renderer whose device parts always succeed, so rooms can be selected
// and stepped without OpenGL.
class PathRoom : public TQuoRoom {
  public:
    using TQuoRoom::TQuoRoom;

  protected:
    bool MakeSlotTexture(int slot, int, int, char) override { return made_ = slot == 0 || made_; }
    bool SlotExists(int slot) const override { return made_ && slot == 0; }
    bool SlotRecordExists(int slot) const override { return made_ && slot == 0; }
    bool BuildRoomGeometry() override { return true; }

  private:
    bool made_ = false;
};

// FNV-1a over bytes.
std::uint64_t Mix(std::uint64_t h, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

constexpr std::uint64_t kFnvStart = 14695981039346656037ull;
constexpr int kTicks = 700;

struct PathDigest {
    int room, code;
    std::uint64_t digest;
};

// Per room and motion: the observer (with its phase), the motion code and
// the turn counter after each of kTicks roaming ticks, from a seeded start;
// the turn limit brings the room's other motions in along the way.
const PathDigest kPathDigests[] = {
#include "RoomPathDigests.inc"
};

// Per room and variant: shading with bit 0, a tile density of 1.5 with
// bit 1 (the meshes' texture repeats follow the density).
struct MeshDigest {
    int room, variant;
    std::uint64_t dx, gl;
};

const MeshDigest kMeshDigests[] = {
#include "RoomMeshDigests.inc"
};

class RoomPaths : public roomtest::RoomEnv {
  protected:
    void SetUp() override {
        RoomEnv::SetUp();
        if (HasFatalFailure()) return;
        view->motion.baseSpeed = 2;
        // Rotations drawn at random, so the corridors roll on some paths.
        engine->roamingSwitch = 88;
        room = std::make_unique<PathRoom>(nullptr, engine.get(), view, nullptr);
    }
    void TearDown() override {
        room.reset();
        RoomEnv::TearDown();
    }

    std::uint64_t PathOf(int number, int code) {
        SeedRandom(std::uint32_t(1000 + 100 * number + code));
        EXPECT_TRUE(room->SelectRoom(number, true, false, false));
        room->SetupView(true);
        room->StartRoaming(code, false, false);
        EXPECT_EQ(engine->currentMotionCode, code) << "room " << number;
        room->observerMotion = true;
        std::uint64_t h = kFnvStart;
        for (int tick = 0; tick < kTicks; ++tick) {
            room->StepRoaming();
            h = Mix(h, room->RoomState()->observer.Data(), room->RoomState()->observer.kSize);
            h = Mix(h, &engine->currentMotionCode, sizeof engine->currentMotionCode);
            h = Mix(h, &room->turnCounter, sizeof room->turnCounter);
        }
        return h;
    }

    std::unique_ptr<PathRoom> room;
};

bool Printing() {
    return std::getenv("QSS_PRINT_DIGESTS") != nullptr;
}

TEST_F(RoomPaths, EveryMotionOfEveryRoomTakesItsKnownPath) {
    std::set<std::pair<int, int>> motions;
    for (std::int32_t code : engine->catalogue.roomMotionCodes)
        motions.insert({code / 100, code % 100});
    ASSERT_FALSE(motions.empty());
    std::size_t checked = 0;
    for (const auto& [number, code] : motions) {
        const std::uint64_t digest = PathOf(number, code);
        if (Printing()) {
            std::printf("    {%d, %d, 0x%016llxull},\n", number, code, (unsigned long long)digest);
            continue;
        }
        const PathDigest* known = nullptr;
        for (const PathDigest& d : kPathDigests)
            if (d.room == number && d.code == code) known = &d;
        ASSERT_NE(known, nullptr) << "room " << number << " motion " << code << " has no digest";
        EXPECT_EQ(digest, known->digest) << "room " << number << " motion " << code;
        ++checked;
    }
    if (!Printing()) {
        EXPECT_EQ(checked, std::size(kPathDigests));
    }
}

TEST_F(RoomPaths, EveryRoomBuildsItsKnownMeshes) {
    auto& opts = engine->optBlock->roomOpts;
    for (int number = 0; number < int(BuiltInRooms.size()); ++number)
        for (int variant = 0; variant < 4; ++variant) {
            opts[RoomOptsLayout::kShading] = std::uint8_t(variant & 1);
            opts[RoomOptsLayout::kTileDensity] = (variant & 2) ? std::uint8_t('3') : std::uint8_t(2);
            ASSERT_TRUE(room->SelectRoom(number, true, false, false));
            const TRoomShape& shape = room->Shape();
            std::vector<TRoomVertex> vertices(std::size_t(RoomGeometry::DxVertexCount(shape)));
            RoomGeometry::BuildDxRoom(shape, vertices.data());
            const std::uint64_t dx = Mix(kFnvStart, vertices.data(), vertices.size() * sizeof(TRoomVertex));
            TGlMesh mesh;
            ASSERT_TRUE(RoomGeometry::BuildGlRoom(shape, mesh));
            std::uint64_t gl = Mix(kFnvStart, mesh.positions.data(), mesh.positions.size() * sizeof(float));
            gl = Mix(gl, mesh.texCoords.data(), mesh.texCoords.size() * sizeof(float));
            gl = Mix(gl, mesh.colors.data(), mesh.colors.size() * sizeof(float));
            gl = Mix(gl, mesh.indices.data(), mesh.indices.size() * sizeof(std::uint32_t));
            if (Printing()) {
                std::printf("    {%d, %d, 0x%016llxull, 0x%016llxull},\n", number, variant,
                            (unsigned long long)dx, (unsigned long long)gl);
                continue;
            }
            const MeshDigest* known = nullptr;
            for (const MeshDigest& d : kMeshDigests)
                if (d.room == number && d.variant == variant) known = &d;
            ASSERT_NE(known, nullptr) << "room " << number << " variant " << variant;
            EXPECT_EQ(dx, known->dx) << "Direct3D mesh of room " << number << " variant " << variant;
            EXPECT_EQ(gl, known->gl) << "OpenGL mesh of room " << number << " variant " << variant;
        }
}

} // namespace
