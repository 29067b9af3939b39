// Byte layouts of the family parameter blocks: every named field lands at
// its stored offset, little-endian, and nothing else in the block moves.
#include "engine/TColorAnim.h"
#include "engine/TFunParams.h"
#include "engine/TM3DParams.h"
#include "engine/TMirParams.h"
#include "engine/TMirPoly.h"
#include "engine/TQuoParams.h"
#include "engine/TTileStep.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Writes through `set` into a zeroed block and expects exactly the bytes
// `expected` at `offset`, zeros elsewhere.
template <class Block>
void ExpectWrite(const char* what, std::size_t offset, std::vector<std::uint8_t> expected,
                 const std::function<void(Block&)>& set) {
    // Nothing clears the block here: the check relies on a new block starting with all bytes zero.
    Block block;
    set(block);
    for (std::size_t i = 0; i < Block::kSize; ++i) {
        const bool inside = i >= offset && i < offset + expected.size();
        const std::uint8_t want = inside ? expected[i - offset] : 0;
        EXPECT_EQ(block.bytes[i], want) << what << " byte " << i;
    }
}

// Byte offsets within a block. The tests fill this by position, so a new or moved member means
// reordering every brace list.
struct GeometryOffsets {
    std::size_t type, originX, originY, width, height, posX, posY, offX, offY, quarter, fit;
};

// Runs the same checks on each family. The blocks share setter names but not offsets, so the
// caller passes the offsets in.
template <class Block> void ExpectGeometry(const GeometryOffsets& o) {
    ExpectWrite<Block>("type", o.type, {0x34, 0x12}, [](Block& b) { b.SetTypeCode(0x1234); });
    // The other half of the pair is set to 0, so its bytes stay zero and the check sees one field
    // at a time. -2 is 0xFFFE, stored as FE FF, and 400 is 0x0190, stored as 90 01.
    ExpectWrite<Block>("origin x", o.originX, {0xFE, 0xFF}, [](Block& b) { b.SetOrigin(-2, 0); });
    ExpectWrite<Block>("origin y", o.originY, {0x90, 0x01}, [](Block& b) { b.SetOrigin(0, 400); });
    ExpectWrite<Block>("width", o.width, {0x5E, 0x01}, [](Block& b) { b.SetWidth(350); });
    ExpectWrite<Block>("height", o.height, {0x07, 0x00}, [](Block& b) { b.SetHeight(7); });
    // -32767 is 0x8001 and 32767 is 0x7FFF, so both ends of the signed range are written without
    // being pinned.
    ExpectWrite<Block>("position x", o.posX, {0x01, 0x80}, [](Block& b) { b.SetPosition(-32767, 0); });
    ExpectWrite<Block>("position y", o.posY, {0xFF, 0x7F}, [](Block& b) { b.SetPosition(0, 32767); });
    ExpectWrite<Block>("offset x", o.offX, {0x0A, 0x00}, [](Block& b) { b.SetOffset(10, 0); });
    ExpectWrite<Block>("offset y", o.offY, {0xF6, 0xFF}, [](Block& b) { b.SetOffset(0, -10); });
    ExpectWrite<Block>("quarter turns", o.quarter, {0x03, 0x00}, [](Block& b) { b.SetQuarterTurns(3); });
    // One expected byte means the flag must not spill over: a 16-bit write of 1 would pass, but a
    // write at the byte before would fail.
    ExpectWrite<Block>("fit flag", o.fit, {0x01}, [](Block& b) { b.SetFitFlag(1); });

    // Reading back shows that the sign survives: -45 must not come back as 65491.
    Block block;
    block.SetPosition(123, -45);
    EXPECT_EQ(block.PositionX(), 123);
    EXPECT_EQ(block.PositionY(), -45);
}

TEST(RecordBlocks, GeometryFieldsSitAtTheirStoredOffsets) {
    // TQuoParams starts with the type code. In the other three families the type code comes at 2,
    // after the single-byte fields at the front, and the position moves with the fields stored
    // between size and position.
    ExpectGeometry<TQuoParams>({0, 2, 4, 6, 8, 16, 18, 20, 22, 24, 27});
    ExpectGeometry<TMirParams>({2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 23});
    ExpectGeometry<TM3DParams>({2, 4, 6, 8, 10, 32, 34, 36, 38, 40, 43});
    ExpectGeometry<TFunParams>({2, 4, 6, 8, 10, 16, 18, 20, 22, 24, 27});
}

TEST(RecordBlocks, SixteenBitFieldsArePinnedRatherThanWrapped) {
    TQuoParams block;
    // Wrapping to 16 bits would turn 40000 into -25536 and -40000 into 25536, putting the picture
    // on the opposite side.
    block.SetPosition(40000, -40000);
    EXPECT_EQ(block.PositionX(), 32767);
    EXPECT_EQ(block.PositionY(), -32768);
    // The low 16 bits of this value are all zero, so narrowing before the range check would store
    // a width of 0. The setter has to compare the wide value first.
    block.SetWidth(std::int64_t(1) << 40);
    EXPECT_EQ(block.Width(), 32767);
}

