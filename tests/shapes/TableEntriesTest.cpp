// The table entries every shape Build writes: the lane form must give the
// plain form's bytes for every point a mapping can hand it, including the
// offsets the tables clamp and the values that are no numbers at all.
#include "engine/MappingTables.h"
#include "shapes/TTableEntries.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A sample offset and what its pair must hold.
struct Expected {
    float x, y;
    std::int16_t pairX, pairY;
};

class TableEntryPairs : public testing::TestWithParam<Expected> {};

// The plain form's rule, spelt out: hundredths truncated toward zero, held to
// -32767 .. 32767, and 0 for what is no number.
TEST_P(TableEntryPairs, LanesAndPlainFormGiveTheRulesPair) {
    const Expected& e = GetParam();
    TSamplePoint points[9];
    points[0] = {10.0f, 20.0f};
    for (int k = 1; k < 9; ++k)
        points[k] = {10.0f + e.x, 20.0f + e.y};
    std::int16_t plain[16], lanes[16];
    TTableEntries::PairsScalar(points, 9, plain);
    TTableEntries::PairsLanes(points, 9, lanes);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(plain[2 * k], e.pairX) << "sample " << k + 1;
        EXPECT_EQ(plain[2 * k + 1], e.pairY) << "sample " << k + 1;
    }
    EXPECT_EQ(0, std::memcmp(plain, lanes, sizeof plain));
}

INSTANTIATE_TEST_SUITE_P(Offsets, TableEntryPairs,
                         testing::Values(Expected{0.25f, -0.25f, 25, -25}, Expected{0.005f, -0.005f, 0, 0},
                                         Expected{-0.0199f, 0.0199f, -1, 1},
                                         Expected{327.0f, -327.0f, 32700, -32700},
                                         Expected{330.0f, -330.0f, 32767, -32767},
                                         Expected{1e30f, -1e30f, 32767, -32767},
                                         Expected{kInf, -kInf, 32767, -32767}, Expected{kNaN, 1.0f, 0, 100}));

// Samples not taken are (0, 0) in both forms, whatever the first point is.
TEST(TableEntries, SamplesNotTakenStayEmpty) {
    for (const float first : {0.0f, -3.5f, kNaN, kInf}) {
        for (const int samples : {1, 5, 9}) {
            SCOPED_TRACE(testing::Message() << "first " << first << " samples " << samples);
            TSamplePoint points[9];
            for (int k = 0; k < 9; ++k)
                points[k] = {first + float(k), first - float(k)};
            std::int16_t plain[16], lanes[16];
            TTableEntries::PairsScalar(points, samples, plain);
            TTableEntries::PairsLanes(points, samples, lanes);
            EXPECT_EQ(0, std::memcmp(plain, lanes, sizeof plain));
            for (int v = 2 * (samples - 1); v < 16; ++v)
                EXPECT_EQ(plain[v], 0) << "value " << v;
        }
    }
}

// Random bit patterns reach every kind of float: large and tiny, negative
// zero, subnormal, infinite and NaN.
TEST(TableEntries, LanesMatchThePlainFormForAnyPoints) {
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> near(-400.0f, 400.0f);
    for (int round = 0; round < 200000; ++round) {
        TSamplePoint points[9];
        for (TSamplePoint& p : points) {
            if (round % 3 == 0) {
                const std::uint32_t bits[2] = {std::uint32_t(random()), std::uint32_t(random())};
                std::memcpy(&p.x, &bits[0], sizeof p.x);
                std::memcpy(&p.y, &bits[1], sizeof p.y);
            } else {
                p = {near(random), near(random)};
            }
        }
        const int samples = round % 5 == 0 ? 5 : 9;
        std::int16_t plain[16], lanes[16];
        TTableEntries::PairsScalar(points, samples, plain);
        TTableEntries::PairsLanes(points, samples, lanes);
        ASSERT_EQ(0, std::memcmp(plain, lanes, sizeof plain)) << "round " << round;
    }
}

// Whole tables written through Put (streamed) and PutScalar hold the same
// bytes, for every table set an antialias level makes.
TEST(TableEntries, PutWritesThePlainFormsTables) {
    struct Level {
        int subTables;
        int samples;
    };
    for (const Level level : {Level{0, 1}, Level{1, 5}, Level{2, 9}}) {
        SCOPED_TRACE(testing::Message() << "samples " << level.samples);
        const int width = 37, height = 11;
        MappingTables streamed, plain;
        ASSERT_TRUE(streamed.Allocate(width, height, level.subTables));
        ASSERT_TRUE(plain.Allocate(width, height, level.subTables));
        const TTableEntries a(streamed, level.samples), b(plain, level.samples);
        for (int row = 0; row < height; ++row) {
            for (int col = 0; col < width; ++col) {
                TSamplePoint points[9];
                for (int k = 0; k < 9; ++k)
                    points[k] = {float(col) + 0.37f * float(k * k) - 1.0f, float(row) - 41.3f * float(k)};
                a.Put(col, row, points);
                b.PutScalar(col, row, points);
            }
        }
        TTableEntries::Finish();
        const std::size_t pixels = std::size_t(width) * height;
        EXPECT_EQ(0, std::memcmp(streamed.Coords(), plain.Coords(), pixels * 2 * sizeof(float)));
        if (level.subTables >= 1)
            EXPECT_EQ(0, std::memcmp(streamed.SubA(), plain.SubA(), pixels * 8 * sizeof(std::int16_t)));
        if (level.subTables >= 2)
            EXPECT_EQ(0, std::memcmp(streamed.SubB(), plain.SubB(), pixels * 8 * sizeof(std::int16_t)));
    }
}

} // namespace
