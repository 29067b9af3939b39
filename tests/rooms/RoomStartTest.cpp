// A room case whose renderer does not start fails: test.sh always has a
// display and Mesa, so a renderer that no longer starts must not pass as
// skipped. Only QSS_ROOMS_MAY_SKIP=1, set by hand on a machine without
// OpenGL, turns the failure into a skip.
#include "RoomTestEnv.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>

#include <string>

namespace {

struct StartCase {
    char letter;
    const char* setting; // null: not set
    bool skips;
};

class RoomStart : public roomtest::RoomEnv, public ::testing::WithParamInterface<StartCase> {
  protected:
    // The start every room case makes, with the outcome it reports.
    void StartAsTheRoomCasesDo(char letter) {
        auto renderer = MakeRenderer(letter);
        if (!renderer) return RendererDidNotStart(letter);
    }
};

// An output of no width leaves either back end without a target to draw
// into, so Init fails as it would where the driver cannot start.
TEST_P(RoomStart, ARendererThatCannotStartFailsTheCaseUnlessSkippingIsAllowed) {
    const StartCase& c = GetParam();
    const EnvGuard setting("QSS_ROOMS_MAY_SKIP");
    if (c.setting)
        qputenv("QSS_ROOMS_MAY_SKIP", c.setting);
    else
        qunsetenv("QSS_ROOMS_MAY_SKIP");
    engine->optBlock->outputWidth = 0;
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        StartAsTheRoomCasesDo(c.letter);
    }
    engine->optBlock->outputWidth = kOutputWidth;
    ASSERT_EQ(results.size(), 1);
    const ::testing::TestPartResult& result = results.GetTestPartResult(0);
    EXPECT_EQ(result.type(),
              c.skips ? ::testing::TestPartResult::kSkip : ::testing::TestPartResult::kFatalFailure);
    EXPECT_THAT(result.message(), ::testing::HasSubstr("rooms renderer did not start"));
    if (!c.skips) {
        EXPECT_THAT(result.message(), ::testing::HasSubstr("QSS_ROOMS_MAY_SKIP=1"));
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, RoomStart,
                         ::testing::Values(StartCase{'O', nullptr, false}, StartCase{'9', nullptr, false},
                                           StartCase{'O', "1", true}, StartCase{'9', "1", true},
                                           StartCase{'O', "0", false}, StartCase{'O', "", false}),
                         [](const auto& info) {
                             const StartCase& c = info.param;
                             const std::string setting = !c.setting   ? "Unset"
                                                         : *c.setting ? std::string("Is") + c.setting
                                                                      : "Empty";
                             return std::string(c.letter == '9' ? "D3D9" : "OpenGL") + "Setting" + setting;
                         });

} // namespace
