// Every writer of a user's file (configuration Save and Save As, the
// library's merge, repair and item save, the settings file, a picture
// writer) run over one table of the files people really have: copies under
// names of their own, an access list, an extended attribute, another owner,
// a link to a pipe, a chain of links, a hard link, a read-only file, a
// writable file in a read-only folder, a file system without locks, a kill
// before the rename. Whatever the row, the file keeps all its user set on
// it; a file the user may not write is never written.
//
// Rows that need another user run the writer in a child process as the
// unprivileged user 65534 where the tests run as the superuser (who may
// write any file), and as the user running them elsewhere.
#include "CfgTestEnv.h"
#include "LibTestSupport.h"

#include "data/TEffLibrary.h"
#include "data/TLibRepair.h"
#include "engine/TActStr.h"
#include "engine/TBinFile.h"
#include "imagelib/BmpCodec.h"
#include "imagelib/TDibImg.h"
#include "imagelib/TImgIO.h"
#include "platform/RegistryKey.h"
#include "platform/RegistryStore.h"
#include "platform/TAsideCopy.h"
#include "platform/TFileAttributes.h"
#include "platform/TFileFaults.h"
#include "platform/TFileLock.h"
#include "platform/TReplacingFile.h"
#include "support/AttributeFolder.h"
#include "support/ScratchMount.h"
#include "support/SharedCopies.h"

#include <QSettings>
#include <QString>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <poll.h>
#include <unistd.h>

// ---- The system as some machines have it ----------------------------------
//
// The test program's own flock, renames and writes at an offset stand in
// for the system's: a test can play a file system that keeps no locks, a
// process killed just before it renames a file, or two processes writing at
// the same moment. Unarmed, they are the system's calls.

namespace {
bool gNoLocks = false;
bool gKillAtRename = false;
constexpr int kKilledExit = 77;

} // namespace

extern "C" int flock(int fd, int operation) {
    if (gNoLocks) {
        errno = ENOLCK;
        return -1;
    }
    return int(::syscall(SYS_flock, fd, operation));
}

// The locks a file written in place takes on itself (open file description
// locks) are refused as well.
int NoOfdLocks(int fd, int command, void* argument) {
    const bool ofd = command == F_OFD_SETLK || command == F_OFD_SETLKW || command == F_OFD_GETLK;
    if (gNoLocks && ofd) {
        errno = ENOLCK;
        return -1;
    }
    return int(::syscall(SYS_fcntl, fd, command, argument));
}

extern "C" int fcntl(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return NoOfdLocks(fd, command, argument);
}

extern "C" int fcntl64(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return NoOfdLocks(fd, command, argument);
}

