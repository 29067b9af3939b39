// Faults found in the old bytes kept beside their file and the notes that
// tell of them; each case's comment says what it showed and where it was
// mended. A case whose fault is not mended yet is disabled so the suite
// passes: run it with --gtest_also_run_disabled_tests
// --gtest_filter='KeptOldBytesBreak*'.
#include "platform/TFileOverlay.h"
#include "platform/TKeptOldBytes.h"
#include "support/DataHomeFolder.h"
#include "support/OtherUser.h"
#include "support/ScratchMount.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <iterator>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A named namespace: the batched build compiles this file with its
// neighbours, whose unnamed-namespace helpers share names with these.
namespace keptbytesbreak {
namespace {

namespace fs = std::filesystem;

void PutBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Pages resident in process pid, in bytes.
long long Resident(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
    long long size = 0;
    long long resident = 0;
    in >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

class KeptOldBytesBreakTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(home_.IsValid());
        root_ = home_.Root();
        fs::create_directories(Folder());
        fs::create_directories(NotesFolder());
    }

    std::string Folder() const { return root_ + "/work/"; }
    std::string NotesFolder() const { return root_ + "/data/QuorelSS/"; }
    std::string Notes() const { return NotesFolder() + TKeptOldBytes::kNotesName; }

    // Keeps bytes as the old bytes of the file at path.
    bool Keep(const std::string& path, const std::string& bytes) {
        TFileOverlay old(-1, 0);
        old.Put(0, bytes.data(), bytes.size());
        return TKeptOldBytes::Keep(old, path);
    }

    testsupport::DataHomeFolder home_;
    std::string root_;
};

// A file whose name is longer than 237 bytes (names may have 255): its
// kept copy's name ("<name>.unsaved-old-bytes") is too long for the file
// system, beside the file and in the data folder alike, so Keep gives up.
// The journal stays where it was, no note is made (the user is never
// told), and every later write in place of the file is refused ("File
// exists": a whole journal is there) until the user finds and removes the
// hidden journal by hand.
// Mended: the kept copy's name is the file's stem cut short (on a
// character's edge, a sum of the whole name after it) before its extension
// (TKeptOldBytes::KeptBase). Two names alike in their first 240 bytes, and
// one of two-byte characters whose cut falls inside one, each keep their
// own copy under a name of their own that shows whole.
TEST_F(KeptOldBytesBreakTest, AFileWithALongNameHasItsOldBytesKept) {
    std::string wide;
    for (int i = 0; i < 121; ++i)
        wide += "\xC3\xA9";
    wide = "x" + wide;
    const std::string files[] = {Folder() + std::string(240, 'n') + ".qfg",
                                 Folder() + std::string(240, 'n') + "-2.qfg", Folder() + wide + ".qfg"};
    for (const std::string& file : files) {
        std::ofstream(file) << "changed since";
        EXPECT_TRUE(Keep(file, "old bytes of " + file));
    }
    const std::vector<TKeptOldBytes::Note> notes = TKeptOldBytes::Take();
    ASSERT_EQ(notes.size(), std::size(files)) << "no note of the old bytes";
    for (std::size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].file, files[i]);
        const std::string kept = fs::path(notes[i].kept).filename().string();
        EXPECT_LE(kept.size(), std::size_t(NAME_MAX)) << i;
        EXPECT_EQ(kept.substr(kept.size() - 4 - std::strlen(TKeptOldBytes::kSuffix)),
                  std::string(".qfg") + TKeptOldBytes::kSuffix)
            << i;
        EXPECT_FALSE(TKeptOldBytes::ShownName(kept).contains(QLatin1String("\\x"))) << i;
        std::ifstream in(notes[i].kept, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old bytes of " + files[i]) << i;
    }
}

