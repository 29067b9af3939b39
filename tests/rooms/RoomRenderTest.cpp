// Every built-in room drawn through both back ends: the frames read back
// into the view agree, carry the effect's picture and leave no pixel
// unwritten. With QSS_ROOM_SHOTS set to a folder the frames are saved there
// as PNG pictures to look at.
#include "RoomTestEnv.h"

#include <QDir>

namespace {

class RoomRender : public roomtest::RoomEnv, public ::testing::WithParamInterface<int> {};

TEST_P(RoomRender, BothBackEndsDrawTheSameRoom) {
    const int room = GetParam();
    SetRoomOpts('O', room);
    BrvImgUt::TDibImg frames[2];
    const char letters[2] = {'O', '9'};
    for (int i = 0; i < 2; ++i) {
        SeedRandom(7);
        auto renderer = MakeRenderer(letters[i]);
        if (!renderer) return RendererDidNotStart(letters[i]);
        ASSERT_EQ(renderer->CurrentRoom(), room);
        RenderRoom(*renderer);
        ASSERT_TRUE(frames[i].CopyFrom(*view->frame));
        EXPECT_EQ(kaleidotest::UnwrittenPixels(frames[i]), 0) << letters[i];
        EXPECT_GE(LevelsShown(frames[i]), 3) << letters[i];
        const QString shots = qEnvironmentVariable("QSS_ROOM_SHOTS");
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            ToImage(frames[i]).save(QStringLiteral("%1/room%2-%3.png")
                                        .arg(shots)
                                        .arg(room, 2, 10, QChar('0'))
                                        .arg(letters[i] == '9' ? "d3d9" : "opengl"));
        }
    }
    EXPECT_LT(MeanDifference(frames[0], frames[1]), 12.0) << "room " << room;
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, RoomRender, ::testing::Range(0, 12));

} // namespace