extern "C" int rename(const char* from, const char* to) {
    if (gKillAtRename) ::_exit(kKilledExit);
    return int(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    if (gKillAtRename) ::_exit(kKilledExit);
    return int(::syscall(SYS_renameat, fromFolder, from, toFolder, to));
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
    if (gKillAtRename) ::_exit(kKilledExit);
    return int(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}

// Two processes that write at the same moment: armed, each waits at its
// first write into a file at a given offset until the other is there too
// (or a while has passed: the other may be kept from writing), so their
// writes run side by side.
namespace {
std::atomic<int>* gWriteMeeting = nullptr;
constexpr auto kMeetingWait = std::chrono::milliseconds(300);

void MeetAtFirstWrite() {
    std::atomic<int>* meeting = gWriteMeeting;
    if (!meeting) return;
    gWriteMeeting = nullptr;
    meeting->fetch_add(1);
    const auto until = std::chrono::steady_clock::now() + kMeetingWait;
    while (meeting->load() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}
} // namespace

namespace writers {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using NameSet = std::set<std::string>;

const char kKey[] = "software\\Brontive\\Quorella";
const uid_t kNobody = 65534;
const uid_t kOtherOwner = 4242;
const gid_t kOtherGroup = 4243;

// What a writer reported.
struct Result {
    bool ok = false;
    bool message = false;
    bool fellBack = false;
    bool killed = false;
};

int Encode(const Result& r) {
    return (r.ok ? 1 : 0) | (r.message ? 2 : 0) | (r.fellBack ? 4 : 0);
}

Result Decode(int code) {
    Result r;
    r.killed = code == kKilledExit;
    r.ok = !r.killed && (code & 1) != 0;
    r.message = !r.killed && (code & 2) != 0;
    r.fellBack = !r.killed && (code & 4) != 0;
    return r;
}

// ---- files --------------------------------------------------------------

struct stat StatOf(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
}

std::string Attribute(const std::string& path, const char* name) {
    char value[4096];
    const ssize_t size = ::lgetxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? std::string() : std::string(value, std::size_t(size));
}

bool SetAttribute(const std::string& path, const char* name, const std::string& value) {
    return ::lsetxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

// An access list in the system's stored form: owner rw, the user 4242 rw,
// the owning group nothing, mask rw, others nothing.
std::string PrivateListWithNamedUser() {
    Bytes list = libtest::Le32(2);
    const auto entry = [&](int tag, int perms, std::uint32_t id) {
        libtest::Append(list, libtest::Le16(tag));
        libtest::Append(list, libtest::Le16(perms));
        libtest::Append(list, libtest::Le32(id));
    };
    entry(0x01, 6, 0xFFFFFFFF);
    entry(0x02, 6, kOtherOwner);
    entry(0x04, 0, 0xFFFFFFFF);
    entry(0x10, 6, 0xFFFFFFFF);
    entry(0x20, 0, 0xFFFFFFFF);
    return std::string(list.begin(), list.end());
}

// A file's bytes; none for a pipe, which a test must never wait on.
Bytes FileBytes(const std::string& path) {
    if (!fs::is_regular_file(path)) return {};
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

NameSet Names(const std::string& folder) {
    NameSet names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

std::string FolderOf(const std::string& path) {
    return fs::path(path).parent_path().string() + "/";
}

std::string NameOf(const std::string& path) {
    return fs::path(path).filename().string();
}

// Library chains as the documented layout has them.
struct Walked {
    std::int32_t version = 0;
    std::map<int, std::vector<std::string>> names;
};

Walked Walk(const Bytes& file) {
    Walked walked;
    if (file.size() < 464) return walked;
    walked.version = LeGet32(file.data(), 0);
    for (int s = 0; s < 8; ++s) {
        const std::size_t header = 48 + std::size_t(s) * 52;
        const std::int32_t count = LeGet32(file.data(), header + 44);
        std::int64_t offset = LeGet32(file.data(), header + 48);
        for (std::int32_t k = 0; k < count && offset > 0 && offset + 96 <= std::int64_t(file.size()); ++k) {
            walked.names[s].push_back(reinterpret_cast<const char*>(file.data() + offset + 24));
            offset = LeGet32(file.data(), std::size_t(offset + 12));
        }
    }
    return walked;
}

bool HasName(const Walked& walked, const std::string& name) {
    const auto found = walked.names.find(0);
    return found != walked.names.end() &&
           std::find(found->second.begin(), found->second.end(), name) != found->second.end();
}

libtest::Item Quo(const std::string& name, int type, std::int16_t version) {
    return {1100, type, name,   libtest::EffectBody(libtest::QuoBlock(type), libtest::Display{}, 1),
            0,    0,    version};
}

// ---- writers ------------------------------------------------------------

struct Writer {
    std::string name;
    std::string target;
    // Writers whose file lies in a folder of the program's own reach a
    // file in a read-only folder through a link.
    bool linkedIntoFolder = false;
    // Names the writer itself adds beside its file (the library's backups).
    NameSet made;
    std::function<void(const std::string&)> seed;
    std::function<Result()> run;
    std::function<bool(const std::string&)> landed;
};

class WriterTable : public cfgtest::CfgEnvTest {
  protected:
    std::string TreeFolder() const override { return testsupport::FolderKeepingAttributes(); }

    void SetUp() override {
        CfgEnvTest::SetUp();
        engine->tempFolder = Path("tmp/");
        MakeSeeds();
        writers_ = MakeWriters();
        const std::string probe = Path("probe");
        WriteBytes(probe, {1});
        xattrs_ = SetAttribute(probe, "user.probe", "1");
        lists_ = SetAttribute(probe, TFileAttributes::kAccessList, PrivateListWithNamedUser());
        fs::remove(probe);
    }

    void TearDown() override {
        gNoLocks = false;
        Unlock();
        testsupport::RemoveSharedCopiesUnder(root);
        CfgEnvTest::TearDown();
    }

    // ---- the writers' files -----------------------------------------------

    std::string LibraryPath() const { return UserFolder() + "QuoLib.qlb"; }
    std::string Installed() const { return engine->sharedFolder + "BrvLib.qlb"; }
    std::string BackupPath(char letter) const { return TLibRepair::BackupPath(LibraryPath(), letter); }

    void MakeSeeds() {
        TCfgRec rec(engine.get());
        rec.SetNewDefaults();
        rec.pictureFolder = "/old";
        std::string path = Path("seeds/old.qfg");
        fs::create_directories(Path("seeds"));
        ASSERT_TRUE(rec.WriteConfigFile(path));
        cfgSeed_ = ReadBytes(path);

        libtest::LibraryFile user;
        user.version = 56;
        user.items = {Quo("Mine", 30, 50)};
        mergeSeed_ = user.Build();
        libtest::LibraryFile installed;
        installed.items = {Quo("Mine", 30, 57), Quo("New", 40, 57)};
        installedBytes_ = installed.Build();
        libtest::LibraryFile current;
        current.items = {Quo("Mine", 30, 57)};
        librarySeed_ = current.Build();
        repairSeed_ = librarySeed_;
        libtest::Append(repairSeed_, libtest::Head(Quo("Dead", 50, 57), 0));

        oldPicture_.Create(4, 3, 0, 0);
        newPicture_.Create(4, 3, 0, 0);
        std::fill(oldPicture_.bits, oldPicture_.bits + oldPicture_.ImageSize(), 0x11);
        std::fill(newPicture_.bits, newPicture_.bits + newPicture_.ImageSize(), 0xC4);
        ASSERT_TRUE(BrvImgUt::BmpCodec::Write(oldPicture_, Path("seeds/old.bmp"), 0, 0, 4, 3));
        pictureSeed_ = ReadBytes(Path("seeds/old.bmp"));
    }

    // The library as one start of the program opens it.
    struct Opened {
        TLibState state;
        std::unique_ptr<TEffLibrary> library;
    };
    std::unique_ptr<Opened> OpenLibrary() {
        auto opened = std::make_unique<Opened>();
        opened->state.path = LibraryPath();
        opened->library = std::make_unique<TEffLibrary>(*engine, opened->state, &link_);
        opened->library->Open();
        return opened;
    }

    std::vector<Writer> MakeWriters() {
        std::vector<Writer> list;
        const auto cfgLanded = [this](const std::string& path) {
            TCfgRec back(engine.get());
            return back.ReadConfigFile(path) && back.pictureFolder == "/new";
        };
        const auto cfgSeed = [this](const std::string& path) { WriteBytes(path, cfgSeed_); };
        // Save writes the file the window read at its start; Save As a new
        // record over a file the user picked.
        for (const bool save : {true, false}) {
            const std::string target = Path(save ? "work/Mine.qfg" : "work/Other.qfg");
            list.push_back({save ? "configuration Save" : "configuration Save As",
                            target,
                            false,
                            {},
                            cfgSeed,
                            [this, target, save] {
                                TCfgRec rec(engine.get());
                                if (save)
                                    rec.ReadConfigFile(target);
                                else
                                    rec.SetNewDefaults();
                                rec.pictureFolder = "/new";
                                std::string path = target;
                                Result r;
                                r.ok = rec.WriteConfigFile(path);
                                r.fellBack = path != target;
                                return r;
                            },
                            cfgLanded});
        }
        const NameSet backups = {"QuoLibx.qlb", "QuoLiby.qlb", "QuoLibz.qlb"};
        list.push_back({"library merge", LibraryPath(), true, backups,
                        [this](const std::string& path) {
                            WriteBytes(path, mergeSeed_);
                            WriteBytes(Installed(), installedBytes_);
                        },
                        [this] {
                            auto opened = OpenLibrary();
                            opened->library->Close();
                            Result r;
                            const Walked walked = Walk(FileBytes(LibraryPath()));
                            r.ok = walked.version == 57 && HasName(walked, "New");
                            return r;
                        },
                        [](const std::string& path) {
                            const Walked walked = Walk(FileBytes(path));
                            return walked.version == 57 && HasName(walked, "New") && HasName(walked, "Mine");
                        }});
        list.push_back({"library repair", LibraryPath(), true, backups,
                        [this](const std::string& path) { WriteBytes(path, repairSeed_); },
                        [this] {
                            auto opened = OpenLibrary();
                            Result r;
                            r.ok = TLibRepair(*engine, opened->state).Run(false);
                            opened->library->Close();
                            return r;
                        },
                        [this](const std::string& path) {
                            const Bytes bytes = FileBytes(path);
                            return bytes.size() == librarySeed_.size() && HasName(Walk(bytes), "Mine");
                        }});
        list.push_back({"library item save",
                        LibraryPath(),
                        true,
                        {},
                        [this](const std::string& path) { WriteBytes(path, librarySeed_); },
                        [this] {
                            link_.messages.clear();
                            auto opened = OpenLibrary();
                            Result r;
                            TLibItemHead head;
                            std::unique_ptr<TActStr> record =
                                opened->library->ReadItem(0, 0, &head, nullptr, 0);
                            if (record) {
                                head.SetName("Added");
                                r.ok = opened->library->WriteItem(0, 1, true, head, record.get());
                            }
                            opened->library->Close();
                            r.message = !link_.messages.empty();
                            return r;
                        },
                        [](const std::string& path) { return HasName(Walk(FileBytes(path)), "Added"); }});
        list.push_back({"settings",
                        RegistryStore::KeyFile(RegScope::CurrentUser, kKey),
                        true,
                        {},
                        [this](const std::string& path) {
                            const std::string text = "[Values]\nOld=kept\n";
                            WriteBytes(path, Bytes(text.begin(), text.end()));
                        },
                        [] {
                            Result r;
                            r.ok = RegistryStore::WriteString(kKey, "New", "value");
                            return r;
                        },
                        [](const std::string& path) {
                            const QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
                            return settings.value("Values/New").toString() == "value" &&
                                   settings.value("Values/Old").toString() == "kept";
                        }});
        list.push_back(
            {"picture",
             Path("work/picture.bmp"),
             false,
             {},
             [this](const std::string& path) { WriteBytes(path, pictureSeed_); },
             [this] {
                 Result r;
                 r.ok = BrvImgUt::BmpCodec::Write(newPicture_, Path("work/picture.bmp"), 0, 0, 4, 3);
                 return r;
             },
             [](const std::string& path) {
                 BrvImgUt::TDibImg back;
                 return BrvImgUt::BmpCodec::Read(path, 0, 0, back) && back.PixelAt(0, 0)[0] == 0xC4;
             }});
        return list;
    }

    // ---- a case -------------------------------------------------------------

    // Everything back to a fresh tree with the writer's old file.
    void Fresh(const Writer& writer) {
        Unlock();
        testsupport::RemoveSharedCopiesUnder(root);
        for (const char* folder : {"work", "elsewhere", "tmp", "config", "user", "shared"}) {
            std::error_code error;
            fs::remove_all(Path(folder), error);
        }
        for (const std::string& folder : {Path("work"), Path("elsewhere"), Path("tmp"), UserFolder(),
                                          engine->sharedFolder, FolderOf(writer.target)})
            fs::create_directories(folder);
        writer.seed(writer.target);
        seedBytes_ = ReadBytes(writer.target);
    }

    // Gives every folder of the tree back to its owner for writing.
    void Unlock() {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::end(it);
             it.increment(error)) {
            if (it->is_directory(error) && !it->is_symlink(error))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
    }

    // Moves the writer's file to folder and puts a link to it in its place;
    // the file's new path.
    static std::string Relocate(const std::string& target, const std::string& folder) {
        fs::create_directories(folder);
        const std::string moved = folder + NameOf(target);
        fs::rename(target, moved);
        fs::create_symlink(fs::path(moved).lexically_relative(fs::path(target).parent_path()), target);
        return moved;
    }

    // Runs the writer as the program's user: another one than the files'
    // owner's superuser where the tests run as the superuser. killed: the
    // writer is stopped before its first rename.
    Result RunWriter(const Writer& writer, bool asOtherUser, bool killAtRename = false) {
        const bool fork = killAtRename || (asOtherUser && ::geteuid() == 0);
        if (!fork) return writer.run();
        if (asOtherUser && ::geteuid() == 0) GiveTreeTo(kNobody, kNobody);
        const pid_t child = ::fork();
        if (child == 0) {
            if (asOtherUser && ::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
                ::_exit(126);
            gKillAtRename = killAtRename;
            const Result r = writer.run();
            ::_exit(Encode(r));
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << "the writer's process ended by signal " << WTERMSIG(status);
        EXPECT_NE(WEXITSTATUS(status), 126) << "the writer could not become another user";
        return Decode(WEXITSTATUS(status));
    }

    void GiveTreeTo(uid_t owner, gid_t group) {
        ASSERT_EQ(::lchown(root.c_str(), owner, group), 0);
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::end(it);
             it.increment(error))
            ::lchown(it->path().c_str(), owner, group);
    }

    // Runs a row with every writer, each on a fresh tree.
    void ForEachWriter(const std::function<void(const Writer&)>& row) {
        for (const Writer& writer : writers_) {
            SCOPED_TRACE(writer.name);
            Fresh(writer);
            row(writer);
        }
    }

    // The backups the writer made beside its file.
    std::vector<std::string> BackupsMade(const Writer& writer) const {
        std::vector<std::string> made;
        for (const std::string& name : writer.made)
            if (fs::exists(UserFolder() + name)) made.push_back(UserFolder() + name);
        return made;
    }

    // The names beside the writer's file and beside the file behind it.
    std::map<std::string, NameSet> Snapshot(const Writer& writer, const std::string& real) const {
        std::map<std::string, NameSet> names;
        for (const std::string& folder : {FolderOf(writer.target), FolderOf(real), engine->tempFolder})
            names[folder] = Names(folder);
        return names;
    }

    // Nothing new beside either but what the writer itself makes, and
    // nothing gone but what is named.
    void ExpectNoStrays(const Writer& writer, const std::map<std::string, NameSet>& before,
                        const NameSet& gone = {}) {
        for (const auto& [folder, names] : before) {
            const NameSet now = Names(folder);
            // The lock beside the file stays for good; it is every writer's.
            for (const std::string& name : now)
                EXPECT_TRUE(names.count(name) || writer.made.count(name) ||
                            (name.size() > std::strlen(TFileLock::kMark) &&
                             name.compare(name.size() - std::strlen(TFileLock::kMark), std::string::npos,
                                          TFileLock::kMark) == 0))
                    << folder << name << " appeared";
            for (const std::string& name : names)
                EXPECT_TRUE(now.count(name) || gone.count(name)) << folder << name << " went";
        }
    }

    std::vector<Writer> writers_;
    bool xattrs_ = false;
    bool lists_ = false;
    Bytes seedBytes_;
    Bytes cfgSeed_, mergeSeed_, installedBytes_, librarySeed_, repairSeed_, pictureSeed_;
    BrvImgUt::TDibImg oldPicture_, newPicture_;
    libtest::FakeLink link_;
};

// ---- the rows ---------------------------------------------------------------

// Copies people keep beside their files under names of their own, some of
// them looking random; the program's own leftover of a killed save goes.
TEST_F(WriterTable, CopiesUnderNamesOfTheirOwnAreKept) {
    const std::vector<std::string> endings = {".~backup", ".~SAVED1", ".~Copy01", ".~BAK001",
                                              ".~orig12", ".~master", ".~before"};
    ForEachWriter([&](const Writer& writer) {
        std::vector<std::string> copies;
        for (const std::string& base : {writer.target, BackupPath('x')}) {
            if (base != writer.target && writer.made.empty()) continue;
            for (const std::string& ending : endings) {
                copies.push_back(base + ending);
                WriteBytes(copies.back(), {'m', 'i', 'n', 'e'});
            }
        }
        const std::string leftover =
            FolderOf(writer.target) + "." + NameOf(writer.target) + ".qss-tmp-Ab12Cd34";
        WriteBytes(leftover, {'o', 'l', 'd'});
        const auto before = Snapshot(writer, writer.target);

        const Result r = RunWriter(writer, false);
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(writer.landed(writer.target));
        for (const std::string& copy : copies)
            EXPECT_EQ(ReadBytes(copy), (Bytes{'m', 'i', 'n', 'e'})) << copy;
        EXPECT_FALSE(fs::exists(leftover)) << "the program's own leftover";
        ExpectNoStrays(writer, before, {NameOf(leftover)});
    });
}

// A private file shared with one named user through its access list: the
// owning group stays out and the named user stays in; the library's
// backups are as private as the library.
TEST_F(WriterTable, TheAccessListIsKept) {
    if (!lists_) GTEST_SKIP() << "the temporary folder's file system keeps no access lists";
    ForEachWriter([&](const Writer& writer) {
        ASSERT_TRUE(SetAttribute(writer.target, TFileAttributes::kAccessList, PrivateListWithNamedUser()));
        const mode_t mode = StatOf(writer.target).st_mode & 07777;
        const auto before = Snapshot(writer, writer.target);

        EXPECT_TRUE(RunWriter(writer, false).ok);
        EXPECT_TRUE(writer.landed(writer.target));
        EXPECT_EQ(Attribute(writer.target, TFileAttributes::kAccessList), PrivateListWithNamedUser());
        EXPECT_EQ(StatOf(writer.target).st_mode & 07777, mode);
        for (const std::string& backup : BackupsMade(writer)) {
            EXPECT_EQ(Attribute(backup, TFileAttributes::kAccessList), PrivateListWithNamedUser()) << backup;
            EXPECT_EQ(StatOf(backup).st_mode & 07777, mode) << backup;
        }
        ExpectNoStrays(writer, before);
    });
}

TEST_F(WriterTable, ExtendedAttributesAreKept) {
    if (!xattrs_) GTEST_SKIP() << "no file system here keeps user attributes";
    ForEachWriter([&](const Writer& writer) {
        ASSERT_TRUE(SetAttribute(writer.target, "user.origin", "camera roll"));
        const auto before = Snapshot(writer, writer.target);
        EXPECT_TRUE(RunWriter(writer, false).ok);
        EXPECT_TRUE(writer.landed(writer.target));
        EXPECT_EQ(Attribute(writer.target, "user.origin"), "camera roll");
        for (const std::string& backup : BackupsMade(writer))
            EXPECT_EQ(Attribute(backup, "user.origin"), "camera roll") << backup;
        ExpectNoStrays(writer, before);
    });
}

// The superuser saving a user's file (an administrator's script, a program
// run with sudo): the file and its backups stay the user's.
TEST_F(WriterTable, AnotherUsersFileStaysTheirs) {
    if (::geteuid() != 0) GTEST_SKIP() << "writing another user's file needs the superuser";
    ForEachWriter([&](const Writer& writer) {
        ASSERT_EQ(::chown(writer.target.c_str(), kOtherOwner, kOtherGroup), 0);
        ASSERT_EQ(::chmod(writer.target.c_str(), 0600), 0);
        EXPECT_TRUE(RunWriter(writer, false).ok);
        EXPECT_TRUE(writer.landed(writer.target));
        std::vector<std::string> paths = BackupsMade(writer);
        paths.push_back(writer.target);
        for (const std::string& path : paths) {
            const struct stat info = StatOf(path);
            EXPECT_EQ(info.st_uid, kOtherOwner) << path;
            EXPECT_EQ(info.st_gid, kOtherGroup) << path;
            EXPECT_EQ(info.st_mode & 07777, 0600u) << path;
        }
    });
}

// A link to a named pipe: the pipe stays a pipe, and no writer waits for a
// reader that never comes.
TEST_F(WriterTable, ALinkToAPipeStaysALinkToAPipe) {
    ForEachWriter([&](const Writer& writer) {
        const std::string pipe = Relocate(writer.target, Path("elsewhere/"));
        fs::remove(pipe);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        const auto before = Snapshot(writer, pipe);
        const Result r = RunWriter(writer, false);
        EXPECT_TRUE(S_ISFIFO(StatOf(pipe).st_mode));
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(writer.target)));
        // A configuration that cannot be opened goes to the per-user folder.
        if (r.ok) {
            EXPECT_TRUE(r.fellBack);
        }
        ExpectNoStrays(writer, before);
    });
}

// Links in a row, the first relative with "..", to a file with an attribute
// and a mode of its own: the links stay links, the file keeps both.
TEST_F(WriterTable, AChainOfLinksLeadsToTheFileWhichKeepsItsAttributes) {
    if (!xattrs_) GTEST_SKIP() << "no file system here keeps user attributes";
    ForEachWriter([&](const Writer& writer) {
        const std::string name = NameOf(writer.target);
        const std::string real = Path("elsewhere/deep/") + name;
        const std::string middle = Path("elsewhere/") + name;
        fs::create_directories(Path("elsewhere/deep"));
        fs::rename(writer.target, real);
        fs::create_symlink("deep/" + name, middle);
        fs::create_symlink(fs::path(middle).lexically_relative(fs::path(writer.target).parent_path()),
                           writer.target);
        ASSERT_TRUE(SetAttribute(real, "user.origin", "synced"));
        ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
        const auto before = Snapshot(writer, real);

        EXPECT_TRUE(RunWriter(writer, false).ok);
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(writer.target)));
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(middle)));
        EXPECT_TRUE(writer.landed(real));
        EXPECT_EQ(Attribute(real, "user.origin"), "synced");
        EXPECT_EQ(StatOf(real).st_mode & 07777, 0640u);
        ExpectNoStrays(writer, before);
    });
}

// A file with a second name: both names keep leading to the one file, which
// is written in place and so keeps everything else as it was too.
TEST_F(WriterTable, AHardLinkStaysOneFileUnderBothNames) {
    ForEachWriter([&](const Writer& writer) {
        const std::string second = Path("elsewhere/second name");
        fs::create_hard_link(writer.target, second);
        const auto before = Snapshot(writer, writer.target);
        EXPECT_TRUE(RunWriter(writer, false).ok);
        EXPECT_TRUE(writer.landed(writer.target));
        const struct stat first = StatOf(writer.target);
        const struct stat other = StatOf(second);
        EXPECT_EQ(first.st_ino, other.st_ino);
        EXPECT_EQ(first.st_nlink, 2u);
        EXPECT_EQ(ReadBytes(second), ReadBytes(writer.target));
        ExpectNoStrays(writer, before);
    });
}

// A file its user made read-only is written by no writer: each fails as its
// open would, with what it says then.
TEST_F(WriterTable, AReadOnlyFileIsNeverWritten) {
    ForEachWriter([&](const Writer& writer) {
        ASSERT_EQ(::chmod(writer.target.c_str(), 0444), 0);
        const struct stat was = StatOf(writer.target);
        const Result r = RunWriter(writer, true);
        const struct stat now = StatOf(writer.target);
        EXPECT_EQ(ReadBytes(writer.target), seedBytes_);
        EXPECT_EQ(now.st_ino, was.st_ino);
        EXPECT_EQ(now.st_mode, was.st_mode);
        if (writer.name.rfind("configuration", 0) == 0) {
            EXPECT_TRUE(r.ok && r.fellBack) << "the per-user folder takes the file";
            EXPECT_TRUE(writer.landed(UserFolder() + NameOf(writer.target)));
        } else {
            EXPECT_FALSE(r.ok);
        }
        EXPECT_EQ(r.message, writer.name == "library item save");
    });
}

// A file the user may write in a folder they may not: written in place.
TEST_F(WriterTable, AWritableFileInAReadOnlyFolderIsWrittenInPlace) {
    ForEachWriter([&](const Writer& writer) {
        const std::string real =
            writer.linkedIntoFolder ? Relocate(writer.target, Path("elsewhere/locked/")) : writer.target;
        const std::string folder = FolderOf(real);
        const ino_t inode = StatOf(real).st_ino;
        const auto before = Snapshot(writer, real);
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
        const Result r = RunWriter(writer, true);
        Unlock();
        EXPECT_TRUE(r.ok);
        EXPECT_FALSE(r.fellBack);
        EXPECT_TRUE(writer.landed(real));
        EXPECT_EQ(StatOf(real).st_ino, inode);
        ExpectNoStrays(writer, before);
    });
}

// A file system that keeps no locks: a save that takes none (a file replaced
// whole by itself alone) still goes through, and the sweep, which cannot
// tell a live save's file there, takes nothing. A save that needs the file's
// lock (the library's, the settings') is refused, the file as it was.
TEST_F(WriterTable, WithoutLocksSavesGoThroughAndTheSweepTakesNothing) {
    ForEachWriter([&](const Writer& writer) {
        const std::string leftover =
            FolderOf(writer.target) + "." + NameOf(writer.target) + ".qss-tmp-Left1234";
        WriteBytes(leftover, {1});
        const auto before = Snapshot(writer, writer.target);
        const Bytes old = ReadBytes(writer.target);
        gNoLocks = true;
        const Result r = RunWriter(writer, false);
        gNoLocks = false;
        EXPECT_TRUE(fs::exists(leftover));
        ExpectNoStrays(writer, before);
        const bool inPlace = writer.name.rfind("library", 0) == 0 || writer.name == "settings";
        EXPECT_EQ(r.ok, !inPlace);
        if (inPlace)
            EXPECT_EQ(ReadBytes(writer.target), old);
        else
            EXPECT_TRUE(writer.landed(writer.target));
    });
}

// Killed just before its first rename: the file is the old one or the new
// one, whole, and the next save leaves nothing of the killed one behind.
TEST_F(WriterTable, AKillBeforeTheRenameLeavesNothingAfterTheNextSave) {
    ForEachWriter([&](const Writer& writer) {
        const auto before = Snapshot(writer, writer.target);
        const Result killed = RunWriter(writer, false, true);
        EXPECT_TRUE(ReadBytes(writer.target) == seedBytes_ || writer.landed(writer.target));
        const Result next = RunWriter(writer, false);
        EXPECT_TRUE(next.ok) << (killed.killed ? "after a kill" : "after a save");
        EXPECT_TRUE(writer.landed(writer.target));
        ExpectNoStrays(writer, before);
    });
}

// Starts whose merge fails after the backups rotated (a read-only library)
// rotate them once, not at each start: the user's older backups survive
// until a merge goes through.
TEST_F(WriterTable, FailedMergesRotateTheBackupsOnce) {
    const Writer& merge = *std::find_if(writers_.begin(), writers_.end(),
                                        [](const Writer& w) { return w.name == "library merge"; });
    Fresh(merge);
    const Bytes userX = {'u', 'x'}, userY = {'u', 'y'}, userZ = {'u', 'z'};
    WriteBytes(BackupPath('x'), userX);
    WriteBytes(BackupPath('y'), userY);
    WriteBytes(BackupPath('z'), userZ);
    ASSERT_EQ(::chmod(merge.target.c_str(), 0444), 0);
    for (int start = 0; start < 3; ++start) {
        EXPECT_FALSE(RunWriter(merge, true).ok) << start;
        EXPECT_EQ(ReadBytes(merge.target), mergeSeed_) << start;
    }
    ASSERT_EQ(::chmod(merge.target.c_str(), 0644), 0);
    EXPECT_TRUE(RunWriter(merge, true).ok);
    EXPECT_TRUE(merge.landed(merge.target));
    EXPECT_EQ(ReadBytes(BackupPath('x')), mergeSeed_);
    EXPECT_EQ(ReadBytes(BackupPath('y')), userX);
    EXPECT_EQ(ReadBytes(BackupPath('z')), userY);
}

// ---- Copies that hold a file, and text QSettings cannot parse --------------
//
// A writer that finds its file held by another copy of this user's program
// that does not go on (stopped) waits a moment and then either saves, where
// its write replaces the file whole and so cannot mix with the other copy's,
// or refuses as its open would, leaving the file as it was; the library is
// only ever written under its lock. Another user can hold none of the
// writers' locks. Two copies writing one file in place leave one save or
// the other.

// Longer than a writer may take by far, waits for a lock included, on the
// busiest machine: a writer still running then waits without bound.
constexpr int kBoundMs = 30000;

class HeldFileTable : public WriterTable {
  protected:
    struct Bounded {
        bool ended = false;
        Result result;
        // The process's last save (of values a save had to keep) wrote
        // every one of them before it ended.
        bool lastSaveWrote = false;
    };

    // The writer in a process of its own, ended by force when it runs past
    // the bound.
    Bounded RunBounded(const Writer& writer) {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(Encode(writer.run()));
        Bounded bounded;
        int status = 0;
        bounded.ended = WaitFor(child, status, kBoundMs);
        if (!bounded.ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return bounded;
        }
        EXPECT_TRUE(WIFEXITED(status)) << "the writer's process ended by signal " << WTERMSIG(status);
        bounded.result = Decode(WEXITSTATUS(status));
        return bounded;
    }

    // The writer in a process of its own that then ends as the program
    // does, with its last save of the values its saves had to keep. Once
    // the writer has returned (within the bound), letGo runs while that
    // last save waits; the process is ended by force when either runs past
    // the bound.
    Bounded RunBoundedToItsEnd(const Writer& writer, const std::function<void()>& letGo) {
        int pipeEnds[2];
        Bounded bounded;
        if (::pipe(pipeEnds) != 0) {
            letGo();
            return bounded;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeEnds[0]);
            const char code = char(Encode(writer.run()));
            if (::write(pipeEnds[1], &code, 1) != 1) ::_exit(2);
            ::close(pipeEnds[1]);
            ::_exit(RegistryKey::SaveKept() == 0 ? 0 : 1);
        }
        ::close(pipeEnds[1]);
        struct pollfd told {pipeEnds[0], POLLIN, 0};
        char code = 0;
        const bool returned = ::poll(&told, 1, kBoundMs) == 1 && ::read(pipeEnds[0], &code, 1) == 1;
        ::close(pipeEnds[0]);
        letGo();
        int status = 0;
        bounded.ended = returned && WaitFor(child, status, kBoundMs);
        if (!bounded.ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return bounded;
        }
        bounded.result = Decode(code);
        bounded.lastSaveWrote = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        return bounded;
    }

    // Waits until the process ends or the time is up; true when it ended.
    static bool WaitFor(pid_t child, int& status, int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (::waitpid(child, &status, WNOHANG) != child) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            ::usleep(5000);
        }
        return true;
    }

    // A process that runs work, tells what it gives back, and stops: a copy
    // stopped (or hung) while it holds what work took.
    static pid_t StartStopped(const std::function<char()>& work, char& told) {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0) return -1;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeEnds[0]);
            const char answer = work();
            if (::write(pipeEnds[1], &answer, 1) != 1) ::_exit(1);
            ::raise(SIGSTOP);
            ::_exit(0);
        }
        ::close(pipeEnds[1]);
        told = 0;
        if (::read(pipeEnds[0], &told, 1) != 1) told = 0;
        ::close(pipeEnds[0]);
        int status = 0;
        ::waitpid(child, &status, WUNTRACED);
        return child;
    }

    static void End(pid_t child) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }

    // A copy of this user's stopped in the middle of a write of target,
    // holding the file's lock.
    static pid_t StartStoppedWriter(const std::string& target) {
        char held = 0;
        const pid_t child = StartStopped(
            [&] {
                static TFileLock lock;
                return char(lock.Lock(target) == TFileLock::Outcome::Held ? 1 : 0);
            },
            held);
        EXPECT_EQ(held, 1) << "the stopped copy holds the file's lock";
        return child;
    }

    // A process of another user that locks every file and folder of the
    // tree, and the folders above it, that it may open. reached: it locked
    // the folder of the writer's file.
    pid_t StartOtherUsersLocks(const std::string& folder, bool& reached) {
        char answer = 0;
        const std::string tree = root;
        const pid_t child = StartStopped(
            [&] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                    return char(0);
                std::vector<std::string> paths;
                for (fs::path up = tree; !up.empty() && up != up.root_path(); up = up.parent_path())
                    paths.push_back(up.string());
                std::error_code error;
                for (auto it = fs::recursive_directory_iterator(
                         tree, fs::directory_options::skip_permission_denied, error);
                     !error && it != fs::end(it); it.increment(error))
                    paths.push_back(it->path().string());
                bool folderLocked = false;
                for (const std::string& path : paths) {
                    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) continue;
                    folderLocked = folderLocked || fs::equivalent(path, folder, error);
                }
                return char(folderLocked ? 1 : 0);
            },
            answer);
        reached = answer == 1;
        return child;
    }

    // A large file's bytes, read at once.
    static Bytes WholeFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        Bytes bytes(std::size_t(std::max<std::streamoff>(in.tellg(), 0)));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
        return bytes;
    }

    const Writer& Named(const std::string& name) const {
        return *std::find_if(writers_.begin(), writers_.end(),
                             [&](const Writer& w) { return w.name == name; });
    }
};

