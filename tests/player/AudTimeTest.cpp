// Time texts, slider positions, the place within a CD track and the audio
// file types.
#include "player/TAudTime.h"

#include <gtest/gtest.h>

namespace {

struct TimeCase {
    std::uint32_t milliseconds;
    const char* text;
};

class TimeTextTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeTextTest, MinutesUnpaddedSecondsTwoDigits) {
    // The left side is a std::string, so the comparison with the const char* is by characters, not
    // by pointer.
    EXPECT_EQ(TAudTime::TimeText(GetParam().milliseconds).toStdString(), GetParam().text);
}

// Part seconds are dropped, not rounded: 9999 ms gives 0:09. Minutes run on past the hour, so 3725
// s is 62:05, and the largest value, 4294967 s, is 71582 * 60 + 47.
INSTANTIATE_TEST_SUITE_P(Texts, TimeTextTest,
                         ::testing::Values(TimeCase{0, "0:00"}, TimeCase{9999, "0:09"},
                                           TimeCase{95000, "1:35"}, TimeCase{605000, "10:05"},
                                           TimeCase{3725000, "62:05"}, TimeCase{3725999, "62:05"},
                                           TimeCase{0xFFFFFFFFu, "71582:47"}));

TEST(SliderPosition, ScalesElapsedToTwoHundredAndStaysThere) {
    EXPECT_EQ(TAudTime::SliderPosition(0, 240000), 0);
    EXPECT_EQ(TAudTime::SliderPosition(120000, 240000), 100);
    EXPECT_EQ(TAudTime::SliderPosition(240000, 240000), 200);
    // A length of zero must give 0 instead of a division by zero.
    EXPECT_EQ(TAudTime::SliderPosition(500, 0), 0);
    // Large values do not overflow on the way.
    EXPECT_EQ(TAudTime::SliderPosition(0xFFFFFFFFu, 0xFFFFFFFFu), 200);
    // Elapsed time beyond the length stays at the slider's end.
    EXPECT_EQ(TAudTime::SliderPosition(0xFFFFFFFFu, 1000), 200);
}

TEST(ElapsedInTrack, PositionBeforeTheTrackCountsAsItsStart) {
    EXPECT_EQ(TAudTime::ElapsedInTrack(65000, 60000), 5000u);
    EXPECT_EQ(TAudTime::ElapsedInTrack(60000, 60000), 0u);
    // Read while the drive still settles after a seek: no wrap to ~4e9.
    EXPECT_EQ(TAudTime::ElapsedInTrack(59990, 60000), 0u);
    // Plain unsigned subtraction would wrap to 16 here, a believable time, so the two values must
    // be compared before subtracting.
    EXPECT_EQ(TAudTime::ElapsedInTrack(0, 0xFFFFFFF0u), 0u);
}

TEST(TrackTitle, TwoBlanksAfterTheColon) {
    EXPECT_EQ(TAudTime::TrackTitle(QStringLiteral("CD"), 3, 12).toStdString(), "CD - Track:  3 of 12");
}

TEST(AudioFileTypes, ExtensionInAnyCase) {
    for (const char* name : {"a.wav", "b.MP3", "c.Flac", "d.ogg", "e.aiff", "f.midi", "g.asf", "x.y.mpc"})
        EXPECT_TRUE(TAudTime::IsAudioFile(QString::fromLatin1(name))) << name;
    // Only the text after the last dot counts, and a bare "wav" has no dot.
    for (const char* name : {"c.txt", "wav", "a.wav.bak", "a.", "a.m4a", ".hidden"})
        EXPECT_FALSE(TAudTime::IsAudioFile(QString::fromLatin1(name))) << name;
}

} // namespace
