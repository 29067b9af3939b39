// The screensaver switch: every form of the switch, numbers after it, and
// a program path whose folders contain hyphens.
#include "app/TSaverCmdLine.h"

#include <gtest/gtest.h>

namespace {

// One row of the parse table: args goes through Parse, and the other fields are what the result
// must hold.
struct CmdCase {
    const char* args;
    // A blank means no switch was found; '\0' means a slash or hyphen with nothing after it. The
    // first configures, the second gives kNone.
    char modeChar;
    // 0 when no number follows, which turns a preview request into kNone.
    std::uint32_t handle;
    SaverMode mode;
};

class CmdLineTable : public ::testing::TestWithParam<CmdCase> {};

TEST_P(CmdLineTable, ModeCharacterHandleAndMode) {
    const CmdCase& c = GetParam();
    const TSaverCmdLine line = TSaverCmdLine::Parse(c.args);
    EXPECT_EQ(line.modeChar, c.modeChar) << c.args;
    EXPECT_EQ(line.handle, c.handle) << c.args;
    EXPECT_EQ(line.Mode(), c.mode) << c.args;
}

using L = SaverMode;
// Letter case isn't uniformly folded: "/s" gives 'S', but "/l" and "/a" keep theirs. 4294967297 is
// 2^32 + 1, hence 1; the 23-digit number expects all bits set, a saturated value rather than its
// own low bits.
const CmdCase kCmdCases[] = {
    {"/s", 'S', 0, L::kSaver},
    {"-s", 'S', 0, L::kSaver},
    {"/S", 'S', 0, L::kSaver},
    {"/s 1234", 'S', 1234, L::kSaver},
    {"/p 4242", 'P', 4242, L::kPreview},
    {"/P:77", 'P', 77, L::kPreview},
    {"/l 4242", 'l', 4242, L::kPreview},
    {"/L 4242", 'L', 4242, L::kPreview},
    {"/p", 'P', 0, L::kNone},
    {"/p 0", 'P', 0, L::kNone},
    {"/p abc", 'P', 0, L::kNone},
    // Only the low 32 bits of a long number count.
    {"/p 4294967297", 'P', 1, L::kPreview},
    {"/p 99999999999999999999999", 'P', 0xFFFFFFFFu, L::kPreview},
    {"/c", 'C', 0, L::kConfigure},
    {"/c:1234", 'C', 1234, L::kConfigure},
    {"/C", 'C', 0, L::kConfigure},
    {"/w", 'W', 0, L::kConfigure},
    {"/W", 'W', 0, L::kConfigure},
    {"", ' ', 0, L::kConfigure},
    {"plain words", ' ', 0, L::kConfigure},
    {"/d", 'D', 0, L::kNone},
    {"/D", 'D', 0, L::kNone},
    {"/a", 'a', 0, L::kNone},
    {"/", '\0', 0, L::kNone},
    {"x -", '\0', 0, L::kNone},
};
INSTANTIATE_TEST_SUITE_P(Switches, CmdLineTable, ::testing::ValuesIn(kCmdCases));

TEST(CmdLine, HyphenInProgramPathIsNotASwitch) {
    char prog[] = "/opt/my-saver/bin-x/quorelss";
    char sw[] = "/s";
    char* argv[] = {prog, sw, nullptr};
    const TSaverCmdLine line = TSaverCmdLine::Parse(TSaverCmdLine::JoinArguments(2, argv));
    EXPECT_EQ(line.modeChar, 'S');
    // With the path alone the result must match the empty-string row; the "-s" in "my-saver" would
    // otherwise pass for the saver switch.
    char* alone[] = {prog, nullptr};
    EXPECT_EQ(TSaverCmdLine::Parse(TSaverCmdLine::JoinArguments(1, alone)).Mode(), L::kConfigure);
}

} // namespace