TEST_F(HeldFileTable, AStoppedCopyHoldingTheFileHoldsNoWriterForLong) {
    for (const bool hardLinked : {false, true}) {
        SCOPED_TRACE(hardLinked ? "a file with a second name" : "a file of one name");
        ForEachWriter([&](const Writer& writer) {
            if (hardLinked) fs::create_hard_link(writer.target, Path("elsewhere/second name"));
            const pid_t holder = StartStoppedWriter(writer.target);
            // The stopped copy goes (killed, or let go by its user) once the
            // writer has answered; a settings save beside it kept its values,
            // and its process's last save writes them once the copy is gone.
            const Bounded bounded = RunBoundedToItsEnd(writer, [holder] { End(holder); });
            ASSERT_TRUE(bounded.ended) << "the writer waited for the stopped copy";
            EXPECT_TRUE(bounded.lastSaveWrote) << "values kept at exit were dropped";
            const Result& r = bounded.result;
            if (writer.name.rfind("library", 0) == 0) {
                EXPECT_FALSE(r.ok) << "written without the lock";
            }
            if (r.ok) {
                EXPECT_TRUE(writer.landed(writer.target));
            } else {
                EXPECT_EQ(ReadBytes(writer.target), seedBytes_);
            }
            EXPECT_EQ(r.message, writer.name == "library item save");

            EXPECT_TRUE(RunWriter(writer, false).ok) << "once the stopped copy is gone";
            EXPECT_TRUE(writer.landed(writer.target));
        });
    }
}

