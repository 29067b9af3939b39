// The screensaver switch: every form of the switch, numbers after it, and
// a program path whose folders contain hyphens.
#include "app/TSaverCmdLine.h"

#include <gtest/gtest.h>

namespace {

struct CmdCase {
    const char* args;
    char mode;
    std::uint32_t handle;
    TSaverCmdLine::Launch launch;
};

class CmdLineTable : public ::testing::TestWithParam<CmdCase> {};

TEST_P(CmdLineTable, ModeHandleAndLaunch) {
    const CmdCase& c = GetParam();
    const TSaverCmdLine line = TSaverCmdLine::Parse(c.args);
    EXPECT_EQ(line.mode, c.mode) << c.args;
    EXPECT_EQ(line.handle, c.handle) << c.args;
    EXPECT_EQ(line.LaunchKind(), c.launch) << c.args;
}

using L = TSaverCmdLine;
const CmdCase kCases[] = {
    {"/s", 'S', 0, L::kSaver},
    {"-s", 'S', 0, L::kSaver},
    {"/S", 'S', 0, L::kSaver},
    {"/s 1234", 'S', 1234, L::kSaver},
    {"/p 4242", 'P', 4242, L::kPreview},
    {"/P:77", 'P', 77, L::kPreview},
    {"/l 4242", 'l', 4242, L::kPreview},
    {"/L 4242", 'L', 4242, L::kPreview},
    {"/p", 'P', 0, L::kNothing},
    {"/p 0", 'P', 0, L::kNothing},
    {"/p abc", 'P', 0, L::kNothing},
    // Only the low 32 bits of a long number count.
    {"/p 4294967297", 'P', 1, L::kPreview},
    {"/p 99999999999999999999999", 'P', 0xFFFFFFFFu, L::kPreview},
    {"/c", 'C', 0, L::kConfig},
    {"/c:1234", 'C', 1234, L::kConfig},
    {"/C", 'C', 0, L::kConfig},
    {"/w", 'W', 0, L::kConfig},
    {"/W", 'W', 0, L::kConfig},
    {"", ' ', 0, L::kConfig},
    {"plain words", ' ', 0, L::kConfig},
    {"/d", 'D', 0, L::kNothing},
    {"/D", 'D', 0, L::kNothing},
    {"/a", 'a', 0, L::kNothing},
    {"/", '\0', 0, L::kNothing},
    {"x -", '\0', 0, L::kNothing},
};
INSTANTIATE_TEST_SUITE_P(Switches, CmdLineTable, ::testing::ValuesIn(kCases));

TEST(CmdLine, HyphenInProgramPathIsNotASwitch) {
    char prog[] = "/opt/my-saver/bin-x/quorelss";
    char sw[] = "/s";
    char* argv[] = {prog, sw, nullptr};
    const TSaverCmdLine line = TSaverCmdLine::Parse(TSaverCmdLine::JoinArguments(2, argv));
    EXPECT_EQ(line.mode, 'S');
    char* alone[] = {prog, nullptr};
    EXPECT_EQ(TSaverCmdLine::Parse(TSaverCmdLine::JoinArguments(1, alone)).LaunchKind(), L::kConfig);
}

} // namespace
