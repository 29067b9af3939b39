#include "engine/TBinFile.h"
#include "platform/TFileFaults.h"
#include "platform/TFileLock.h"
#include "platform/TStaleFiles.h"
#include "support/LinkedFile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

class BinFileTest : public ::testing::Test {
  protected:
    std::string PathOf(const char* name) const { return dir_.filePath(name).toStdString(); }

    std::string WriteFile(const char* name, const Bytes& bytes) const {
        const std::string path = PathOf(name);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    static Bytes ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static Bytes Le32(std::int32_t value) {
        const auto v = std::uint32_t(value);
        return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    }

    static Bytes Join(std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    }

    QTemporaryDir dir_;
};

TEST_F(BinFileTest, IntegersAreLittleEndianAndRoundTrip) {
    const std::string path = PathOf("ints.bin");
    TBinFile out;
    ASSERT_TRUE(out.Create(path));
    EXPECT_TRUE(out.WriteInt32(0x01020304));
    EXPECT_TRUE(out.WriteInt16(-2));
    EXPECT_TRUE(out.WriteUInt8(0xAB));
    EXPECT_TRUE(out.WriteFloat(1.0f));
    EXPECT_TRUE(out.Close());
    EXPECT_EQ(ReadAll(path), (Bytes{4, 3, 2, 1, 0xFE, 0xFF, 0xAB, 0, 0, 0x80, 0x3F}));

    TBinFile in;
    ASSERT_TRUE(in.OpenRead(path));
    std::int32_t i32 = 0;
    std::int16_t i16 = 0;
    std::uint8_t u8 = 0;
    float f = 0;
    EXPECT_TRUE(in.ReadInt32(i32));
    EXPECT_TRUE(in.ReadInt16(i16));
    EXPECT_TRUE(in.ReadUInt8(u8));
    EXPECT_TRUE(in.ReadFloat(f));
    EXPECT_EQ(i32, 0x01020304);
    EXPECT_EQ(i16, -2);
    EXPECT_EQ(u8, 0xAB);
    EXPECT_EQ(f, 1.0f);
    EXPECT_TRUE(in.Good());
    EXPECT_FALSE(in.ReadUInt8(u8)) << "end of file";
    EXPECT_FALSE(in.Good());
}

TEST_F(BinFileTest, ShortReadFails) {
    TBinFile in;
    ASSERT_TRUE(in.OpenRead(WriteFile("short.bin", {1, 2, 3})));
    std::int32_t value = 0;
    EXPECT_FALSE(in.ReadInt32(value));
}

TEST_F(BinFileTest, SeekIsCheckedByPositionReached) {
    TBinFile in;
    ASSERT_TRUE(in.OpenRead(WriteFile("seek.bin", {10, 11, 12, 13})));
    EXPECT_EQ(in.Size(), 4);
    EXPECT_TRUE(in.Seek(2));
    std::uint8_t b = 0;
    EXPECT_TRUE(in.ReadUInt8(b));
    EXPECT_EQ(b, 12);
    EXPECT_FALSE(in.Seek(-1));
    EXPECT_EQ(in.SeekEnd(), 4);
}

TEST_F(BinFileTest, MissingFileDoesNotOpen) {
    TBinFile in;
    EXPECT_FALSE(in.OpenRead(PathOf("absent.bin")));
    EXPECT_FALSE(in.OpenRead(""));
    std::int32_t value = 0;
    EXPECT_FALSE(in.ReadInt32(value));
    EXPECT_FALSE(in.Close());
}

struct HeaderCase {
    const char* bytes8to12; // five bytes at offsets 8..12
    int version;
};

class VersionHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(VersionHeaderTest, DigitsAmongBytes8To12AreJoined) {
    std::uint8_t header[kVersionHeaderSize] = {'Q', 'u', 'o', 'r', 'e', 'l', 'l', 'a', 0, 0, 0, 0, 0, 0x5A};
    for (int i = 0; i < 5; ++i)
        header[8 + i] = std::uint8_t(GetParam().bytes8to12[i]);
    EXPECT_EQ(TBinFile::VersionFromHeader(header), GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(Headers, VersionHeaderTest,
                         ::testing::Values(HeaderCase{"05.7\0", 57}, HeaderCase{"04.6\0", 46},
                                           HeaderCase{"x5.7\0", 57}, HeaderCase{"ab.cd", 0},
                                           HeaderCase{"1.2.3", 123}, HeaderCase{"\0\0\0\0\0", 0}));

TEST_F(BinFileTest, VersionHeaderIsFourteenBytesAndReadsAs57) {
    std::uint8_t header[kVersionHeaderSize];
    TBinFile::MakeVersionHeader(header);
    const std::string path = PathOf("header.bin");
    TBinFile out;
    ASSERT_TRUE(out.Create(path));
    EXPECT_TRUE(out.WriteVersionHeader(header));
    ASSERT_TRUE(out.Close());
    const Bytes expected = {'Q', 'u', 'o', 'r', 'e', 'l', 'l', 'a', '0', '5', '.', '7', 0, 0};
    EXPECT_EQ(ReadAll(path), expected);

    TBinFile in;
    ASSERT_TRUE(in.OpenRead(path));
    int version = 0;
    EXPECT_TRUE(in.ReadVersionHeader(version));
    EXPECT_EQ(version, kCurrentVersion);
}

TEST_F(BinFileTest, ShortVersionHeaderFails) {
    TBinFile in;
    ASSERT_TRUE(
        in.OpenRead(WriteFile("short-header.bin", {'Q', 'u', 'o', 'r', 'e', 'l', 'l', 'a', '0', '5'})));
    int version = -1;
    EXPECT_FALSE(in.ReadVersionHeader(version));
    EXPECT_EQ(version, 0);
}

TEST_F(BinFileTest, EmptyCountedStringIsFourZeroBytes) {
    const std::string path = PathOf("empty.bin");
    TBinFile out;
    ASSERT_TRUE(out.Create(path));
    EXPECT_TRUE(out.WriteCountedString(""));
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(ReadAll(path), (Bytes{0, 0, 0, 0}));

    TBinFile in;
    ASSERT_TRUE(in.OpenRead(WriteFile("empty-then.bin", Join({Le32(0), {0x7F}}))));
    std::string text = "stale";
    EXPECT_TRUE(in.ReadCountedString(text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(in.Tell(), 4);
}

TEST_F(BinFileTest, NegativeLengthReadsEmptyAndConsumesOnlyTheLength) {
    TBinFile in;
    ASSERT_TRUE(in.OpenRead(WriteFile("negative.bin", Join({Le32(-5), {'a', 'b'}}))));
    std::string text;
    EXPECT_TRUE(in.ReadCountedString(text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(in.Tell(), 4);
}

TEST_F(BinFileTest, LongCountedStringReadsInPiecesInOrder) {
    std::string stored(600, ' ');
    for (int i = 0; i < 600; ++i)
        stored[std::size_t(i)] = char('a' + i % 26);
    const std::string path = PathOf("long.bin");
    TBinFile out;
    ASSERT_TRUE(out.Create(path));
    EXPECT_TRUE(out.WriteCountedString(stored));
    EXPECT_TRUE(out.WriteInt32(77));
    ASSERT_TRUE(out.Close());

    TBinFile in;
    ASSERT_TRUE(in.OpenRead(path));
    std::string text;
    EXPECT_TRUE(in.ReadCountedString(text));
    EXPECT_EQ(text, stored);
    std::int32_t next = 0;
    EXPECT_TRUE(in.ReadInt32(next));
    EXPECT_EQ(next, 77);
}

TEST_F(BinFileTest, ZeroByteCutsOnlyItsOwnPiece) {
    // 20 bytes with a zero at 10: the first 10 survive, the position is
    // still after all 20.
    Bytes text(20, 'x');
    text[10] = 0;
    TBinFile in;
    ASSERT_TRUE(in.OpenRead(WriteFile("zero.bin", Join({Le32(20), text, Le32(99)}))));
    std::string out;
    EXPECT_TRUE(in.ReadCountedString(out));
    EXPECT_EQ(out, std::string(10, 'x'));
    std::int32_t next = 0;
    EXPECT_TRUE(in.ReadInt32(next));
    EXPECT_EQ(next, 99);

    // Across pieces: a zero in the first 259-byte piece drops its tail, the
    // second piece is appended whole.
    Bytes two(300, 'p');
    two[5] = 0;
    for (int i = 259; i < 300; ++i)
        two[std::size_t(i)] = 'q';
    TBinFile in2;
    ASSERT_TRUE(in2.OpenRead(WriteFile("zero2.bin", Join({Le32(300), two}))));
    EXPECT_TRUE(in2.ReadCountedString(out));
    EXPECT_EQ(out, std::string(5, 'p') + std::string(41, 'q'));
}

TEST_F(BinFileTest, TruncatedCountedStringFailsKeepingEarlierPieces) {
    Bytes text(300, 'k'); // claims 600
    TBinFile in;
    ASSERT_TRUE(in.OpenRead(WriteFile("trunc.bin", Join({Le32(600), text}))));
    std::string out;
    EXPECT_FALSE(in.ReadCountedString(out));
    EXPECT_EQ(out, std::string(259, 'k'));

    TBinFile in2;
    ASSERT_TRUE(in2.OpenRead(WriteFile("trunc-len.bin", {1, 0})));
    EXPECT_FALSE(in2.ReadCountedString(out));
    EXPECT_EQ(out, "");
}

TEST_F(BinFileTest, HugeClaimedLengthFailsWithoutLargeAllocation) {
    TBinFile in;
    ASSERT_TRUE(in.OpenRead(WriteFile("huge.bin", Join({Le32(0x7FFFFFFF), {'a', 'b', 'c'}}))));
    std::string out;
    EXPECT_FALSE(in.ReadCountedString(out));
    EXPECT_TRUE(out.empty());
}

TEST_F(BinFileTest, ReplacingWriteKeepsOldFileUntilCommitted) {
    const std::string path = WriteFile("user.qfg", {1, 2, 3});
    {
        TBinFile out;
        ASSERT_TRUE(out.CreateReplacing(path));
        EXPECT_TRUE(out.WriteInt32(5));
        EXPECT_EQ(ReadAll(path), (Bytes{1, 2, 3})) << "old file untouched while writing";
        // Dropped without commit: the old file stays and no temporary is left.
    }
    EXPECT_EQ(ReadAll(path), (Bytes{1, 2, 3}));
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    TBinFile out;
    ASSERT_TRUE(out.CreateReplacing(path));
    EXPECT_TRUE(out.WriteInt32(5));
    EXPECT_TRUE(out.CommitReplace());
    EXPECT_EQ(ReadAll(path), (Bytes{5, 0, 0, 0}));
    // The file and the lock its replacing save took, nothing else.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral(".user.qfg") + QLatin1String(TFileLock::kMark),
                           QStringLiteral("user.qfg")}));
}

// A user's file updated in place keeping its old bytes: the writes gather
// until Close, and reads in between see them; the file takes them all at
// Close, or, where a transfer failed, none. Another copy cannot update the
// file while it is held.
TEST_F(BinFileTest, AnUpdateKeepingTheOldBytesWritesTheFileAtCloseOrNotAtAll) {
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir_.filePath("data").toUtf8());
    Bytes old(100);
    for (std::size_t i = 0; i < old.size(); ++i)
        old[i] = std::uint8_t(i);
    const std::string path = WriteFile("lib.qlb", old);
    {
        TBinFile file;
        ASSERT_TRUE(file.OpenUpdateKeepingOld(path));
        EXPECT_TRUE(file.Seek(10) && file.WriteInt32(-1));
        EXPECT_EQ(file.SeekEnd(), 100);
        EXPECT_TRUE(file.WriteInt32(7));
        EXPECT_EQ(file.Size(), 104);
        std::uint8_t read[6] = {};
        EXPECT_TRUE(file.Seek(8) && file.ReadBytes(read, sizeof read));
        EXPECT_EQ(Bytes(read, read + 6), (Bytes{8, 9, 0xFF, 0xFF, 0xFF, 0xFF}));
        EXPECT_EQ(ReadAll(path), old) << "the file changed before Close";
        TBinFile other;
        EXPECT_FALSE(other.OpenUpdateKeepingOld(path));
        EXPECT_EQ(other.Error(), EBUSY);
        EXPECT_TRUE(file.Close());
    }
    Bytes next = old;
    std::fill(next.begin() + 10, next.begin() + 14, 0xFF);
    next.insert(next.end(), {7, 0, 0, 0});
    EXPECT_EQ(ReadAll(path), next);
    {
        TBinFile file;
        ASSERT_TRUE(file.OpenUpdateKeepingOld(path));
        EXPECT_TRUE(file.Seek(0) && file.WriteInt32(5));
        std::uint8_t beyond[8];
        EXPECT_TRUE(file.Seek(100));
        EXPECT_FALSE(file.ReadBytes(beyond, sizeof beyond));
        EXPECT_FALSE(file.Close());
    }
    EXPECT_EQ(ReadAll(path), next) << "a failed update changed the file";
    // The file's lock stays beside it for every writer; nothing else may.
    QStringList left = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);
    left.removeIf([](const QString& name) { return name.endsWith(QLatin1String(TFileLock::kMark)); });
    EXPECT_EQ(left.size(), 1) << "a copy kept aside is left";
    if (savedData.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", savedData);
}

// A library updated in place (an item's append) whose file another
// program replaces by a rename at its name between the open and Close (a
// sync tool, an editor, a restore from backup: none takes the program's
// lock). The gathered bytes would go into the old file, which no name
// leads to any more: the update is refused rather than said saved, as a
// replacing write of the same file is.
TEST_F(BinFileTest, AnUpdateWhoseFileWasReplacedMeanwhileIsNotReportedSaved) {
    const std::string path = WriteFile("lib.qlb", Bytes(100, 1));
    TBinFile file;
    ASSERT_TRUE(file.OpenUpdateKeepingOld(path));
    EXPECT_TRUE(file.SeekEnd() == 100 && file.WriteInt32(7));
    const std::string replacement = WriteFile("lib.qlb.new", Bytes(100, 2));
    ASSERT_EQ(::rename(replacement.c_str(), path.c_str()), 0);
    const bool saved = file.Close();
    const Bytes now = ReadAll(path);
    EXPECT_TRUE(!saved || now.size() == 104) << "the write was reported saved, and the file at its name lacks it";
    EXPECT_EQ(file.Error(), ESTALE);
}

TEST_F(BinFileTest, ReplacingWriteInMissingFolderFails) {
    TBinFile out;
    EXPECT_FALSE(out.CreateReplacing(PathOf("no/such/folder/file.qfg")));
    EXPECT_FALSE(out.CommitReplace());
}

// A disk that fills up: writes inside the file still go through, a write
// that would make it longer fails and says why; a failure of one write
// leaves the later ones alone.
TEST_F(BinFileTest, TheFaultLayerPlaysAFullDiskAndAFailedWrite) {
    const std::string path = WriteFile("lib.qlb", {1, 2, 3, 4, 5, 6, 7, 8});
    TFileFaults full(TFileFaults::Fault::DiskFull, 2);
    TBinFile file;
    file.SetFaults(&full);
    ASSERT_TRUE(file.OpenUpdate(path));
    EXPECT_TRUE(file.Seek(8) && file.WriteInt32(9)) << "the first step goes ahead";
    EXPECT_TRUE(file.Seek(0) && file.WriteInt32(7)) << "inside the file";
    EXPECT_TRUE(file.Good());
    EXPECT_TRUE(file.Seek(12));
    EXPECT_FALSE(file.WriteInt32(10));
    EXPECT_EQ(file.Error(), ENOSPC);
    EXPECT_TRUE(full.Hit());
    file.Close();
    EXPECT_EQ(ReadAll(path), Join({Le32(7), Bytes{5, 6, 7, 8}, Le32(9)}));

    TFileFaults once(TFileFaults::Fault::FailOne, 1);
    TBinFile out;
    out.SetFaults(&once);
    ASSERT_TRUE(out.CreateReplacing(path));
    EXPECT_FALSE(out.WriteInt32(1));
    EXPECT_TRUE(out.WriteInt32(2)) << "a later write goes ahead";
    EXPECT_FALSE(out.CommitReplace()) << "the file missed a write";
    EXPECT_EQ(ReadAll(path), Join({Le32(7), Bytes{5, 6, 7, 8}, Le32(9)}));
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "no temporary file is left";
}

// A configuration file or library kept in a synced folder behind a link:
// the save goes through the link into that file and keeps it private.
TEST_F(BinFileTest, AReplacingWriteGoesThroughALinkAndKeepsTheMode) {
    testsupport::LinkedFile linked;
    linked.Make(PathOf("home/user.qfg"), PathOf("synced/user.qfg"), {1, 2, 3});
    TBinFile out;
    ASSERT_TRUE(out.CreateReplacing(linked.link));
    EXPECT_TRUE(out.WriteInt32(5));
    ASSERT_TRUE(out.CommitReplace());
    EXPECT_TRUE(linked.IsLink());
    EXPECT_EQ(linked.TargetBytes(), (Bytes{5, 0, 0, 0}));
    EXPECT_EQ(linked.TargetMode(), 0600u);
    EXPECT_EQ(linked.LinkFolderNames(), (std::set<std::string>{"user.qfg"}));
    EXPECT_EQ(linked.TargetFolderNames(),
              (std::set<std::string>{std::string(".user.qfg") + TFileLock::kMark, "user.qfg"}))
        << "the file and its lock, which the replacing save took";
}

TEST_F(BinFileTest, ANewFileGetsTheModeAnOrdinarySaveGivesIt) {
    testsupport::UmaskScope scope(077);
    const std::string path = PathOf("fresh.qfg");
    TBinFile out;
    ASSERT_TRUE(out.CreateReplacing(path));
    EXPECT_TRUE(out.WriteInt32(5));
    ASSERT_TRUE(out.CommitReplace());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// Another copy of the program sweeps leftovers in the moment between the
// last write and the rename: the temporary file is still held, so the sweep
// leaves it and the save goes through.
TEST_F(BinFileTest, ASweepJustBeforeTheRenameLeavesTheSaveWhole) {
    const std::string path = WriteFile("user.qfg", {1, 2, 3});
    int removed = -1;
    // Step 1 is the write, step 2 the rename.
    TFileFaults sweep(TFileFaults::Fault::Act, 2, [&] { removed = TStaleFiles::RemoveFor(path); });
    TBinFile out;
    out.SetFaults(&sweep);
    ASSERT_TRUE(out.CreateReplacing(path));
    EXPECT_TRUE(out.WriteInt32(5));
    EXPECT_TRUE(out.CommitReplace()) << std::strerror(out.Error());
    EXPECT_TRUE(sweep.Hit());
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(ReadAll(path), (Bytes{5, 0, 0, 0}));
}

// One process saves over and over while another sweeps leftovers over and
// over (the saver starting while the configuration program saves): not one
// save may fail. The count bounds the test; the sweeper runs until the
// saves are done. A folder in memory keeps the syncs of each save cheap
// where the system has one.
TEST_F(BinFileTest, SavesNeverFailWhileAnotherProcessSweeps) {
    // A save on a disk waits for two syncs: fewer of them there.
    const bool inMemory = QDir("/dev/shm").exists();
    const int saves = inMemory ? 10000 : 800;
    QTemporaryDir memoryDir(inMemory ? "/dev/shm/qss-race-XXXXXX" : QString());
    ASSERT_TRUE(memoryDir.isValid());
    const std::string path = memoryDir.filePath("race.qfg").toStdString();
    int stop[2];
    int ready[2];
    ASSERT_EQ(::pipe(stop), 0);
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t sweeper = ::fork();
    ASSERT_GE(sweeper, 0);
    if (sweeper == 0) {
        ::close(stop[1]);
        ::close(ready[0]);
        ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
        char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
        // The saver closes its end when it is done: then the read ends.
        while (::read(stop[0], &byte, 1) < 0 && errno == EAGAIN)
            TStaleFiles::RemoveFor(path);
        ::_exit(0);
    }
    ::close(stop[0]);
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the sweeper started";
    ::close(ready[0]);

    int failed = 0;
    int firstError = 0;
    for (int i = 0; i < saves; ++i) {
        TBinFile out;
        if (!out.CreateReplacing(path) || !out.WriteInt32(i) || !out.CommitReplace()) {
            ++failed;
            if (firstError == 0) firstError = out.Error();
        }
    }
    ::close(stop[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(sweeper, &status, 0), sweeper);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(failed, 0) << "of " << saves << " saves; first: " << std::strerror(firstError);
    EXPECT_EQ(ReadAll(path), Le32(saves - 1));
    // The file's lock stays beside it; no temporary file does.
    QStringList left = QDir(memoryDir.path()).entryList(QDir::Files | QDir::Hidden);
    left.removeIf([](const QString& name) { return name.endsWith(QLatin1String(TFileLock::kMark)); });
    EXPECT_EQ(left.size(), 1);
}

} // namespace