TEST_F(HeldFileTable, AnotherUsersLocksHoldNoWriter) {
    if (::geteuid() != 0) GTEST_SKIP() << "a process of another user needs the superuser";
    ForEachWriter([&](const Writer& writer) {
        // The tree is open to every user, as a home folder often is.
        ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
        bool reached = false;
        const pid_t holder = StartOtherUsersLocks(FolderOf(writer.target), reached);
        const Bounded bounded = RunBounded(writer);
        End(holder);
        ASSERT_TRUE(reached) << "the other user could not reach the writer's folder";
        ASSERT_TRUE(bounded.ended) << "another user's lock held the writer";
        EXPECT_TRUE(bounded.result.ok);
        EXPECT_TRUE(writer.landed(writer.target));
    });
}

// Settings files with lines QSettings cannot parse: a note written by hand,
// stray bytes, nothing but random bytes. The program's value is saved and
// the values around the damage stay.
TEST_F(WriterTable, SettingsTextQSettingsCannotParseTakesTheValueAndKeepsTheRest) {
    std::string random(4096, '\0');
    std::uint32_t seed = 57;
    for (char& c : random) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    struct File {
        const char* label;
        std::string text;
        bool holdsOld;
    };
    const std::vector<File> files = {
        {"a note", "[Values]\n# my note\nOld=kept\n", true},
        {"stray bytes", std::string("[Values]\nOld=kept\n\x01\xfe\xff\0zz\n[More]\nA=1\n", 35), true},
        {"random bytes", random, false},
    };
    const Writer& settings =
        *std::find_if(writers_.begin(), writers_.end(), [](const Writer& w) { return w.name == "settings"; });
    for (const File& file : files) {
        SCOPED_TRACE(file.label);
        Fresh(settings);
        WriteBytes(settings.target, Bytes(file.text.begin(), file.text.end()));
        EXPECT_TRUE(RunWriter(settings, false).ok);
        const QSettings after(QString::fromStdString(settings.target), QSettings::IniFormat);
        EXPECT_EQ(after.value("Values/New").toString(), "value");
        if (file.holdsOld) {
            EXPECT_EQ(after.value("Values/Old").toString(), "kept");
        }
    }
}

