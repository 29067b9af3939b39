/*
 * Runs a room scene apart from the graphics calls: choosing a room, its settings, textures and
 * bubbles, the observer, the viewport and the finishing of each frame, while calls such as
 * DrawRoom and DrawBubble do the drawing. AttachView comes first, because roomState points into
 * the attached view's scene and most methods read or write it. SelectRoom then builds a room and
 * ends in SetupView; Render draws it and reads it back when the view has a frame. Keys, the
 * configuration and script events all reach SelectRoom by their own routes. Positions are stored
 * with the z sign of the current back end and handled here in the Direct3D frame, so they pass
 * through GetObserver, StoreObserver, Bubbles and StoreBubbles.
 */
#include "rooms/TQuoRoom.h"

#include "data/TCfgRec.h"
#include "data/TScrPlayer.h"
#include "engine/PattOptsLayout.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TRoomState.h"
#include "engine/TRowBands.h"
#include "engine/TScene.h"
#include "imagelib/DibBlit.h"
#include "platform/Random.h"
#include "rooms/RoomAngles.h"
#include "rooms/RoomKeys.h"
#include "rooms/RoomTextures.h"
#include "rooms/TRoomDef.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr float kPi = 3.14159265358979f;

// Computes out = a * b for 4x4 matrices stored row by row. The product is built in a local array
// first, so out may be the same array as a or b; ViewMatrix relies on this when it multiplies in
// place.
void Multiply(const float* a, const float* b, float* out) {
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[4 * i + k] * b[4 * k + j];
            r[4 * i + j] = sum;
        }
    std::memcpy(out, r, sizeof r);
}

} // namespace

// The output size is read before the view is attached, and the view is attached before
// ChooseMotionFlags, which copies its choices into the room state that AttachView sets up. Without
// an engine or option block the size members keep their initial values.
TQuoRoom::TQuoRoom(QWidget* window, TEngine* e, TEffView* view, TScrPlayer* player)
    : targetWindow(window), engine(e), scrPlayer(player) {
    cfgRec = e ? e->cfgRec : nullptr;
    if (e && e->optBlock) {
        outputWidth = e->optBlock->outputWidth;
        outputHeight = e->optBlock->outputHeight;
    }
    viewWidth = totalWidth = outputWidth;
    viewHeight = totalHeight = outputHeight;
    viewCount = 1;
    IdentityMatrix(projection);
    AttachView(view);
    ChooseMotionFlags();
    deviceLost = false;
}

TScene* TQuoRoom::Scene() const {
    return attachedView ? attachedView->scene.get() : nullptr;
}

// Gives 0 without an engine or option block, so callers need no check of their own. The offset
// itself is not checked.
std::uint8_t TQuoRoom::RoomOptByte(int offset) const {
    return engine && engine->optBlock ? engine->optBlock->roomOpts[std::size_t(offset)] : 0;
}

std::int32_t TQuoRoom::RoomOptInt(int offset) const {
    return engine && engine->optBlock ? LeGet32(engine->optBlock->roomOpts.data(), offset) : 0;
}

float TQuoRoom::FieldOfView() const {
    const float fov = engine && engine->optBlock
                          ? LeGetFloat(engine->optBlock->roomOpts.data(), RoomOptsLayout::kFieldOfView)
                          : 45;
    // The tangent in ProjectionMatrix breaks down towards 0 and 180 degrees, so an angle outside
    // the open range 1 to 179, or one that is not finite, becomes 45. A stored 200 gives 45, a
    // stored 60 stays.
    return std::isfinite(fov) && fov > 1 && fov < 179 ? fov : 45.0f;
}

int TQuoRoom::Resolution() const {
    const int r = RoomOptInt(RoomOptsLayout::kResolution);
    // Only these three edge sizes are accepted; a stored 2048 or 0 becomes 512.
    return r == 256 || r == 512 || r == 1024 ? r : 512;
}

int TQuoRoom::Quality() const {
    return RoomOptInt(RoomOptsLayout::kQuality);
}

char TQuoRoom::TilingLetter() const {
    return char(RoomOptByte(RoomOptsLayout::kTiling));
}

int TQuoRoom::ClampedTextureSize() const {
    // Every texture of the room is limited to what the device takes, also
    // when it is made again from a kept picture.
    return std::min(Resolution(), std::max(1, MaxTextureSize()));
}

void TQuoRoom::BumpCounters() {
    if (roomState) ++roomState->roomChangeCounters[0];
    if (TScene* s = Scene()) ++s->changeCounter;
}

// roomState is a borrowed pointer: the scene owns the state and gets one on its first attachment.
// With no view or no scene it becomes null, which the other methods test for.
void TQuoRoom::AttachView(TEffView* view) {
    attachedView = view;
    TScene* s = Scene();
    if (!s) {
        roomState = nullptr;
        return;
    }
    if (!s->roomState) s->roomState = std::make_unique<TRoomState>();
    roomState = s->roomState.get();
    const std::uint8_t letter = RoomOptByte(RoomOptsLayout::kRenderer);
    // The new letter is stored together with the flip, so attaching the same scene again under the
    // same renderer does not turn the signs a second time.
    if (roomState->settings.Byte(TRoomState::kRendererLetter) != letter) {
        // The two back ends keep z with opposite signs.
        roomState->settings.SetByte(TRoomState::kRendererLetter, letter);
        auto& obs = roomState->observer;
        obs.SetFloat(TRoomState::kObsZ, -obs.Float(TRoomState::kObsZ));
        for (auto& item : roomState->items)
            LePutFloat(item.data(), TBubble::kCentreZ, -LeGetFloat(item.data(), TBubble::kCentreZ));
    }
}