TEST(RecordBlocks, KaleidoscopeFields) {
    ExpectWrite<TQuoParams>("split mode", 10, {0x02, 0x00}, [](TQuoParams& b) { b.SetSplitMode(2); });
    // 1.0f is 0x3F800000.
    ExpectWrite<TQuoParams>("wedge angle", 12, {0x00, 0x00, 0x80, 0x3F},
                            [](TQuoParams& b) { b.SetWedgeAngle(1.0f); });
    // 35999 is 0x8C9F. Read as a signed 16-bit number it would be -29537, hence the read-back
    // below.
    ExpectWrite<TQuoParams>("start angle", 28, {0x9F, 0x8C}, [](TQuoParams& b) { b.SetStartAngle(35999); });
    ExpectWrite<TQuoParams>("split flag", 30, {0x01}, [](TQuoParams& b) { b.SetSplitFlag(1); });
    TQuoParams block;
    block.SetStartAngle(35999);
    EXPECT_EQ(block.StartAngle(), 35999); // unsigned: above the int16 range
}

TEST(RecordBlocks, MirrorFields) {
    ExpectWrite<TMirParams>("kind", 0, {'E'}, [](TMirParams& b) { b.SetKindLetter('E'); });
    ExpectWrite<TMirParams>("split", 1, {1}, [](TMirParams& b) { b.SetSplitFlag(1); });
    ExpectWrite<TMirParams>("marker", 24, {0xCE, 0x00}, [](TMirParams& b) { b.SetSizeMarker(206); });
    // The indexed fields lie in runs, one after another. Byte 29 for entry 3 puts the first flag
    // at 26, and percent entry 9 at 45 puts the first percent at 36, so ten flags fill 26 to 35
    // and ten percents 36 to 45, right up to the ripple flags at 46.
    ExpectWrite<TMirParams>("scale on[3]", 29, {1}, [](TMirParams& b) { b.SetScaleOn(3, 1); });
    ExpectWrite<TMirParams>("scale %[9]", 45, {200}, [](TMirParams& b) { b.SetScalePercent(9, 200); });
    ExpectWrite<TMirParams>("ripple on[0]", 46, {1}, [](TMirParams& b) { b.SetRippleOn(0, 1); });
    // Periods and widths take two bytes an entry: entry 9 at 74 means the run starts at 74 - 18 =
    // 56.
    ExpectWrite<TMirParams>("ripple period[9]", 74, {0x58, 0x00},
                            [](TMirParams& b) { b.SetRipplePeriod(9, 88); });
    ExpectWrite<TMirParams>("saw on[1]", 77, {1}, [](TMirParams& b) { b.SetSawOn(1, 1); });
    ExpectWrite<TMirParams>("saw width[2]", 90, {0x21, 0x00}, [](TMirParams& b) { b.SetSawWidth(2, 33); });
    // The angle is one signed byte: -30 is stored as 256 - 30 = 226, or 0xE2.
    ExpectWrite<TMirParams>("saw angle[4]", 110, {0xE2}, [](TMirParams& b) { b.SetSawAngle(4, -30); });
    ExpectWrite<TMirParams>("wave on[5]", 121, {1}, [](TMirParams& b) { b.SetWaveOn(5, 1); });
    ExpectWrite<TMirParams>("wave period[1]", 128, {0x9D, 0xFF},
                            [](TMirParams& b) { b.SetWavePeriod(1, -99); });
    ExpectWrite<TMirParams>("clip[9]", 155, {1}, [](TMirParams& b) { b.SetClipFlag(9, 1); });
    TMirParams block;
    block.SetSawAngle(4, -30);
    EXPECT_EQ(block.SawAngle(4), -30);
}