// Two copies saving one configuration with a second name at the same
// moment: the file is one save or the other, and a save that reports
// success is the file unless the other came after it.
TEST_F(HeldFileTable, TwoCopiesSavingOneHardLinkedFileLeaveOneSaveOrTheOther) {
    const Writer& save = Named("configuration Save");
    // Records that differ in every part of their files, which are long
    // enough for the two copies' writes to overlap.
    std::array<Bytes, 2> saved;
    std::array<std::unique_ptr<TCfgRec>, 2> records;
    for (int copy = 0; copy < 2; ++copy) {
        records[std::size_t(copy)] = std::make_unique<TCfgRec>(engine.get());
        TCfgRec& rec = *records[std::size_t(copy)];
        rec.SetNewDefaults();
        rec.pictureFolder = copy == 0 ? "/first" : "/second copy";
        for (int i = 0; i < 60000; ++i)
            rec.gallery.push_back("/pictures/" + std::string(40, char('a' + copy)) + std::to_string(i) +
                                  ".jpg");
        rec.galleryCount = std::int32_t(rec.gallery.size());
        std::string path = Path("seeds/copy") + std::to_string(copy) + ".qfg";
        ASSERT_TRUE(rec.WriteConfigFile(path));
        saved[std::size_t(copy)] = WholeFile(path);
    }
    ASSERT_NE(saved[0].size(), saved[1].size());
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Fresh(save);
        fs::create_hard_link(save.target, Path("elsewhere/second name"));
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        void* shared = ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(shared, MAP_FAILED);
        auto* meeting = new (shared) std::atomic<int>(0);
        std::array<pid_t, 2> copies{};
        for (int copy = 0; copy < 2; ++copy) {
            copies[std::size_t(copy)] = ::fork();
            if (copies[std::size_t(copy)] == 0) {
                ::close(go[1]);
                char none = 0;
                // Both copies start when the pipe closes, and write into
                // the file side by side where nothing keeps them apart.
                if (::read(go[0], &none, 1) != 0) ::_exit(2);
                gWriteMeeting = meeting;
                std::string path = save.target;
                ::_exit(records[std::size_t(copy)]->WriteConfigFile(path) ? 0 : 1);
            }
        }
        ::close(go[0]);
        ::close(go[1]);
        std::array<bool, 2> ok{};
        for (int copy = 0; copy < 2; ++copy) {
            int status = 0;
            const bool ended = WaitFor(copies[std::size_t(copy)], status, kBoundMs);
            if (!ended) End(copies[std::size_t(copy)]);
            ASSERT_TRUE(ended) << "copy " << copy << " ran without end";
            ok[std::size_t(copy)] = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        ::munmap(shared, sizeof(std::atomic<int>));
        ASSERT_TRUE(ok[0] || ok[1]);
        const Bytes now = WholeFile(save.target);
        const bool first = now == saved[0], second = now == saved[1];
        ASSERT_TRUE(first || second) << "the file is neither save (" << now.size() << " bytes)";
        // A copy that failed (it could not have the file in time) said so.
        EXPECT_TRUE(first ? ok[0] : ok[1]);
        EXPECT_EQ(WholeFile(Path("elsewhere/second name")), now);
    }
}

} // namespace
} // namespace writers

// ==== Writes in place cut short, shared folders and inode flags =============
//
// The test program's own calls that change a file's bytes or size (write,
// pwrite, fwrite, ftruncate, fallocate) stand in for the system's: armed in a
// child process with a file, they end the process, as a kill would, or stop
// it (SIGSTOP), as a copy stopped or hung would be, just before the given
// change of that file. Unarmed, they are the system's calls.

namespace {
int gKillAtChange = 0;
bool gStopAtChange = false;
int gChanges = 0;
dev_t gKillDevice = 0;
ino_t gKillInode = 0;

// Armed to count (with no change to end or stop at), the bytes written into
// the file.
bool gCountWritten = false;
std::int64_t gWritten = 0;

bool IsArmedFile(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && info.st_dev == gKillDevice && info.st_ino == gKillInode;
}

void CountWritten(int fd, std::size_t count) {
    if (gCountWritten && IsArmedFile(fd)) gWritten += std::int64_t(count);
}

void CountChange(int fd) {
    if (gKillAtChange == 0) return;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_dev != gKillDevice || info.st_ino != gKillInode) return;
    if (++gChanges != gKillAtChange) return;
    if (!gStopAtChange) ::_exit(kKilledExit);
    ::raise(SIGSTOP);
}

// Armed, the read of the file at which the process stops, as a reader
// slowed on a loaded machine would pause there.
int gStopAtRead = 0;
int gReads = 0;

void CountRead(int fd) {
    if (gStopAtRead == 0 || !IsArmedFile(fd) || ++gReads != gStopAtRead) return;
    ::raise(SIGSTOP);
}

template <typename Call> Call Next(const char* name) {
    return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}
} // namespace

// The program's own reads of a stream: the C library's reads beneath them
// are its own, not to be caught.
extern "C" size_t fread(void* buffer, size_t size, size_t count, FILE* stream) {
    const int fd = ::fileno(stream);
    if (fd >= 0) CountRead(fd);
    static const auto next = Next<size_t (*)(void*, size_t, size_t, FILE*)>("fread");
    return next(buffer, size, count, stream);
}

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    CountRead(fd);
    return ssize_t(::syscall(SYS_read, fd, buffer, count));
}

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    CountRead(fd);
    return ssize_t(::syscall(SYS_pread64, fd, buffer, count, offset));
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
    CountRead(fd);
    return ssize_t(::syscall(SYS_pread64, fd, buffer, count, offset));
}

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    CountChange(fd);
    CountWritten(fd, count);
    return ssize_t(::syscall(SYS_write, fd, buffer, count));
}

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    MeetAtFirstWrite();
    CountChange(fd);
    CountWritten(fd, count);
    return ssize_t(::syscall(SYS_pwrite64, fd, buffer, count, offset));
}

extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
    MeetAtFirstWrite();
    CountChange(fd);
    CountWritten(fd, count);
    return ssize_t(::syscall(SYS_pwrite64, fd, buffer, count, offset));
}

extern "C" int ftruncate(int fd, off_t length) {
    CountChange(fd);
    return int(::syscall(SYS_ftruncate, fd, length));
}

extern "C" int ftruncate64(int fd, off64_t length) {
    CountChange(fd);
    return int(::syscall(SYS_ftruncate, fd, length));
}

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length) {
    CountChange(fd);
    return int(::syscall(SYS_fallocate, fd, mode, offset, length));
}

extern "C" int fallocate64(int fd, int mode, off64_t offset, off64_t length) {
    CountChange(fd);
    return int(::syscall(SYS_fallocate, fd, mode, offset, length));
}

extern "C" int posix_fallocate(int fd, off_t offset, off_t length) {
    CountChange(fd);
    return Next<int (*)(int, off_t, off_t)>("posix_fallocate")(fd, offset, length);
}

extern "C" size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream) {
    CountChange(::fileno(stream));
    return Next<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite")(buffer, size, count, stream);
}

namespace writers {
namespace {

class InPlaceRows : public HeldFileTable {
  protected:
    static bool IsConfiguration(const Writer& writer) { return writer.name.rfind("configuration", 0) == 0; }

    // A configuration file much longer than the one a save writes over it:
    // a save cut short could leave the new bytes in front of the old tail.
    Bytes LongConfiguration() {
        TCfgRec rec(engine.get());
        rec.SetNewDefaults();
        rec.pictureFolder = "/old" + std::string(100000, 'o');
        std::string path = Path("seeds/long.qfg");
        EXPECT_TRUE(rec.WriteConfigFile(path));
        return ReadBytes(path);
    }

    // A fresh tree whose file has a second name, so every writer writes it
    // in place; the file's bytes.
    Bytes FreshLinked(const Writer& writer, const Bytes& configuration) {
        Fresh(writer);
        if (IsConfiguration(writer)) WriteBytes(writer.target, configuration);
        fs::create_hard_link(writer.target, Path("elsewhere/second name"));
        return ReadBytes(writer.target);
    }

    // Runs work in a child process armed to end (or stop) just before its
    // step-th change of the file at target; the child's status once it
    // ended or stopped.
    static pid_t ArmedAtChange(const std::string& target, int step, bool stop,
                               const std::function<int()>& work, int& status) {
        const pid_t child = ::fork();
        if (child == 0) {
            struct stat info {};
            ::stat(target.c_str(), &info);
            gKillDevice = info.st_dev;
            gKillInode = info.st_ino;
            gKillAtChange = step;
            gStopAtChange = stop;
            ::_exit(work());
        }
        status = 0;
        ::waitpid(child, &status, WUNTRACED);
        return child;
    }

    // Runs the writer in a child process killed just before its step-th
    // change of the writer's file; true when the kill came.
    bool KilledAtChange(const Writer& writer, int step) {
        int status = 0;
        ArmedAtChange(
            writer.target, step, false, [&] { return Encode(writer.run()); }, status);
        EXPECT_TRUE(WIFEXITED(status)) << "the writer's process ended by signal " << WTERMSIG(status);
        return WIFEXITED(status) && WEXITSTATUS(status) == kKilledExit;
    }