// Fills the three motion flags either by chance, for a running show with random motion and bubbles
// switched on, or from the engine's choices. Without an engine they keep their values.
void TQuoRoom::ChooseMotionFlags() {
    if (engine && engine->showRunning && cfgRec && cfgRec->blockA[kARandomMotion] &&
        RoomOptByte(RoomOptsLayout::kBubbles)) {
        const std::uint32_t r = Random(12);
        // Of the twelve draws, 0 leaves the observer still while the bubbles move and spin, 1
        // moves only the observer, 2 and 3 move the observer and spin the bubbles in place, and 4
        // to 11 switch on all three. No draw leaves everything at rest.
        observerMotion = r >= 1;
        bubblesMotion = r >= 4 || r == 0;
        bubblesSpin = r >= 4 || r == 0 || r > 1;
    } else if (engine) {
        observerMotion = engine->roomMotionChoices[0] != 0;
        bubblesMotion = engine->roomMotionChoices[1] != 0;
        bubblesSpin = engine->roomMotionChoices[2] != 0;
    }
    if (roomState) {
        roomState->settings.SetByte(TRoomState::kObserverMotion, observerMotion);
        roomState->settings.SetByte(TRoomState::kBubblesMotion, bubblesMotion);
        roomState->settings.SetByte(TRoomState::kBubblesSpin, bubblesSpin);
    }
}

// --- observer and bubbles in the Direct3D frame ---

TQuoRoom::Observer TQuoRoom::GetObserver() const {
    Observer o;
    if (!roomState) return o;
    const auto& b = roomState->observer;
    o.room = b.Int16(TRoomState::kObsRoom);
    o.phase = b.Int16(TRoomState::kObsPhase);
    o.x = b.Float(TRoomState::kObsX);
    o.y = b.Float(TRoomState::kObsY);
    // The stored z has the sign of the back end in use. StoreObserver multiplies by the same
    // factor on the way back, so ZSign must be its own inverse, 1 or -1, or z would drift with
    // each round trip.
    o.z = b.Float(TRoomState::kObsZ) * ZSign();
    o.pitch = b.Float(TRoomState::kObsPitch);
    o.heading = b.Float(TRoomState::kObsHeading);
    o.roll = b.Float(TRoomState::kObsRoll);
    return o;
}

void TQuoRoom::StoreObserver(const Observer& o) {
    if (!roomState) return;
    auto& b = roomState->observer;
    b.SetInt16(TRoomState::kObsRoom, o.room);
    b.SetInt16(TRoomState::kObsPhase, o.phase);
    b.SetFloat(TRoomState::kObsX, o.x);
    b.SetFloat(TRoomState::kObsY, o.y);
    b.SetFloat(TRoomState::kObsZ, o.z * ZSign());
    b.SetFloat(TRoomState::kObsPitch, o.pitch);
    b.SetFloat(TRoomState::kObsHeading, o.heading);
    b.SetFloat(TRoomState::kObsRoll, o.roll);
}

// Returns copies with z in the Direct3D frame. A change to them reaches the room state only
// through StoreBubbles.
std::vector<TBubble> TQuoRoom::Bubbles() const {
    std::vector<TBubble> out;
    if (!roomState) return out;
    for (const auto& item : roomState->items) {
        TBubble b = TBubble::Read(item.data());
        b.z *= ZSign();
        out.push_back(b);
    }
    return out;
}

void TQuoRoom::StoreBubbles(const std::vector<TBubble>& bubbles) {
    if (!roomState) return;
    // Writes only items that already exist: five bubbles against three stored items change three,
    // and the rest are dropped. The number of items changes through SetItems, not here.
    const std::size_t n = std::min(bubbles.size(), roomState->items.size());
    for (std::size_t i = 0; i < n; ++i) {
        TBubble b = bubbles[i];
        b.z *= ZSign();
        b.Write(roomState->items[i].data());
    }
}

// --- matrices ---

void TQuoRoom::ProjectionMatrix(float fov, int width, int height, float n, float f, float* out) {
    IdentityMatrix(out);
    // The angle is the full vertical field of view in degrees, halved and turned into radians. At
    // 90 degrees c is 1.
    const float c = 1.0f / std::tan(fov * 0.017453292f * 0.5f);
    // Only the horizontal scale carries the aspect ratio, so a wider view shows more of the room
    // at the sides. An 800 by 400 view at 90 degrees gets 0.5 here and 1 for the height. A zero
    // width counts as square.
    out[0] = (width > 0 ? float(height) / float(width) : 1.0f) * c;
    out[5] = c;
    out[10] = n / (f - n);
    out[11] = 1;
    out[14] = -n * n / (f - n);
    out[15] = 1;
}

void TQuoRoom::IdentityMatrix(float* out) {
    std::fill(out, out + 16, 0.0f);
    out[0] = out[5] = out[10] = out[15] = 1.0f;
}

// Turns about the vertical axis by an angle in radians, then moves to the bubble's centre, so the
// bubble spins about itself. The move sits in the last row, as points are row vectors here: at a
// quarter turn the local point (1, 0, 0) lands at the centre plus (0, 0, -1).
void TQuoRoom::BubbleMatrix(const TBubble& bubble, float angle, float* out) {
    IdentityMatrix(out);
    out[0] = std::cos(angle);
    out[2] = -std::sin(angle);
    out[8] = std::sin(angle);
    out[10] = std::cos(angle);
    out[12] = bubble.x;
    out[13] = bubble.y;
    out[14] = bubble.z;
}