// A notes file that is a named pipe (anything but a plain file of this
// user's): Take opens it to read and waits there for a writer that never
// comes, so the configuration window, whose first moments tell the notes,
// hangs for good. Ended here after a generous wait by writing to the pipe.
// Mended: open the notes O_NONBLOCK | O_NOFOLLOW and read only a regular
// file (TKeptOldBytes::TakeFile).
TEST_F(KeptOldBytesBreakTest, ANotesFileThatIsAPipeDoesNotHangTheStart) {
    ASSERT_EQ(::mkfifo(Notes().c_str(), 0600), 0);
    std::atomic<bool> done{false};
    std::thread take([&] {
        TKeptOldBytes::Take();
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool hung = !done;
    // Lets a reader that waits go: an end of file, by whatever name the
    // pipe now has.
    for (const auto& entry : fs::directory_iterator(NotesFolder())) {
        const int fd = ::open(entry.path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    take.join();
    EXPECT_FALSE(hung) << "Take waited on the pipe";
}

// The same pipe in the notes' place: a read that keeps old bytes opens it
// to append its note and waits there for a reader. Mended: the notes are
// opened without waiting, and only a plain file takes a note
// (TKeptOldBytes::AddNote).
TEST_F(KeptOldBytesBreakTest, ANotesFileThatIsAPipeDoesNotHoldTheKeep) {
    ASSERT_EQ(::mkfifo(Notes().c_str(), 0600), 0);
    std::atomic<bool> done{false};
    std::thread keep([&] {
        EXPECT_TRUE(Keep(Folder() + "a.qfg", "old bytes"));
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool held = !done;
    // Lets a writer that waits go.
    const int fd = ::open(Notes().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    keep.join();
    if (fd >= 0) ::close(fd);
    EXPECT_FALSE(held) << "Keep waited on the pipe";
}

// A notes file that is a link to a device that never ends (/dev/zero):
// Take follows it (Keep's append does not) and reads one endless line into
// memory until the process runs out of it. Run in a child watched for its
// memory: it is stopped once it has taken 512 MB more than it started with.
// Mended: O_NOFOLLOW, a regular file only, and a bound on a line's length
// (TKeptOldBytes::TakeFile).
TEST_F(KeptOldBytesBreakTest, ANotesFileLinkedToAnEndlessDeviceIsNotReadForever) {
    fs::create_symlink("/dev/zero", Notes());
    const long long before = Resident(::getpid());
    const pid_t child = ::fork();
    if (child == 0) {
        TKeptOldBytes::Take();
        ::_exit(0);
    }
    int status = 0;
    bool endless = false;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (Resident(child) > before + (512ll << 20)) {
            endless = true;
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(endless) << "Take read on past 512 MB";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "Take's process did not end by itself";
}

// The notes file is another user's (a start as the superuser with this
// user's folders, as sudo keeps them): the user's own start takes it by a
// rename (the folder is the user's), cannot open it, and removes it: the
// notes are gone unread, and no one is ever told of the old bytes kept.
// Mended: leave (or read) a notes file this user cannot read, never remove
// it unread (TKeptOldBytes::TakeFile).
TEST_F(KeptOldBytesBreakTest, NotesThatCannotBeReadAreNotRemovedUnread) {
    if (::geteuid() != 0) GTEST_SKIP() << "other users' cases need the superuser";
    constexpr uid_t kUser = 1001;
    PutBytes(Notes(), "\n/home/u/kept.qfg.unsaved-old-bytes\t/home/u/kept.qfg\t\n");
    ASSERT_EQ(::chmod(Notes().c_str(), 0600), 0);
    for (const std::string& mine : {root_, root_ + "/data", NotesFolder()})
        ASSERT_EQ(::chown(mine.c_str(), kUser, kUser), 0);
    const int told =
        testsupport::AsUser({kUser, kUser, {}}, [] { return int(TKeptOldBytes::Take().size()); });
    ASSERT_NE(told, -1);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(NotesFolder()))
        ++files;
    EXPECT_TRUE(told == 1 || files == 1)
        << "the note was neither told (" << told << ") nor left (" << files << " files)";
}

// Two different names show as one: a name's own backslash and letter (or
// "<U+...>" written out, or another byte that is no character) cannot be
// told from the escape the warning gives a tab, a change of writing
// direction or a stray byte. The user looking for the kept copy may find
// (and remove) the wrong file.
// Mended: escape the escape's own sign ("\\" for a backslash, "<" as a code
// point where "<U+" follows) and show a stray byte as its value ("\xE9")
// in TKeptOldBytes::ShownName.
TEST(KeptOldBytesBreakShown, TwoNamesNeverShowAlike) {
    const std::pair<std::string, std::string> pairs[] = {
        {"a\\tb.qfg", "a\tb.qfg"},
        {"x<U+202E>y.qfg", "x\xE2\x80\xAEy.qfg"},
        {"a\xE9.qfg", "a\xFF.qfg"},
    };
    for (const auto& [one, other] : pairs)
        EXPECT_NE(TKeptOldBytes::ShownName(one), TKeptOldBytes::ShownName(other)) << one;
}

// Two copies at once: one appending a note while the other takes the
// notes. The appender opens the notes file, the taker renames it, reads
// it and removes it, and the appender's line goes into the removed file:
// the note is lost, and the old bytes kept are never told. Shown by chance
// (a thousand notes beside repeated takes: 17 in 1,000 lost here, 38 in
// 3,000), not on every run.
// Mended: append and take under one lock of the notes file (an flock the
// taker holds while it reads and removes, the appender from its check that
// the name still leads to its file to its write).
TEST_F(KeptOldBytesBreakTest, ANoteAppendedWhileAnotherCopyTakesIsTold) {
    constexpr int kNotes = 1000;
    const pid_t keeper = ::fork();
    if (keeper == 0) {
        for (int i = 0; i < kNotes; ++i)
            if (!Keep(Folder() + "f" + std::to_string(i) + ".qfg", "old")) ::_exit(1);
        ::_exit(0);
    }
    std::size_t told = 0;
    int status = 0;
    while (::waitpid(keeper, &status, WNOHANG) == 0)
        told += TKeptOldBytes::Take().size();
    told += TKeptOldBytes::Take().size();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(told, std::size_t(kNotes));
}

// The kept old file is the file's: another writer of the file (its owner,
// where a group member's read kept the bytes), who is not the one told,
// can read the only old bytes there are. It gets the file's group and its
// owner's and group's bits, on a file system of its own too.
TEST_F(KeptOldBytesBreakTest, OldBytesKeptAcrossFileSystemsKeepTheirGroupAndMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "a mount needs the superuser";
    testsupport::ScratchMount mount;
    ASSERT_TRUE(mount.Mount(root_ + "/other", 1 << 20));
    const std::string file = root_ + "/other/Shared.qlb";
    std::ofstream(file) << "changed since";
    ASSERT_EQ(::chown(file.c_str(), 0, 65534), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
    ASSERT_TRUE(Keep(file, "old bytes"));
    struct stat info {};
    ASSERT_EQ(::stat((file + TKeptOldBytes::kSuffix).c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, gid_t(65534));
    EXPECT_EQ(info.st_mode & 07777, 0660u);
    mount.Unmount();
}

} // namespace
} // namespace keptbytesbreak