    // Runs the writer in a child process stopped just before its step-th
    // change of the writer's file: the stopped child, or -1 when the writer
    // ended first.
    pid_t StoppedAtChange(const Writer& writer, int step) {
        int status = 0;
        const pid_t child = ArmedAtChange(
            writer.target, step, true, [&] { return Encode(writer.run()); }, status);
        EXPECT_TRUE(WIFSTOPPED(status) || WIFEXITED(status)) << "the writer's process ended by signal";
        return WIFSTOPPED(status) ? child : -1;
    }

    // Lets a stopped child go on to its end; what it reported.
    static Result GoOn(pid_t child) {
        ::kill(child, SIGCONT);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << "the process ended by signal " << WTERMSIG(status);
        return Decode(WIFEXITED(status) ? WEXITSTATUS(status) : 0);
    }

    // The writer's old file and what it writes over it, with a second name
    // (so written in place): the file is left old.
    std::pair<Bytes, Bytes> OldAndNew(const Writer& writer, const Bytes& configuration) {
        const Bytes old = FreshLinked(writer, configuration);
        EXPECT_TRUE(RunWriter(writer, false).ok);
        const Bytes next = ReadBytes(writer.target);
        EXPECT_NE(next, old);
        FreshLinked(writer, configuration);
        return {old, next};
    }

    // The writers whose files here are long enough, or changed in enough
    // places, to be written in more than one piece: only they can be cut
    // halfway. The others write one piece and then the length.
    // (A merged library differs from the old one in runs apart, each of
    // which goes in by itself.)
    static bool WritesInPieces(const Writer& writer) {
        return IsConfiguration(writer) || writer.name == "library item save" ||
               writer.name == "library merge";
    }

    // The changes before which a kill leaves the file neither old nor new,
    // its old bytes kept aside; the first one only unless all.
    std::vector<int> HalfwaySteps(const Writer& writer, const Bytes& configuration, const Bytes& old,
                                  const Bytes& next, bool all) {
        std::vector<int> steps;
        for (int step = 1; step < 200; ++step) {
            FreshLinked(writer, configuration);
            if (!KilledAtChange(writer, step)) break;
            const Bytes cut = ReadBytes(writer.target);
            if (cut == old || cut == next || AsideCopies(writer).empty()) continue;
            steps.push_back(step);
            if (!all) break;
        }
        return steps;
    }

    // The program's next read of the writer's file.
    void ReadNext(const Writer& writer) {
        if (IsConfiguration(writer)) {
            TCfgRec rec(engine.get());
            rec.ReadConfigFile(writer.target);
        } else if (writer.name == "settings") {
            std::string value;
            RegistryStore::ReadString(RegScope::CurrentUser, kKey, "Old", value);
        } else if (writer.name == "picture") {
            BrvImgUt::TImgIO pictures;
            std::unique_ptr<BrvImgUt::TDibImg> picture;
            pictures.LoadImageFile(picture, writer.target, 0, 0, false);
        } else {
            TBinFile library;
            library.OpenRead(writer.target);
        }
    }