// Applies the shift first, then heading about y, pitch about x and roll about z, with the angles
// in degrees. The order matters: with x = 1 and heading 90, the room's origin ends at (0, 0, -1),
// whereas turning first would leave it at (1, 0, 0). The position is added as it stands, not
// subtracted.
void TQuoRoom::ViewMatrix(const Observer& o, float* out) {
    IdentityMatrix(out);
    out[12] = o.x;
    out[13] = o.y;
    out[14] = o.z;
    const float toRad = kPi / 180.0f;
    // A zero angle would multiply by the identity, so that step is skipped; the same holds for
    // pitch and roll.
    if (o.heading != 0) {
        const float a = o.heading * toRad, c = std::cos(a), s = std::sin(a);
        const float ry[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
        Multiply(out, ry, out);
    }
    if (o.pitch != 0) {
        const float a = o.pitch * toRad, c = std::cos(a), s = std::sin(a);
        const float rx[16] = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
        Multiply(out, rx, out);
    }
    if (o.roll != 0) {
        const float a = o.roll * toRad, c = std::cos(a), s = std::sin(a);
        const float rz[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        Multiply(out, rz, out);
    }
}

float TQuoRoom::HeadingToDx(float x1, float z1, float x2, float z2) {
    return RoomAngles::HeadingToDx(x1, z1, x2, z2);
}

// Negating both z values carries the two points into the Direct3D frame, so one formula serves
// both back ends.
float TQuoRoom::HeadingToGl(float x1, float z1, float x2, float z2) {
    return HeadingToDx(x1, -z1, x2, -z2);
}

// --- view set-up ---

int TQuoRoom::StateViewCount() const {
    const int views = roomState ? roomState->settings.Int16(TRoomState::kViewCount) : 1;
    // Any other stored number counts as one view. Three is let through and laid out like two,
    // since only a count above three halves the height.
    return views >= 1 && views <= 4 ? views : 1;
}

// Works out where the views lie and reports whether that layout differs from the last one or was
// forced. The projection and the motion steps are made on each call, so changed options take
// effect even when the layout stays.
bool TQuoRoom::ComputeViewport(bool force) {
    // The room covers the scene's effect area when that is smaller than the
    // output (and lies within it); the rest of the output is border.
    const TScene* s = Scene();
    int left = 0, top = 0, width = outputWidth, height = outputHeight;
    subRectFlag = false;
    // The sums are made in 64 bits so that a huge position plus size cannot wrap round and pass
    // the test. An area equal to the whole output is not a sub-rectangle, and PaintBorder then has
    // nothing to do.
    if (s && s->areaWidth > 0 && s->areaHeight > 0 && s->areaX >= 0 && s->areaY >= 0 &&
        std::int64_t(s->areaX) + s->areaWidth <= outputWidth &&
        std::int64_t(s->areaY) + s->areaHeight <= outputHeight &&
        (s->areaWidth < outputWidth || s->areaHeight < outputHeight)) {
        left = s->areaX;
        top = s->areaY;
        width = s->areaWidth;
        height = s->areaHeight;
        subRectFlag = true;
    }
    const int stateViews = StateViewCount();
    const bool changed = force || left != viewLeft || top != viewTop || width != areaWidth ||
                         height != areaHeight || stateViews != viewCount;
    if (changed) {
        viewLeft = left;
        viewTop = top;
        areaWidth = width;
        areaHeight = height;
        viewCount = stateViews;
        viewWidth = totalWidth = width;
        viewHeight = totalHeight = height;
        // Halving rounds down, so an area 401 wide gives two views of 200 and a total of 400. In a
        // sub-rectangle PaintBorder covers the spare column, because it works with the totals and
        // not with the area.
        if (viewCount > 1) {
            viewWidth = width / 2;
            totalWidth = 2 * viewWidth;
        }
        if (viewCount > 3) {
            viewHeight = height / 2;
            totalHeight = 2 * viewHeight;
        }
    }
    ProjectionMatrix(FieldOfView(), viewWidth, viewHeight, nearPlane, farPlane, projection);
    const int speed = attachedView ? attachedView->motion.baseSpeed : 0;
    const int velocity =
        engine ? LeGet16(engine->optBlock->roomOpts.data(), RoomOptsLayout::kMotionSpeed) : 4;
    const int turn = engine ? LeGet16(engine->optBlock->roomOpts.data(), RoomOptsLayout::kRotationSpeed) : 4;
    // The constant parts keep the steps above zero when the speeds add up to 0. With an option of
    // 4 and a base speed of 0 the motion step is 4 * 0.035 * 0.5 + 0.01 = 0.08 and the rotation
    // step 4 * 0.5 + 0.5 = 2.5.
    motionStep = float((velocity + speed) * 0.035 * 0.5 + 0.01);
    rotationStep = float((turn + speed) * 0.5 + 0.5);
    return changed;
}

// ComputeViewport must run first, as it fills the sizes and the projection matrix that the
// following calls apply. The counters are raised even when the layout is unchanged.
void TQuoRoom::SetupView(bool force) {
    const bool changed = ComputeViewport(force);
    ApplyViewport(changed);
    ApplyProjection();
    UpdateViewMatrix();
    BumpCounters();
}

// --- rooms ---

void TQuoRoom::LoadRoomSettings() {
    // Relies on SelectRoom having checked the room state, the scene and the engine.
    auto& st = roomState->settings;
    TScene* s = Scene();
    st.SetByte(TRoomState::kRendererLetter, RoomOptByte(RoomOptsLayout::kRenderer));
    st.SetByte(TRoomState::kMaskingFlag, RoomOptByte(RoomOptsLayout::kMasking));
    st.SetInt16(TRoomState::kRoomNumber, currentRoom);
    st.SetInt16(TRoomState::kRoomCode, currentRoom);
    st.SetByte(TRoomState::kObserverMotion, engine->roomMotionChoices[0]);
    st.SetByte(TRoomState::kBubblesMotion, engine->roomMotionChoices[1]);
    st.SetByte(TRoomState::kBubblesSpin, engine->roomMotionChoices[2]);
    st.SetByte(TRoomState::kTileDensity, RoomOptByte(RoomOptsLayout::kTileDensity));
    st.SetByte(TRoomState::kUseShading, RoomOptByte(RoomOptsLayout::kShading));
    st.SetByte(TRoomState::kIncludeBubbles, RoomOptByte(RoomOptsLayout::kBubbles));
    st.SetByte(TRoomState::kBubblesTiling, RoomOptByte(RoomOptsLayout::kBubblesTiling));
    // A scene that already shows a room keeps its view count, so a plain change of room does not
    // alter the split. NextRoom writes the count itself for that reason.
    if (!s->roomShown) st.SetInt16(TRoomState::kViewCount, engine->roomViewCount);
    // The old room's bubbles go here; SelectRoom creates new ones later if the room is to have
    // them.
    roomState->SetItems(nullptr, 0);
    // Rotations are a coin toss when the switch is above 80 and off otherwise, 80 included.
    rotations = engine->roamingSwitch > 80 ? Random(2) != 0 : false;
    st.SetByte(TRoomState::kRotations, rotations);
}

void TQuoRoom::LoadRoomRow() {
    // The index is used unchecked, so currentRoom must already have passed the range test in
    // SelectRoom.
    const TRoomDef& row = BuiltInRooms[std::size_t(currentRoom)];
    const auto& st = roomState->settings;
    shape.xMin = row[TRoomDef::kXMin];
    shape.xMax = row[TRoomDef::kXMax];
    shape.yTop = row[TRoomDef::kYTop];
    shape.yBottom = row[TRoomDef::kYBottom];
    shape.zFar = row[TRoomDef::kZFar];
    shape.zNear = row[TRoomDef::kZNear];
    int digit = st.Byte(TRoomState::kTileDensity);
    // The density may be stored as a digit character or as a plain number: '4' and 4 both give
    // 2.0. A stored 0 is raised to 0.5, so the tile counts multiplied by it do not fall to zero.
    if (digit >= '1') digit -= '0';
    shape.density = std::max(0.5f, digit * 0.5f);
    shape.tileX = row[TRoomDef::kTileX] * shape.density;
    shape.tileY = row[TRoomDef::kTileY] * shape.density;
    shape.tileZ = row[TRoomDef::kTileZ] * shape.density;
    shape.layoutClass = row.LayoutClass();
    shape.structure = row.Structure();
    shape.shading = st.Byte(TRoomState::kUseShading) != 0;
    shape.rings = rings;
    shape.segments = segments;
}

// Builds a room in a fixed order: settings, shape, textures, geometry, bubbles, view. fresh starts
// with new settings and bubbles, rebuildOnly makes the same room again without restarting the
// roaming, and fromScript says that the state was already filled from a script. A failure in a
// texture, geometry or bubble step returns false with the scene already marked as showing a room.
bool TQuoRoom::SelectRoom(int room, bool fresh, bool rebuildOnly, bool fromScript) {
    currentRoom = room;
    TScene* s = Scene();
    // A room outside the table (from a script, negative ones too) is
    // refused before anything is changed.
    if (!s || !roomState || !engine || room < 0 || room > kLastRoom) return false;
    // A scene with no room yet has nothing to rebuild, so the call is turned into a fresh start.
    // Script calls stay out, since the user's options would overwrite the settings the script has
    // just loaded.
    if (!fromScript && (fresh || !s->roomShown)) {
        LoadRoomSettings();
        rebuildOnly = false;
        fresh = true;
    }
    // Set only after LoadRoomSettings, which reads the old value to decide on the view count.
    s->roomShown = 1;
    LoadRoomRow();
    if (!rebuildOnly) StartRoaming(-1, fresh, fromScript);
    RoomGeometry::FillFaceCorners(shape);
    // Clears the shades of the previous room, which would otherwise remain when this one has
    // shading off.
    std::fill(std::begin(shape.shades), std::end(shape.shades), std::uint8_t(0));
    if (shape.shading) RoomGeometry::FillWallShades(shape);
    textureSize = ClampedTextureSize();
    // A texture made with another size, quality or tiling cannot be used again. A rebuild releases
    // it but keeps its picture; otherwise both slots are dropped and a new one is made below.
    if (SlotRecordExists(0) && !SlotMatches(0, textureSize, Quality(), TilingLetter())) {
        if (rebuildOnly) {
            ReleaseRoomTextures(s, true);
        } else {
            DropSlot(0);
            DropSlot(1);
        }
    }
    if (!SlotExists(0)) {
        if (rebuildOnly && roomState->texturesKept) {
            ReloadTextures();
        } else {
            // A new room starts with slot 0 serving walls and bubbles alike. PrepareTextureRefresh
            // separates them later if the settings ask for it.
            roomState->wallTextureIndex = 0;
            roomState->bubbleTextureIndex = 0;
            if (!MakeSlotTexture(0, textureSize, Quality(), TilingLetter())) return false;
        }
    }
    if (!BuildRoomGeometry()) return false;
    if (!fromScript && roomState->settings.Byte(TRoomState::kIncludeBubbles) && fresh && !CreateBubbles())
        return false;
    if (roomState->ItemCount() > 0)
        BuildBubbles();
    else
        NoteRoomSelected();
    SetupView(viewCount != StateViewCount());
    return true;
}

// Mode 'r' steps to a room through NextRoom, 'c' leaves things as they are, and any other letter
// rebuilds the recorded room if its pictures were kept, or else starts the initial room afresh. An
// initial room outside the catalogue is replaced by a random one.
bool TQuoRoom::StartRoomByMode(char mode) {
    int start = RoomOptInt(RoomOptsLayout::kInitialRoom);
    const int count = int(engine->catalogue.roomNames.size());
    if (count > 0 && (start < 0 || start >= count)) start = int(Random(std::uint32_t(count)));
    if (mode == 'r') {
        currentRoom = start - 1;
        // NextRoom steps on from the recorded number, so one less is written. With sequential
        // selection and no configured list, a start of 5 records 4 and arrives at 5; a start of 0
        // records -1, which leads to 0.
        if (roomState) roomState->settings.SetInt16(TRoomState::kRoomNumber, start - 1);
        NextRoom();
        return true;
    }
    if (mode == 'c') return true;
    if (roomState && roomState->texturesKept) {
        ReloadTextures();
        return SelectRoom(roomState->settings.Int16(TRoomState::kRoomNumber), false, true, false);
    }
    return SelectRoom(start, true, false, false);
}

int TQuoRoom::RoomToStepFrom() const {
    // The number in the state belongs to the attached scene, while currentRoom belongs to this
    // object, so stepping follows the scene after a change of view.
    return roomState ? roomState->settings.Int16(TRoomState::kRoomNumber) : currentRoom;
}

// Picks the next room from the configured list, or from the whole table when the list is empty,
// either in sequence or at random. Numbers are handled with kCfgRoomBase added, as in the list,
// until SelectRoom gets the plain index. A random pick may repeat the current room.
void TQuoRoom::NextRoom() {
    if (!roomState || !engine) return;
    const int current = RoomToStepFrom();
    std::vector<int> list;
    if (cfgRec)
        for (int i = 0; i < std::min<int>(cfgRec->roomCount, kCfgMaxRooms); ++i)
            list.push_back(cfgRec->roomIds[std::size_t(i)]);
    int next = 0;
    const bool sequential = cfgRec && cfgRec->blockA[kARoomSelection] == 's';
    if (sequential) {
        if (!list.empty()) {
            int found = -1;
            // The loop runs to the end, so for a room listed twice the last place counts. The step
            // then wraps: in a list of three, index 2 leads back to index 0, and a room not in the
            // list leads to the first entry.
            for (int i = 0; i < int(list.size()); ++i)
                if (list[std::size_t(i)] == kCfgRoomBase + current) found = i;
            next = found < 0 ? list[0] : list[std::size_t((found + 1) % int(list.size()))];
        } else {
            next = kCfgRoomBase + (current >= kLastRoom || current < 0 ? 0 : current + 1);
        }
    } else {
        next =
            list.empty() ? kCfgRoomBase + int(Random(kRoomCount)) : list[Random(std::uint32_t(list.size()))];
    }
    // The engine's view count is replaced only while SelectRoom runs, because LoadRoomSettings may
    // read it, and is put back at the end so that the user's choice survives.
    const std::int16_t savedViews = engine->roomViewCount;
    if (cfgRec && cfgRec->blockA[kARandomViews]) {
        const std::uint32_t r = Random(6);
        // Draws 0 to 2 give one view, 3 and 4 give two, and 5 gives four.
        engine->roomViewCount = r == 5 ? 4 : r >= 3 ? 2 : 1;
    }
    roomState->settings.SetInt16(TRoomState::kViewCount, engine->roomViewCount);
    SelectRoom(next - kCfgRoomBase, true, false, false);
    engine->roomViewCount = savedViews;
}

// --- keys ---

bool TQuoRoom::Key(std::uint32_t key, int) {
    if (!roomState) return false;
    const RoomKeys::Binding* binding = RoomKeys::Find(key);
    if (!binding) return false;
    // Room keys step from the recorded room, with a number outside the table taken as 0. The key
    // counts as handled even when SelectRoom refuses.
    if (RoomKeys::SelectsRoom(binding->action)) {
        int recorded = roomState->settings.Int16(TRoomState::kRoomNumber);
        if (recorded < 0 || recorded > kLastRoom) recorded = 0;
        SelectRoom(RoomKeys::RoomAfter(binding->action, recorded), true, false, false);
        return true;
    }
    // The move is made in the Direct3D frame, so one set of key bindings works for both back ends.
    Observer o = GetObserver();
    RoomKeys::MoveObserver(*binding, o);
    StoreObserver(o);
    BumpCounters();
    UpdateViewMatrix();
    return true;
}

// --- script events ---

bool TQuoRoom::LoadScriptRoom() {
    // Brings the script's room block into the state and builds the room again if needed. A
    // recorded room outside the table is ignored and still returns true; false means that the
    // bubbles could not be stored.
    TScene* s = Scene();
    auto& block = scrPlayer->blocks.room;
    auto& st = roomState->settings;
    const int recorded = block.Int16(TRoomState::kRoomNumber);
    if (recorded < 0 || recorded > kLastRoom) return true;
    // A room code of 0 in the block asks for a rebuild. It is set here when the room, the bubble
    // count or the tile density differs from the state, or when no room is shown.
    if (recorded != st.Int16(TRoomState::kRoomNumber) || recorded != currentRoom || !s->roomShown ||
        block.Int16(TRoomState::kItemCountMirror) != st.Int16(TRoomState::kItemCountMirror) ||
        block.Byte(TRoomState::kTileDensity) != st.Byte(TRoomState::kTileDensity))
        block.SetInt16(TRoomState::kRoomCode, 0);
    currentRoom = recorded;
    st.Load(block.Data(), block.kSize);
    if (block.Int16(TRoomState::kRoomCode) == 0) {
        roomState->SetItems(nullptr, 0);
        const auto& items = scrPlayer->blocks.roomItems;
        int count = block.Int16(TRoomState::kItemCountMirror);
        if (count > 0 && block.Byte(TRoomState::kIncludeBubbles) && !items.empty()) {
            // The renderer draws at most 21 bubbles (one vertex buffer each,
            // one kept spare); a script asking for more gets the first 21.
            count = std::min({count, int(items.size()), kMaxBubbles});
            // A script recorded under the other renderer holds z with the opposite sign.
            const bool negate =
                block.Byte(TRoomState::kRendererLetter) != RoomOptByte(RoomOptsLayout::kRenderer);
            std::vector<std::uint8_t> bytes;
            try {
                bytes.resize(std::size_t(count) * TBubble::kSize);
            } catch (const std::bad_alloc&) {
                return false;
            }
            for (int i = 0; i < count; ++i) {
                std::uint8_t* item = bytes.data() + std::size_t(i) * TBubble::kSize;
                // The sign is changed in the copy, so the script's own items stay as recorded and
                // a later load starts from the same values.
                items[std::size_t(i)].Store(item);
                if (negate) LePutFloat(item, TBubble::kCentreZ, -LeGetFloat(item, TBubble::kCentreZ));
            }
            if (!roomState->SetItems(bytes.data(), count)) return false;
        } else {
            count = 0;
        }
        // The block takes over the number of bubbles really kept. A script asking for 30 gets 21,
        // and without this line the count comparison above would find a difference again at the
        // next event.
        block.SetInt16(TRoomState::kItemCountMirror, count);
        SelectRoom(recorded, true, false, true);
        // Loaded a second time so that the script's settings win over what SelectRoom wrote into
        // the state.
        st.Load(block.Data(), block.kSize);
    }
    currentRoom = recorded;
    st.SetInt16(TRoomState::kItemCountMirror, roomState->ItemCount());
    SetupView(false);
    // The motion members are copies of the state's bytes and must be refreshed after the last
    // load.
    rotations = st.Byte(TRoomState::kRotations) != 0;
    observerMotion = st.Byte(TRoomState::kObserverMotion) != 0;
    bubblesMotion = st.Byte(TRoomState::kBubblesMotion) != 0;
    bubblesSpin = st.Byte(TRoomState::kBubblesSpin) != 0;
    return true;
}

// Codes below 7009 first load the script's room; 7009 itself does nothing, and higher codes go
// straight to the motion. While the engine roams, the script does not move the observer or the
// bubbles.
void TQuoRoom::ApplyScriptEvent(short code, int) {
    if (!scrPlayer || !roomState || !Scene() || !engine) return;
    if (code < 7009 && !LoadScriptRoom()) return;
    if (engine->roamingOn || code == 7009) return;
    const bool bubbles = roomState->settings.Byte(TRoomState::kIncludeBubbles) != 0;
    // Without a running stream the observer stays put and only the bubbles move on.
    if (!scrPlayer->roomStream.active) {
        if (bubbles) {
            BumpCounters();
            MoveBubbles();
        }
        return;
    }
    if (!scrPlayer->StepRoomStream()) return;
    BumpCounters();
    // On hold or roam the step is counted as a change, but the observer keeps its position.
    if (scrPlayer->roomStream.hold || scrPlayer->roomStream.roam) return;
    roomState->observer = scrPlayer->roomStep;
    // The step replaces the whole observer record, so its z has the sign of the renderer named in
    // the state, which came from the script, and may need turning.
    if (roomState->settings.Byte(TRoomState::kRendererLetter) != RoomOptByte(RoomOptsLayout::kRenderer)) {
        auto& obs = roomState->observer;
        obs.SetFloat(TRoomState::kObsZ, -obs.Float(TRoomState::kObsZ));
    }
    UpdateViewMatrix();
    if (bubbles) MoveBubbles();
}

// --- textures ---

bool TQuoRoom::SetWindow(QWidget* window) {
    targetWindow = window;
    return ResetDevice();
}

// Visits the scene and the snapshots of each view, not only the attached one. When the pictures go
// too, roomShown is cleared, so the next SelectRoom outside a script starts afresh instead of
// rebuilding.
void TQuoRoom::ReleaseViewTextures(bool keepPictures) {
    if (!engine || !engine->optBlock) return;
    for (TEffView* view : engine->optBlock->views) {
        ReleaseRoomTextures(view->scene.get(), keepPictures);
        for (auto& snapshot : view->snapshots)
            ReleaseRoomTextures(snapshot.get(), keepPictures);
        if (!keepPictures && view->scene) view->scene->roomShown = 0;
    }
}

void TQuoRoom::ReloadTextures() {
    if (!engine || !engine->optBlock) return;
    for (TEffView* view : engine->optBlock->views) {
        BuildSceneTextures(view->scene.get());
        for (auto& snapshot : view->snapshots)
            BuildSceneTextures(snapshot.get());
    }
}

void TQuoRoom::ShownQuadrants(BrvImgUt::TDibImg* quadrants[4]) const {
    // Each quadrant falls back on its own to the plain plane when it has no shown one. An attached
    // view is required.
    for (int i = 0; i < 4; ++i)
        quadrants[i] = attachedView->ShownPlane(i) ? attachedView->ShownPlane(i) : attachedView->Plane(i);
}

// --- the frame ---

void TQuoRoom::Render(bool advance) {
    if (!BeginFrame()) return;
    // The step comes before drawing, so the frame shows the new position. With advance false the
    // same moment is drawn again.
    if (engine->roamingOn && advance) {
        StepRoaming();
        BumpCounters();
    }
    ClearFrame();
    if (SlotRecordExists(0)) ShowWallTexture();
    DrawRoom();
    DrawBubbles();
    EndFrame();
    // Read back only after EndFrame, when the drawing is complete, and only if the view keeps a
    // frame.
    if (attachedView->frame) ReadBack();
}

void TQuoRoom::DrawBubbles() {
    const std::vector<TBubble> bubbles = Bubbles();
    if (!roomState->settings.Byte(TRoomState::kIncludeBubbles) || bubbles.empty() || !BubblesReady()) return;
    const int b = roomState->bubbleTextureIndex;
    // The wall texture is still selected from Render, so a switch is needed only when the bubbles
    // use another slot.
    if (b != roomState->wallTextureIndex && SlotRecordExists(b)) ShowBubbleTexture(b);
    const int count = BubbleDrawCount(int(bubbles.size()));
    for (int i = 0; i < count; ++i) {
        const TBubble& bubble = bubbles[std::size_t(i)];
        // The spin stays in the unit its back end turns it in (OpenGL
        // degrees, wrapped at 360; Direct3D radians, wrapped at 2 pi), so a
        // bubble recorded by a script turns as it did; only the matrix wants
        // radians.
        DrawBubble(i, bubble, SpinInDegrees() ? bubble.spin * 0.017453292f : bubble.spin);
    }
    EndBubbles();
}

// --- read-back ---

BrvImgUt::TDibImg* TQuoRoom::OutputFrame() const {
    BrvImgUt::TDibImg* frame = attachedView ? attachedView->frame.get() : nullptr;
    // A frame of another size is refused, because the painting and mirroring here address its
    // pixels by output coordinates.
    if (!frame || !frame->HasPixels() || frame->width != outputWidth || frame->height != outputHeight)
        return nullptr;
    return frame;
}

void TQuoRoom::PaintBackground(BrvImgUt::TDibImg& frame, int left, int top, int right, int bottom) {
    const TScene* s = Scene();
    // Right and bottom are exclusive. Empty rectangles are normal here: PaintBorder passes them
    // when the area touches an edge of the output.
    if (!s || right <= left || bottom <= top) return;
    // The background picture is the view's source as placed.
    const BrvImgUt::TDibImg* back = attachedView->Source();
    if (s->BackgroundMode() >= PattOptsLayout::kPictureBackground && back && back->HasPixels())
        BrvImgUt::DibBlit::Copy(frame, left, top, right - left, bottom - top, *back, left, top);
    else
        BrvImgUt::DibBlit::Fill(frame, left, top, right, bottom, s->backgroundColor);
}

int TQuoRoom::RenderedViewTop() const {
    // Gives the top row of the one view that is really drawn. With an area at 50, 301 high and
    // split into four, a view is 150 high: counted from the bottom it starts at 50 + 301 - 150 =
    // 201, else at 50.
    return ViewsFromBottom() ? viewTop + areaHeight - viewHeight : viewTop;
}

int TQuoRoom::ViewsBlockTop() const {
    // Gives the top row of all views together: in the same example 50 + 301 - 300 = 51, so the
    // spare row lies above the views and not below.
    return ViewsFromBottom() ? viewTop + areaHeight - totalHeight : viewTop;
}

void TQuoRoom::PaintBorder(BrvImgUt::TDibImg& frame) {
    if (!subRectFlag) return;
    const int top = ViewsBlockTop();
    const int right = viewLeft + totalWidth, bottom = top + totalHeight;
    // The strips above and below take the full width and the side strips only the rows of the
    // views, so nothing is painted twice. For an 800 by 600 output with views at 100, 50 sized 400
    // by 300, they are 800 by 50, 100 by 300, 300 by 300 and 800 by 250.
    PaintBackground(frame, 0, 0, outputWidth, top);
    PaintBackground(frame, 0, top, viewLeft, bottom);
    PaintBackground(frame, right, top, outputWidth, bottom);
    PaintBackground(frame, 0, bottom, outputWidth, outputHeight);
}

namespace {

// to[k] = from[count - 1 - k] for count 24-bit pixels.
void ReversePixels(std::uint8_t* to, const std::uint8_t* from, int count) {
    if (count < 1) return;
    // Reading starts at the last pixel and runs backwards, so A B C is written as C B A. The two
    // runs must not overlap.
    from += 3 * std::ptrdiff_t(count - 1);
    for (int k = 0; k < count; ++k, to += 3, from -= 3) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
    }
}

} // namespace

// Only one view is drawn; the others are mirror images of it, made in the finished frame. Two
// views, or three, need a left-to-right copy, and four also need a pair turned top to bottom.
void TQuoRoom::MirrorViews(BrvImgUt::TDibImg& frame) {
    const int w = viewWidth, h = viewHeight, left = viewLeft;
    const bool fourFit = viewCount == 4 && areaWidth >= 2 * w && areaHeight >= 2 * h;
    // Every copy reads the drawn view and writes the others, so bands of
    // rows go to the workers: at screen size one thread took a good part of
    // a tick.
    if (viewCount > 1 && !fourFit && areaWidth >= 2 * w) {
        const int top = ViewsBlockTop();
        TRowBands::Run(top, top + totalHeight, 0, std::int64_t(w) * totalHeight, [&](int first, int end) {
            for (int y = first; y < end; ++y)
                ReversePixels(frame.PixelAt(left + w, y), frame.PixelAt(left, y), w);
        });
    } else if (fourFit) {
        // The drawn view's rows, and those of the pair of views turned top
        // to bottom: below it when it is drawn at the top, else above it.
        const int drawn = RenderedViewTop();
        const int turned = ViewsFromBottom() ? drawn - h : drawn + h;
        TRowBands::Run(0, h, 0, 3 * std::int64_t(w) * h, [&](int first, int end) {
            for (int y = first; y < end; ++y) {
                // Row y of the turned pair comes from row h - 1 - y of the drawn view, so the rows
                // that meet at the seam are equal: with h = 150, turned row 0 copies drawn row
                // 149.
                const std::uint8_t* mirrored = frame.PixelAt(left, drawn + h - 1 - y);
                ReversePixels(frame.PixelAt(left + w, drawn + y), frame.PixelAt(left, drawn + y), w);
                std::memcpy(frame.PixelAt(left, turned + y), mirrored, 3 * std::size_t(w));
                ReversePixels(frame.PixelAt(left + w, turned + y), mirrored, w);
            }
        });
    }
}

void TQuoRoom::ApplyMapAndMask(BrvImgUt::TDibImg& frame) {
    TScene* s = Scene();
    if (!s) return;
    const auto& qex = engine->optBlock->qexOpts;
    if (s->mapped && qex[QexOptsLayout::kMapInRooms]) {
        // While the show animates, the warp samples as the animated frames
        // do: both its levels come from the animation setting, and the
        // coarse one is dropped again after this frame.
        if (engine->timerActive) {
            attachedView->coarseLevel = qex[QexOptsLayout::kAnimSamples];
            s->mapAntialias = qex[QexOptsLayout::kAnimSamples];
        }
        // The warp reads from a copy because it writes over the frame itself. If the copy cannot
        // be made, the frame stays unwarped.
        BrvImgUt::TDibImg copy;
        if (copy.CopyFrom(frame)) attachedView->ResampleToOutput(&copy, &frame, false, false);
        attachedView->coarseLevel = 0;
    }
    // The mask comes after the warp, so its own shape is not distorted. Both the scene and the
    // room settings must ask for it.
    if (s->masked && roomState && roomState->settings.Byte(TRoomState::kMaskingFlag))
        attachedView->ApplyMask(&frame, false);
}

// --- textures ---

bool TQuoRoom::PrepareTextureRefresh(bool dxRules) {
    // Decides whether the room textures need a new picture and which slot serves the walls and
    // which the bubbles. False means that nothing has to be refilled.
    TScene* s = Scene();
    if (!s || !roomState) return false;
    TRoomState& r = *roomState;
    // An empty wall slot needs filling even when the scene has not changed. Without dxRules this
    // is recorded as a changed frame; with dxRules the next test lets it through and leaves the
    // mark alone.
    if (!dxRules && !SlotFilled(0)) s->frameChanged = 1;
    if (!s->frameChanged && !(dxRules && !SlotFilled(0))) return false;
    bool shift = false, drop = false;
    const auto& st = r.settings;
    const int tiling = st.Byte(TRoomState::kBubblesTiling);
    const bool flag1 = st.Byte(TRoomState::kFirstBubbleFlag) != 0,
               flag2 = st.Byte(TRoomState::kSecondBubbleFlag) != 0;
    if (st.Byte(TRoomState::kIncludeBubbles) && (tiling != 0 || flag1 || flag2) && SlotFilled(0)) {
        bool force = false;
        // With neither flag set, tiling 2 swaps the slots at each refresh, and other nonzero
        // values only when the render counter differs from the stamp. With a flag set, a swap
        // happens only if the slot numbers change.
        if (tiling != 0 && !flag1 && !flag2) force = tiling == 2 ? true : r.frameStamp != s->renderCounter;
        const int wall = flag2 ? 1 : 0, bubble = flag2 ? 0 : 1;
        // The second slot must exist before SwapSlots can exchange the two.
        if (!SlotRecordExists(1)) MakeSlotTexture(1, textureSize, Quality(), TilingLetter());
        if (wall != r.wallTextureIndex || bubble != r.bubbleTextureIndex || force) {
            r.wallTextureIndex = wall;
            r.bubbleTextureIndex = bubble;
            shift = true;
            SwapSlots();
        }
    } else {
        // With no separate bubble picture wanted, or slot 0 still empty, both uses share slot 0
        // and the second texture is given up.
        r.wallTextureIndex = 0;
        r.bubbleTextureIndex = 0;
        DropSlot(1);
        drop = true;
    }
    ++s->changeCounter;
    SnapshotRoomEffects(s, shift, drop);
    return true;
}
