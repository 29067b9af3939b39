// A file seen through bytes put over it: what a write in place gathers
// before it touches the file, and the old file a reader sees beside a live
// write. Reads take the bytes put where they lie and the file's elsewhere,
// zeros where neither reaches; the file itself is never written.
#include "platform/TFileOverlay.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using CharBytes = std::vector<char>;

CharBytes Text(const std::string& text) {
    return CharBytes(text.begin(), text.end());
}

class FileOverlayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.path().toStdString() + "/file";
        std::ofstream(path_, std::ios::binary) << "0123456789";
        fd_ = ::open(path_.c_str(), O_RDONLY);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override { ::close(fd_); }

    static CharBytes All(const TFileOverlay& overlay) {
        CharBytes bytes(std::size_t(overlay.Length()));
        EXPECT_TRUE(overlay.ReadAll(0, bytes.data(), bytes.size()));
        return bytes;
    }

    std::string path_;
    int fd_ = -1;

  private:
    QTemporaryDir dir_;
};

struct PutCase {
    const char* name;
    std::vector<std::pair<std::int64_t, std::string>> puts;
    std::string seen;
    std::size_t pieces;
};

class Puts : public FileOverlayTest, public ::testing::WithParamInterface<PutCase> {};

TEST_P(Puts, ReadAsTheFileWithTheBytesOverIt) {
    TFileOverlay overlay(fd_, 10);
    for (const auto& [at, text] : GetParam().puts)
        overlay.Put(at, text.data(), text.size());
    EXPECT_EQ(All(overlay), Text(GetParam().seen));
    EXPECT_EQ(overlay.Pieces().size(), GetParam().pieces);
    // Every read inside lines up with the whole.
    const CharBytes whole = Text(GetParam().seen);
    for (std::int64_t at = 0; at < overlay.Length(); ++at) {
        char byte = 0;
        ASSERT_EQ(overlay.Read(at, &byte, 1), 1);
        EXPECT_EQ(byte, whole[std::size_t(at)]) << "at " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Puts,
    ::testing::Values(PutCase{"none", {}, "0123456789", 0}, PutCase{"inside", {{2, "ab"}}, "01ab456789", 1},
                      PutCase{"apart", {{1, "a"}, {5, "bc"}}, "0a234bc789", 2},
                      PutCase{"touching_ones_join", {{2, "ab"}, {4, "cd"}, {0, "xy"}}, "xyabcd6789", 1},
                      PutCase{"over_two_and_between", {{1, "a"}, {6, "b"}, {0, "QRSTUVWX"}}, "QRSTUVWX89", 1},
                      PutCase{"a_later_put_wins", {{3, "abc"}, {4, "Z"}}, "012aZc6789", 1},
                      PutCase{"past_the_end", {{8, "abcd"}}, "01234567abcd", 1},
                      PutCase{"a_hole_reads_as_zeros", {{12, "z"}}, std::string("0123456789\0\0z", 13), 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A stream over the overlay writes into it, never into the file, and reads
// back what it wrote; the end it seeks to is the overlay's.
TEST_F(FileOverlayTest, AStreamWritesIntoTheOverlayOnly) {
    TFileOverlay overlay(fd_, 10);
    std::FILE* stream = overlay.Stream("r+b");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(std::fseek(stream, 4, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite("AB", 1, 2, stream), 2u);
    ASSERT_EQ(std::fseek(stream, 0, SEEK_END), 0);
    EXPECT_EQ(std::ftell(stream), 10);
    ASSERT_EQ(std::fwrite("tail", 1, 4, stream), 4u);
    ASSERT_EQ(std::fseek(stream, 2, SEEK_SET), 0);
    char read[6] = {};
    ASSERT_EQ(std::fread(read, 1, 5, stream), 5u);
    EXPECT_STREQ(read, "23AB6");
    std::fclose(stream);
    EXPECT_EQ(All(overlay), Text("0123AB6789tail"));
    char file[11] = {};
    ASSERT_EQ(::pread(fd_, file, 10, 0), 10);
    EXPECT_STREQ(file, "0123456789");
}

// The old file beside a live write is only read: its stream takes no write,
// and ends where the overlay does, even where the file runs on.
TEST_F(FileOverlayTest, AReadingStreamEndsAtTheOverlaysLength) {
    TFileOverlay overlay(fd_, 6);
    overlay.Put(1, "xy", 2);
    std::FILE* stream = overlay.Stream("rb");
    ASSERT_NE(stream, nullptr);
    char read[16] = {};
    EXPECT_EQ(std::fread(read, 1, sizeof read, stream), 6u);
    EXPECT_STREQ(read, "0xy345");
    EXPECT_EQ(std::fwrite("z", 1, 1, stream), 0u);
    std::fclose(stream);
    EXPECT_EQ(All(overlay), Text("0xy345"));
}

} // namespace