    // The old bytes kept aside by a write in place, wherever they lie.
    std::vector<std::string> AsideCopies(const Writer& writer) const {
        std::vector<std::string> found;
        for (const std::string& folder : {FolderOf(writer.target), UserFolder(), Path("elsewhere/")})
            for (const std::string& name : Names(folder))
                if (name.rfind(TAsideCopy::kMark, 0) == 0) found.push_back(folder + name);
        const std::string shared = testsupport::SharedCopyOf(writer.target);
        if (!shared.empty() && fs::exists(shared)) found.push_back(shared);
        return found;
    }
};

// Killed at each change of its file written in place, every writer leaves
// the file, as the program next reads it, the old one or the new one, byte
// for byte. The library merge cut short is merged again whole at the next
// start, and its newest backup is the old library, never the cut one.
TEST_F(InPlaceRows, AWriteInPlaceKilledAtAnyStepLeavesTheOldFileOrTheNewOne) {
    const Bytes configuration = LongConfiguration();
    ForEachWriter([&](const Writer& writer) {
        const Bytes old = FreshLinked(writer, configuration);
        ASSERT_TRUE(RunWriter(writer, false).ok);
        const Bytes next = ReadBytes(writer.target);
        ASSERT_NE(next, old);
        int step = 1;
        for (; step < 200; ++step) {
            SCOPED_TRACE("killed before change " + std::to_string(step));
            FreshLinked(writer, configuration);
            if (!KilledAtChange(writer, step)) break;
            ReadNext(writer);
            const Bytes now = ReadBytes(writer.target);
            EXPECT_TRUE(now == old || now == next) << "neither old nor new: " << now.size() << " bytes";
            EXPECT_TRUE(AsideCopies(writer).empty());
            if (writer.name == "library merge") {
                EXPECT_TRUE(RunWriter(writer, false).ok);
                EXPECT_EQ(ReadBytes(writer.target), next) << "merged once, whole";
                EXPECT_EQ(ReadBytes(BackupPath('x')), old);
            }
        }
        EXPECT_LT(step, 200) << "the write never finished";
        EXPECT_GT(step, 1) << "the write changed nothing in place";
    });
}

// A start reading a configuration file another copy then saves in place:
// the reader, paused in its second read of the file (a loaded machine),
// takes the configuration the file held before the save or the one after
// it, never one half old and half new.
TEST_F(InPlaceRows, AReadBesideASaveStartedAfterItsOpenTakesTheOldFileOrTheNew) {
    const auto folder = [](char fill) { return "/" + std::string(100000, fill); };
    const auto save = [&](char fill, std::string path) {
        TCfgRec rec(engine.get());
        rec.SetNewDefaults();
        rec.pictureFolder = folder(fill);
        return rec.WriteConfigFile(path);
    };
    const std::string file = Path("shared/Show.qfg");
    fs::create_directories(Path("shared"));
    fs::create_directories(Path("elsewhere"));
    ASSERT_TRUE(save('o', file));
    fs::create_hard_link(file, Path("elsewhere/second name"));
    const std::string result = Path("read folder");
    const struct stat info = StatOf(file);
    const pid_t reader = ::fork();
    if (reader == 0) {
        gKillDevice = info.st_dev;
        gKillInode = info.st_ino;
        gStopAtRead = 2;
        TCfgRec read(engine.get());
        read.ReadConfigFile(file);
        gStopAtRead = 0;
        std::ofstream(result) << read.pictureFolder;
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(reader, &status, WUNTRACED), reader);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the reader paused in its read";
    ASSERT_TRUE(save('n', file));
    EXPECT_EQ(StatOf(file).st_ino, info.st_ino) << "saved in place";
    ::kill(reader, SIGCONT);
    ASSERT_EQ(::waitpid(reader, &status, 0), reader);
    std::string taken;
    std::ifstream(result) >> taken;
    EXPECT_TRUE(taken == folder('o') || taken == folder('n'))
        << "a mix: " << std::count(taken.begin(), taken.end(), 'o') << " old, "
        << std::count(taken.begin(), taken.end(), 'n') << " new";
}

// Where the file system keeps no locks (the file was carried there, or
// its locks stopped working), a write in place cut short is still put back
// by the next read, and no write in place is made unguarded: it is refused
// with its reason, the file left as it was.
TEST_F(InPlaceRows, WithoutLocksAWriteInPlaceIsRefusedAndACutOneStillPutBack) {
    const Bytes configuration = LongConfiguration();
    ForEachWriter([&](const Writer& writer) {
        const Bytes old = FreshLinked(writer, configuration);
        ASSERT_TRUE(KilledAtChange(writer, 2));
        gNoLocks = true;
        ReadNext(writer);
        EXPECT_EQ(ReadBytes(writer.target), old);
        EXPECT_TRUE(AsideCopies(writer).empty());
        EXPECT_FALSE(RunWriter(writer, false).ok);
        gNoLocks = false;
        EXPECT_EQ(ReadBytes(writer.target), old);
        EXPECT_TRUE(AsideCopies(writer).empty());
    });
}

// Another user's link in a shared sticky folder (as /tmp) in the place of
// the writer's file, leading to the user's own file: no writer writes
// through it, whatever the system is set to do with such links. A
// configuration goes to the per-user folder instead.
TEST_F(InPlaceRows, AnotherUsersLinkInASharedFolderLeadsNoWriterIntoTheUsersFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a link of another user needs the superuser";
    ForEachWriter([&](const Writer& writer) {
        const std::string folder = FolderOf(writer.target);
        const std::string mine = Path("elsewhere/") + NameOf(writer.target);
        fs::rename(writer.target, mine);
        fs::create_symlink(mine, writer.target);
        ASSERT_EQ(::lchown(writer.target.c_str(), kOtherOwner, kOtherGroup), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
        const Result r = RunWriter(writer, false);
        ::chmod(folder.c_str(), 0755);
        EXPECT_EQ(ReadBytes(mine), seedBytes_);
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(writer.target)));
        if (IsConfiguration(writer)) {
            EXPECT_TRUE(r.ok && r.fellBack);
            EXPECT_TRUE(writer.landed(UserFolder() + NameOf(writer.target)));
        } else {
            EXPECT_FALSE(r.ok);
        }
    });
}

// An append-only or immutable file is written by no writer: each fails as a
// failed open does (a configuration goes to the per-user folder, an item
// save says so), never at a rename.
TEST_F(InPlaceRows, AnAppendOnlyOrImmutableFileIsWrittenByNoWriter) {
    if (::geteuid() != 0) GTEST_SKIP() << "setting append-only or immutable needs the superuser";
    if (!testsupport::KeepsFlags(root, FS_APPEND_FL | FS_IMMUTABLE_FL))
        GTEST_SKIP() << "the tests' folder keeps no inode flags";
    for (const int flag : {FS_APPEND_FL, FS_IMMUTABLE_FL}) {
        SCOPED_TRACE(flag == FS_APPEND_FL ? "append-only" : "immutable");
        ForEachWriter([&](const Writer& writer) {
            const ino_t inode = StatOf(writer.target).st_ino;
            ASSERT_TRUE(testsupport::SetFlags(writer.target, flag));
            const Result r = RunWriter(writer, false);
            ASSERT_TRUE(testsupport::SetFlags(writer.target, flag, false));
            EXPECT_EQ(ReadBytes(writer.target), seedBytes_);
            EXPECT_EQ(StatOf(writer.target).st_ino, inode);
            if (IsConfiguration(writer)) {
                EXPECT_TRUE(r.ok && r.fellBack) << "the per-user folder takes the file";
                EXPECT_TRUE(writer.landed(UserFolder() + NameOf(writer.target)));
            } else {
                EXPECT_FALSE(r.ok);
            }
            EXPECT_EQ(r.message, writer.name == "library item save");
        });
    }
}

// Flags a user set on the file that stay with its inode (no dump, no access
// time) are the file's after every writer, which a rename alone would drop.
TEST_F(InPlaceRows, FlagsARenameWouldDropAreKept) {
    const int flags = FS_NODUMP_FL | FS_NOATIME_FL;
    if (!testsupport::KeepsFlags(root, flags)) GTEST_SKIP() << "the tests' folder keeps no inode flags";
    ForEachWriter([&](const Writer& writer) {
        ASSERT_TRUE(testsupport::SetFlags(writer.target, flags));
        const auto before = Snapshot(writer, writer.target);
        EXPECT_TRUE(RunWriter(writer, false).ok);
        EXPECT_TRUE(writer.landed(writer.target));
        EXPECT_EQ(testsupport::FlagsOf(writer.target) & flags, flags);
        ExpectNoStrays(writer, before);
    });
}

// After a write in place was killed, the user puts a copy of their own back
// into the file (cp backup, a shell redirect, an editor writing in place):
// the next reads keep what the user put there, and the old bytes kept aside
// are dropped, never to come back over it later.
TEST_F(InPlaceRows, AFileRestoredIntoItsInodeAfterACutWriteKeepsTheRestore) {
    const Bytes configuration = LongConfiguration();
    ForEachWriter([&](const Writer& writer) {
        // The others' files are never half written.
        if (!WritesInPieces(writer)) return;
        const auto [old, next] = OldAndNew(writer, configuration);
        const std::vector<int> halfway = HalfwaySteps(writer, configuration, old, next, false);
        ASSERT_FALSE(halfway.empty()) << "no kill left the file half written";
        for (const bool shorter : {false, true}) {
            SCOPED_TRACE(shorter ? "a shorter restore" : "a longer restore");
            FreshLinked(writer, configuration);
            ASSERT_TRUE(KilledAtChange(writer, halfway.front()));
            // The user's backup: an earlier state of the file, in part
            // other bytes, of another length.
            Bytes backup = old;
            for (std::size_t i = backup.size() / 3; i < backup.size() * 2 / 3; ++i)
                backup[i] ^= 0x5A;
            if (shorter)
                backup.resize(backup.size() * 2 / 3);
            else
                backup.insert(backup.end(), {'r', 'e', 's', 't', 'o', 'r', 'e', 'd'});
            const ino_t inode = StatOf(writer.target).st_ino;
            {
                std::ofstream out(writer.target, std::ios::binary | std::ios::trunc);
                out.write(reinterpret_cast<const char*>(backup.data()), std::streamsize(backup.size()));
            }
            ASSERT_EQ(StatOf(writer.target).st_ino, inode);
            ReadNext(writer);
            EXPECT_EQ(ReadBytes(writer.target), backup) << "the restore was overwritten";
            EXPECT_TRUE(AsideCopies(writer).empty()) << "the old bytes wait to come back";
            ReadNext(writer);
            EXPECT_EQ(ReadBytes(writer.target), backup);
        }
    });
}

// A copy of the program stopped in the middle of a write in place leaves
// the file half written while it is stopped; another copy reading the file
// then (a start reading its configuration, the library opened) reads the
// old file, and the write, once it goes on, ends whole.
TEST_F(InPlaceRows, AReadBesideAStoppedWriteInPlaceReadsTheOldFile) {
    const Bytes configuration = LongConfiguration();
    ForEachWriter([&](const Writer& writer) {
        // The settings and pictures are read by QSettings and the picture
        // readers, not the binary files' reader.
        if (writer.name == "settings" || writer.name == "picture") return;
        const auto [old, next] = OldAndNew(writer, configuration);
        int halfway = 0;
        for (int step = 1; step < 200; ++step) {
            SCOPED_TRACE("stopped before change " + std::to_string(step));
            FreshLinked(writer, configuration);
            const pid_t stopped = StoppedAtChange(writer, step);
            if (stopped < 0) break;
            const Bytes now = ReadBytes(writer.target);
            if (now != old && now != next) {
                ++halfway;
                TBinFile file;
                ASSERT_TRUE(file.OpenRead(writer.target));
                Bytes read(std::size_t(std::max<std::int64_t>(file.Size(), 0)));
                EXPECT_TRUE(file.ReadBytes(read.data(), read.size()));
                EXPECT_TRUE(read == old) << "read " << read.size() << " bytes, not the old file";
                file.Close();
                if (IsConfiguration(writer)) {
                    TCfgRec rec(engine.get());
                    EXPECT_TRUE(rec.ReadConfigFile(writer.target)) << "status " << rec.status;
                    EXPECT_EQ(rec.pictureFolder.substr(0, 5), "/oldo");
                }
                EXPECT_EQ(ReadBytes(writer.target), now) << "the reader changed the file";
            }
            EXPECT_TRUE(GoOn(stopped).ok);
            EXPECT_EQ(ReadBytes(writer.target), next);
            EXPECT_TRUE(AsideCopies(writer).empty());
        }
        EXPECT_EQ(halfway > 0, WritesInPieces(writer)) << "a stop left the file half written";
    });
}

// A copy of the program putting back the old bytes of a write cut short is
// stopped halfway; another copy saves the file meanwhile. The save refuses,
// or its bytes are the file once both are done: a save told as written never
// ends as the old bytes, or part of them.
TEST_F(InPlaceRows, ASaveBesideAPutBackKeepsItsBytes) {
    const Bytes configuration = LongConfiguration();
    ForEachWriter([&](const Writer& writer) {
        // The others' files are never half written.
        if (!WritesInPieces(writer)) return;
        const auto [old, next] = OldAndNew(writer, configuration);
        const std::vector<int> halfway = HalfwaySteps(writer, configuration, old, next, true);
        ASSERT_FALSE(halfway.empty()) << "no kill left the file half written";
        // The cut with the most new bytes in: the longest put-back.
        FreshLinked(writer, configuration);
        ASSERT_TRUE(KilledAtChange(writer, halfway.back()));
        // The next read of another copy puts the old bytes back, and is
        // stopped before its second step, its first done.
        const pid_t putting = ::fork();
        if (putting == 0) {
            TFileFaults faults(TFileFaults::Fault::Act, 2, [] { ::raise(SIGSTOP); });
            ::_exit(TAsideCopy::Restore(writer.target, &faults) ? 0 : 1);
        }
        int status = 0;
        ::waitpid(putting, &status, WUNTRACED);
        ASSERT_TRUE(WIFSTOPPED(status)) << "the put-back ended before its second step";
        const Bounded saved = RunBounded(writer);
        GoOn(putting);
        ASSERT_TRUE(saved.ended) << "the save waited for the stopped put-back";
        const Bytes now = ReadBytes(writer.target);
        if (saved.result.ok) {
            EXPECT_TRUE(now == next) << "a save told as written ended as " << now.size() << " other bytes";
        } else {
            EXPECT_TRUE(now == old) << "the put-back left " << now.size() << " bytes, not the old file";
        }
        EXPECT_TRUE(AsideCopies(writer).empty());
    });
}

// An item save on a large library keeps aside no more than it writes into
// it, whether it appends an item or writes one over another of its size, so
// it takes no time and no room for a copy of the library.
class LargeLibraryRows : public InPlaceRows {
  protected:
    void SetUp() override {
        InPlaceRows::SetUp();
        libtest::LibraryFile file;
        // An item of 250 KB (a long tile-shifting table) and 12 MB of other
        // items' room behind it.
        file.items = {Quo("Mine", 30, 57),
                      {1100, 40, "Long",
                       libtest::EffectBody(libtest::QuoBlock(40), libtest::Display{}, 12500), 0, 0, 57}};
        library_ = file.Build();
        library_.resize(library_.size() + 12 * 1024 * 1024, 0);
        Fresh(Named("library item save"));
    }

    // Saves the long item again, appended under a new name or over itself
    // (under a new name when renamed); the largest copy kept aside
    // meanwhile, and the bytes written into the library.
    void Save(bool append, bool renamed = false) {
        WriteBytes(LibraryPath(), library_);
        largest_ = 0;
        TFileFaults watch(TFileFaults::Fault::Watch, 1, [&] {
            for (const std::string& copy : AsideCopies(Named("library item save")))
                largest_ = std::max<std::int64_t>(largest_, std::int64_t(fs::file_size(copy)));
        });
        TLibState state;
        state.path = LibraryPath();
        state.faults = &watch;
        TEffLibrary opened(*engine, state, &link_);
        opened.Open();
        TLibItemHead head;
        const std::unique_ptr<TActStr> record = opened.ReadItem(0, 1, &head, nullptr, 0);
        ASSERT_TRUE(record);
        if (append || renamed) head.SetName("Added");
        const struct stat info = StatOf(LibraryPath());
        gKillDevice = info.st_dev;
        gKillInode = info.st_ino;
        gWritten = 0;
        gCountWritten = true;
        const bool saved = opened.WriteItem(0, append ? 2 : 1, append, head, record.get());
        gCountWritten = false;
        opened.Close();
        ASSERT_TRUE(saved);
        EXPECT_TRUE(link_.messages.empty());
        EXPECT_EQ(HasName(Walk(ReadBytes(LibraryPath())), "Added"), append || renamed);
    }

    // What was kept aside: the old bytes of the ranges written, and for each
    // 4 KB of them a few bytes that say where they lie and what the new ones
    // sum to.
    void ExpectKeptAsideNoMoreThanWritten() {
        EXPECT_GT(gWritten, 200 * 1024) << "the item was not written";
        EXPECT_GT(largest_, 0) << "nothing was kept aside";
        EXPECT_LE(largest_, gWritten + gWritten / 256 + 4096)
            << "kept aside " << largest_ << " bytes for " << gWritten << " written";
        EXPECT_TRUE(AsideCopies(Named("library item save")).empty());
    }