TEST(RecordBlocks, MirrorPolygonFields) {
    // Eleven points are stored as separate runs: x floats from 0, y floats from 44, then 16-bit
    // screen x from 88 and screen y from 110. Entry 10 of the last run is therefore at 110 + 20 =
    // 130.
    ExpectWrite<TMirPoly>("norm x[1]", 4, {0x00, 0x00, 0x00, 0x3F}, [](TMirPoly& p) { p.SetNormX(1, 0.5f); });
    ExpectWrite<TMirPoly>("norm y[10]", 84, {0x00, 0x00, 0x80, 0x3F},
                          [](TMirPoly& p) { p.SetNormY(10, 1.0f); });
    ExpectWrite<TMirPoly>("screen x[0]", 88, {0x10, 0x00}, [](TMirPoly& p) { p.SetScreenX(0, 16); });
    ExpectWrite<TMirPoly>("screen y[10]", 130, {0xFF, 0xFF}, [](TMirPoly& p) { p.SetScreenY(10, -1); });
    ExpectWrite<TMirPoly>("points", 132, {0x05, 0x00}, [](TMirPoly& p) { p.SetPointCount(5); });
    ExpectWrite<TMirPoly>("style", 134, {2}, [](TMirPoly& p) { p.SetStyle(2); });
    ExpectWrite<TMirPoly>("spare", 135, {1}, [](TMirPoly& p) { p.SetSpare(1); });

    // The stored count can hold any 16-bit value, while the point arrays have 11 entries.
    // UsablePointCount limits it to 0 to 11, so 300 gives 11 and -4 gives 0; loops over the points
    // should use it.
    TMirPoly damaged;
    damaged.SetPointCount(300);
    EXPECT_EQ(damaged.UsablePointCount(), 11);
    damaged.SetPointCount(-4);
    EXPECT_EQ(damaged.UsablePointCount(), 0);
}

TEST(RecordBlocks, ThreeDMirrorFields) {
    ExpectWrite<TM3DParams>("lead", 0, {' '}, [](TM3DParams& b) { b.SetLeadByte(' '); });
    ExpectWrite<TM3DParams>("curvature", 12, {0x00, 0x00, 0x80, 0x3E},
                            [](TM3DParams& b) { b.SetCurvature(0.25f); });
    ExpectWrite<TM3DParams>("tilt", 16, {0x00, 0x00, 0x80, 0xBF}, [](TM3DParams& b) { b.SetTilt(-1.0f); });
    ExpectWrite<TM3DParams>("first size", 20, {0x0A, 0x00}, [](TM3DParams& b) { b.SetMirrorHeight(10); });
    ExpectWrite<TM3DParams>("second size", 24, {0x19, 0x00}, [](TM3DParams& b) { b.SetWavelength(25); });
    // One call writes two 16-bit values side by side, 50 being 0x32 in each.
    ExpectWrite<TM3DParams>("ripple centre", 28, {0x32, 0x00, 0x32, 0x00},
                            [](TM3DParams& b) { b.SetRippleCentre(50, 50); });
}

TEST(RecordBlocks, FunnelFields) {
    ExpectWrite<TFunParams>("option code", 0, {11}, [](TFunParams& b) { b.SetOptionCode(11); });
    ExpectWrite<TFunParams>("band", 12, {0x32, 0x00}, [](TFunParams& b) { b.SetBandWidth(50); });
    ExpectWrite<TFunParams>("split mode", 14, {0x01, 0x00}, [](TFunParams& b) { b.SetSplitMode(1); });
    ExpectWrite<TFunParams>("wedges", 28, {8}, [](TFunParams& b) { b.SetWedgeCount(8); });
    // 175 is above 127, so it fits this single byte only as an unsigned value.
    ExpectWrite<TFunParams>("tilt", 29, {175}, [](TFunParams& b) { b.SetTilt(175); });
    ExpectWrite<TFunParams>("start angle", 30, {0x5E, 0x1A}, [](TFunParams& b) { b.SetStartAngle(6750); });
}

TEST(RecordBlocks, ColorAnimationFields) {
    ExpectWrite<TColorAnim>("steps", 2, {0x00, 0x01}, [](TColorAnim& b) { b.SetStepsPerCycle(256); });
    // Shifts are 16-bit entries, so index 2 at byte 10 puts the first one at 6.
    ExpectWrite<TColorAnim>("third shift", 10, {0x03, 0x00}, [](TColorAnim& b) { b.SetShift(2, 3); });
    ExpectWrite<TColorAnim>("method", 12, {4}, [](TColorAnim& b) { b.SetColorize(4); });
    ExpectWrite<TColorAnim>("cycle type", 13, {1}, [](TColorAnim& b) { b.SetCycleType(1); });
}

TEST(RecordBlocks, LoadAndStoreKeepEveryByte) {
    std::uint8_t raw[206];
    for (int i = 0; i < 206; ++i)
        raw[i] = std::uint8_t(i * 7 + 3);
    TMirParams block;
    block.Load(raw, sizeof raw);
    std::uint8_t back[206] = {};
    block.Store(back);
    EXPECT_EQ(std::memcmp(raw, back, sizeof raw), 0);

    // A short source leaves the rest of the block zero.
    TQuoParams quo;
    // The fill stands for an earlier load. Load has to clear what the four source bytes do not
    // cover, or 0xAA would remain at byte 4.
    quo.bytes.fill(0xAA);
    quo.Load(raw, 4);
    EXPECT_EQ(quo.bytes[3], raw[3]);
    EXPECT_EQ(quo.bytes[4], 0);
}

} // namespace
