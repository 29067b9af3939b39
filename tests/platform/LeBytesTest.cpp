// The byte-order helper: each form lays a value out in the order its file
// format states, reads it back unchanged, and the checked read refuses a
// field that does not lie wholly inside its block.
#include "platform/LeBytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(LeBytesTest, LittleEndianFieldsAtAnOffset) {
    // The 0xEE fill shows up any write outside the three fields: bytes 0 and 11 must keep it. The
    // fields start at odd offsets, so the helper has to cope with unaligned addresses.
    Bytes b(12, 0xEE);
    LePut16(b.data(), 1, -2);
    LePut32(b.data(), 3, 0x12345678);
    LePutFloat(b.data(), 7, 0.35f);
    // -2 is 0xFFFE, stored as FE FF; 0.35f has the bits 0x3EB33333, stored as 33 33 B3 3E.
    EXPECT_EQ(b, (Bytes{0xEE, 0xFE, 0xFF, 0x78, 0x56, 0x34, 0x12, 0x33, 0x33, 0xB3, 0x3E, 0xEE}));
    EXPECT_EQ(LeGet16(b.data(), 1), -2);
    EXPECT_EQ(LeGetU16(b.data(), 1), 0xFFFE);
    EXPECT_EQ(LeGet32(b.data(), 3), 0x12345678);
    EXPECT_EQ(LeGetU32(b.data() + 3), 0x12345678u);
    EXPECT_FLOAT_EQ(LeGetFloat(b.data(), 7), 0.35f);
}

TEST(LeBytesTest, WritesKeepTheLowBitsOfWiderValues) {
    Bytes b(6, 0);
    // 0x12345 loses its top digit and leaves 0x2345; the 33 one bits below leave 0xFFFFFFFF, which
    // the signed read returns as -1.
    LePut16(b.data(), 0, 0x12345);
    LePut32(b.data(), 2, std::int64_t(0x1FFFFFFFF));
    EXPECT_EQ(b, (Bytes{0x45, 0x23, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(LeGet32(b.data(), 2), -1);
}

TEST(LeBytesTest, BigEndianAndOrderedFormsAgree) {
    Bytes big(6, 0), little(6, 0);
    BePut16(big.data(), 0, 0x0102);
    BePut32(big.data(), 2, 0x03040506);
    EXPECT_EQ(big, (Bytes{1, 2, 3, 4, 5, 6}));
    // The last argument picks the order, false meaning little-endian.
    PutU16(little.data(), 0, 0x0102, false);
    PutU32(little.data(), 2, 0x03040506, false);
    EXPECT_EQ(little, (Bytes{2, 1, 6, 5, 4, 3}));
    for (const bool bigEndian : {false, true}) {
        const Bytes& b = bigEndian ? big : little;
        EXPECT_EQ(GetU16(b.data(), 0, bigEndian), 0x0102) << bigEndian;
        EXPECT_EQ(GetU32(b.data(), 2, bigEndian), 0x03040506u) << bigEndian;
    }
    EXPECT_EQ(BeGetU16(big.data()), 0x0102);
    EXPECT_EQ(BeGetU32(big.data(), 2), 0x03040506u);
}

struct CheckedCase {
    std::size_t blockSize;
    std::size_t offset;
    bool fits;
};

class CheckedRead : public ::testing::TestWithParam<CheckedCase> {};

TEST_P(CheckedRead, RefusesAFieldOutsideTheBlock) {
    const CheckedCase& c = GetParam();
    Bytes block(c.blockSize, 0x5A);
    // 7 differs from 0x5A5A, so a refused read that still wrote would be seen. Both block bytes
    // are equal, so the order passed does not matter here.
    std::uint16_t out = 7;
    EXPECT_EQ(ReadU16(block, c.offset, true, out), c.fits);
    EXPECT_EQ(out, c.fits ? 0x5A5A : 7) << "a refused read leaves out untouched";
}

// In a block of 4, offset 2 is the last that fits, using bytes 2 and 3. The two largest offsets
// guard against overflow: adding the field's 2 bytes wraps them to 1 and 0, which a plain offset +
// 2 <= size would accept. Sizes 0 and 1 do the same for size - 2, which would wrap to a huge
// limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckedRead,
    ::testing::Values(CheckedCase{4, 0, true}, CheckedCase{4, 2, true}, CheckedCase{4, 3, false},
                      CheckedCase{4, 4, false}, CheckedCase{0, 0, false}, CheckedCase{1, 0, false},
                      CheckedCase{4, std::numeric_limits<std::size_t>::max(), false},
                      CheckedCase{4, std::numeric_limits<std::size_t>::max() - 1, false}));

} // namespace