    Bytes library_;
    std::int64_t largest_ = 0;
};

TEST_F(LargeLibraryRows, AnAppendedItemKeepsAsideNoMoreThanItWrites) {
    Save(true);
    ExpectKeptAsideNoMoreThanWritten();
}

// An item written over itself as it was changes nothing, and one given
// only a new name changes its name's bytes: only those go in, and aside.
TEST_F(LargeLibraryRows, AnItemWrittenOverItselfWritesAndKeepsAsideOnlyWhatChanged) {
    Save(false);
    EXPECT_EQ(gWritten, 0);
    EXPECT_EQ(largest_, 0) << "nothing to keep aside";
    Save(false, true);
    EXPECT_GT(gWritten, 0) << "the name was not written";
    EXPECT_LE(gWritten, 64) << "written beyond the name";
    EXPECT_GT(largest_, 0) << "nothing was kept aside";
    EXPECT_LE(largest_, 512) << "kept aside beyond the name";
    EXPECT_TRUE(AsideCopies(Named("library item save")).empty());
}

// A library on a disk with less room left than the library itself: the
// item, which needs little, is saved.
TEST_F(LargeLibraryRows, ADiskWithLessRoomThanTheLibraryTakesAnItem) {
    testsupport::ScratchMount disk;
    if (!disk.Mount(UserFolder(), library_.size() + 2 * 1024 * 1024))
        GTEST_SKIP() << "mounting a small disk needs the superuser";
    Save(true);
    ExpectKeptAsideNoMoreThanWritten();
}

// On a file system that keeps no birth time (ext4 made with 128-byte inodes,
// as mke2fs makes them for disks under 512 MB) a configuration whose save in
// place was killed is deleted, and a new one is given its inode: the new
// file is not the dead one's, and its first read keeps its bytes.
TEST_F(InPlaceRows, ANewFileGivenADeadFilesInodeKeepsItsBytes) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a disk image needs the superuser";
    testsupport::ScratchMount disk;
    const std::string folder = Path("old ext4");
    if (!disk.MountExt4(folder, 8 * 1024 * 1024, 128))
        GTEST_SKIP()
            << "no ext4 disk with 128-byte inodes could be made and mounted here (mke2fs, a loop device)";
    const std::string first = folder + "/A.qfg";
    const std::string second = folder + "/A second name";
    const std::string other = folder + "/B.qfg";
    WriteBytes(first, LongConfiguration());
    struct statx born {};
    ASSERT_EQ(::statx(AT_FDCWD, first.c_str(), 0, STATX_BTIME, &born), 0);
    if (born.stx_mask & STATX_BTIME) GTEST_SKIP() << "this ext4 keeps birth times after all";
    TCfgRec otherRecord(engine.get());
    otherRecord.SetNewDefaults();
    otherRecord.pictureFolder = "/the other file's";
    std::string otherSeed = Path("seeds/other.qfg");
    ASSERT_TRUE(otherRecord.WriteConfigFile(otherSeed));
    const Bytes otherBytes = ReadBytes(otherSeed);
    const auto save = [&] {
        TCfgRec rec(engine.get());
        rec.ReadConfigFile(first);
        rec.pictureFolder = "/new";
        std::string path = first;
        return rec.WriteConfigFile(path) ? 0 : 1;
    };
    bool reused = false;
    for (int step = 1; step < 200 && !reused; ++step) {
        SCOPED_TRACE("killed before change " + std::to_string(step));
        fs::remove(second);
        fs::remove(other);
        WriteBytes(first, LongConfiguration());
        fs::create_hard_link(first, second);
        const Bytes old = ReadBytes(first);
        int status = 0;
        ArmedAtChange(first, step, false, save, status);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) != kKilledExit) break;
        if (ReadBytes(first) == old) continue;
        // The cut file goes, by both names; the next file made there takes
        // its inode.
        const ino_t inode = StatOf(first).st_ino;
        fs::remove(first);
        fs::remove(second);
        WriteBytes(other, otherBytes);
        if (StatOf(other).st_ino != inode) continue;
        reused = true;
        TCfgRec back(engine.get());
        EXPECT_TRUE(back.ReadConfigFile(other));
        EXPECT_EQ(back.pictureFolder, "/the other file's");
        EXPECT_EQ(ReadBytes(other), otherBytes) << "the dead file's old bytes went into the new one";
        fs::remove(other);
        TCfgRec again(engine.get());
        WriteBytes(other, otherBytes);
        EXPECT_TRUE(again.ReadConfigFile(other));
        EXPECT_EQ(ReadBytes(other), otherBytes);
    }
    if (!reused) GTEST_SKIP() << "the disk gave no new file a dead file's inode";
}

} // namespace
} // namespace writers

// ==== A link in the middle of the path; settings saved side by side =========

namespace writers {
namespace {

// The folder holding each writer's file is reached through a link in a
// shared sticky folder, as /tmp/shared/link/Show.qfg is when /tmp/shared/link
// leads to a private folder. Another user's link there leads no writer and
// no read into the user's files, whatever the system is set to do with such
// links; the user's own link is followed.
class MidPathRows : public WriterTable {
  protected:
    void TearDown() override {
        if (!sharedFolder_.empty()) ::chmod(sharedFolder_.c_str(), sharedMode_);
        WriterTable::TearDown();
    }

    // Moves the folder of the writer's file to a private place, puts a link
    // to it owned by owner in its place, and makes the folder above shared
    // (sticky, writable by all). The private file's path.
    std::string LinkTheFolder(const Writer& writer, uid_t owner) {
        const fs::path folder = fs::path(FolderOf(writer.target)).parent_path();
        const std::string moved = Path("elsewhere/private");
        fs::rename(folder, moved);
        fs::create_symlink(moved, folder);
        EXPECT_EQ(::lchown(folder.c_str(), owner, owner), 0);
        sharedFolder_ = folder.parent_path().string();
        sharedMode_ = StatOf(sharedFolder_).st_mode & 07777;
        EXPECT_EQ(::chmod(sharedFolder_.c_str(), 01777), 0);
        return moved + "/" + NameOf(writer.target);
    }

    void Unshare() {
        ::chmod(sharedFolder_.c_str(), sharedMode_);
        sharedFolder_.clear();
    }

    std::string sharedFolder_;
    mode_t sharedMode_ = 0;
};

TEST_F(MidPathRows, AnotherUsersLinkInTheMiddleOfThePathLeadsNoWriterAndNoRead) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a link of another user needs the superuser";
    ForEachWriter([&](const Writer& writer) {
        const std::string mine = LinkTheFolder(writer, kNobody);
        const Result r = RunWriter(writer, false);
        const bool configuration = writer.name.rfind("configuration", 0) == 0;
        if (configuration || writer.name.rfind("library", 0) == 0) {
            TBinFile read;
            EXPECT_FALSE(read.OpenRead(writer.target)) << "read through the link";
            EXPECT_EQ(read.Error(), ELOOP);
        }
        if (writer.name == "settings") {
            std::string old;
            EXPECT_FALSE(RegistryStore::ReadString(RegScope::CurrentUser, kKey, "Old", old))
                << "read through the link";
        }
        Unshare();
        EXPECT_EQ(ReadBytes(mine), seedBytes_);
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(fs::path(FolderOf(writer.target)).parent_path())));
        if (configuration) {
            EXPECT_TRUE(r.ok && r.fellBack) << "the per-user folder takes the file";
            EXPECT_TRUE(writer.landed(UserFolder() + NameOf(writer.target)));
        } else {
            EXPECT_FALSE(r.ok);
        }
    });
}

TEST_F(MidPathRows, TheUsersOwnLinkInTheMiddleOfThePathIsFollowed) {
    ForEachWriter([&](const Writer& writer) {
        const std::string mine = LinkTheFolder(writer, ::geteuid());
        const Result r = RunWriter(writer, false);
        Unshare();
        EXPECT_TRUE(r.ok);
        EXPECT_FALSE(r.fellBack);
        EXPECT_TRUE(writer.landed(mine));
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(fs::path(FolderOf(writer.target)).parent_path())));
    });
}

// Two copies save the settings, each a value of its own. One is stopped
// (SIGSTOP) after it read the file and before its text is in, holding the
// lock; the other (this process) saves meanwhile: once its wait is over it
// keeps its value, which its next save writes. When the stopped one went on
// and the other saved again, the file holds both values and the old one.
TEST_F(HeldFileTable, TwoSettingsSavesOneStoppedMidSaveKeepEveryValue) {
    const Writer& settings = Named("settings");
    Fresh(settings);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t stopped = ::fork();
    if (stopped == 0) {
        ::close(ends[0]);
        // The save's first step is putting its text into the new file.
        TFileFaults faults(TFileFaults::Fault::Act, 1, [&] {
            if (::write(ends[1], "s", 1) != 1) ::_exit(4);
            ::raise(SIGSTOP);
        });
        RegistryKey key;
        key.SetFaults(&faults);
        ::_exit(key.Create(kKey) && key.WriteString("First", "stopped") &&
                        key.Close() == RegistryKey::Saved::Written
                    ? 0
                    : 1);
    }
    ::close(ends[1]);
    char told = 0;
    const bool reached = ::read(ends[0], &told, 1) == 1;
    ::close(ends[0]);
    int status = 0;
    if (!reached || ::waitpid(stopped, &status, WUNTRACED) != stopped || !WIFSTOPPED(status)) {
        End(stopped);
        FAIL() << "the save never got to its write";
    }

    EXPECT_TRUE(settings.run().ok) << "nothing is lost";
    ::kill(stopped, SIGCONT);
    const bool ended = WaitFor(stopped, status, kBoundMs);
    if (!ended) End(stopped);
    ASSERT_TRUE(ended) << "the stopped save never ended";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the stopped save failed";
    EXPECT_TRUE(settings.run().ok);
    EXPECT_TRUE(settings.landed(settings.target)) << "the other's value and the old one";
    const QSettings after(QString::fromStdString(settings.target), QSettings::IniFormat);
    EXPECT_EQ(after.value("Values/First").toString(), "stopped");
}

} // namespace
} // namespace writers
