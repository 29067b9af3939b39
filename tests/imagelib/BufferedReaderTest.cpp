// Reading a file forward through a buffer: every read, within a block,
// across blocks, larger than a block or after a skip, gives the file's
// bytes; a read past the end, or past a file cut short after it was opened,
// fails.
#include "ImgTestSupport.h"

#include "imagelib/BufferedReader.h"
#include "imagelib/FileReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

using BrvImgUt::BufferedReader;
using BrvImgUt::FileReader;
using namespace ImgTest;

namespace {

constexpr std::int64_t kBlock = std::int64_t(BufferedReader::kBlockBytes);

Bytes Pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t(i * 131 + i / 251);
    return bytes;
}

struct Step {
    std::int64_t seek; // -1: read on from where the last read ended
    std::size_t bytes;
};

class BufferedReads : public ::testing::Test {
  protected:
    void SetUp() override {
        file_ = Pattern(std::size_t(3 * kBlock + 123));
        path_ = scratch_.Path("f.bin");
        ASSERT_TRUE(WriteFile(path_, file_));
        ASSERT_TRUE(reader_.Open(path_));
    }
    ScratchFolder scratch_;
    Bytes file_;
    std::string path_;
    FileReader reader_;
};

TEST_F(BufferedReads, GiveTheFilesBytesWhereverTheyLie) {
    BufferedReader in(reader_);
    const Step steps[] = {
        {0, 10},                        // the first block
        {-1, 20},                       // on within it
        {kBlock - 5, 12},               // across into the second
        {40, 8},                        // back into the first
        {2 * kBlock + 7, 3},            // a skip past a block
        {5, std::size_t(kBlock + 900)}, // more than a block at once
        {3 * kBlock + 100, 23},         // up to the end
    };
    for (const Step& step : steps) {
        if (step.seek >= 0) ASSERT_TRUE(in.SeekTo(step.seek)) << step.seek;
        const std::int64_t at = in.Position();
        Bytes got(step.bytes);
        ASSERT_TRUE(in.Read(got.data(), got.size())) << at;
        EXPECT_EQ(got, Bytes(file_.begin() + at, file_.begin() + at + std::int64_t(step.bytes))) << at;
        EXPECT_EQ(in.Position(), at + std::int64_t(step.bytes));
    }
    EXPECT_EQ(in.Position(), in.Size());
}

TEST_F(BufferedReads, PastTheEndFail) {
    BufferedReader in(reader_);
    std::uint8_t byte = 0;
    EXPECT_FALSE(in.SeekTo(in.Size() + 1));
    EXPECT_FALSE(in.SeekTo(-1));
    ASSERT_TRUE(in.SeekTo(in.Size()));
    EXPECT_FALSE(in.Read(&byte, 1));
    ASSERT_TRUE(in.SeekTo(in.Size() - 2));
    Bytes three(3);
    EXPECT_FALSE(in.Read(three.data(), three.size()));
}

// A read of nothing (the empty body of a marker segment, which has no
// storage) succeeds anywhere, the end included, and moves nowhere.
TEST_F(BufferedReads, NothingAskedReadsNothing) {
    BufferedReader in(reader_);
    Bytes none;
    for (std::int64_t at : {std::int64_t(0), kBlock + 3, in.Size()}) {
        ASSERT_TRUE(in.SeekTo(at));
        EXPECT_TRUE(in.Read(none.data(), 0)) << at;
        EXPECT_EQ(in.Position(), at);
    }
}

// The file is cut after it was opened: what the buffer no longer finds in
// the file fails, and what it holds already still reads.
TEST_F(BufferedReads, AFileCutShortWhileOpenFailsWhereTheCutIs) {
    BufferedReader in(reader_);
    Bytes first(16);
    ASSERT_TRUE(in.Read(first.data(), first.size()));
    ASSERT_EQ(::truncate(path_.c_str(), off_t(kBlock + 10)), 0);
    ASSERT_TRUE(in.SeekTo(kBlock - 100));
    Bytes held(50);
    EXPECT_TRUE(in.Read(held.data(), held.size()));
    ASSERT_TRUE(in.SeekTo(2 * kBlock));
    Bytes gone(10);
    EXPECT_FALSE(in.Read(gone.data(), gone.size()));
}

} // namespace
