// Symbolic links are followed name by name under the program's own rule: a
// link of another user in a shared sticky folder stops the walk wherever it
// stands on the path, at its end or in its middle; every other link is
// followed, and the path that comes out holds no link.
#include "platform/TLinkRule.h"
#include "platform/TReplacingFile.h"
#include "platform/TStaleFiles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using CharBytes = std::vector<char>;

class LinkRuleTest : public ::testing::Test {
  protected:
    std::string Path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }

    static void Write(const std::string& path, const CharBytes& bytes) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    static CharBytes Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return CharBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    QTemporaryDir dir_;
};

TEST_F(LinkRuleTest, APathWithoutLinksComesBackAsItIsWritten) {
    Write(Path("real/dir/file.qfg"), {1});
    for (const std::string& path :
         {Path("real/dir/file.qfg"), Path("real/./dir//file.qfg"), Path("real/dir/../dir/file.qfg"),
          Path("real/dir/missing/x.qfg"), Path("real/dir/"), std::string("/")}) {
        std::string file;
        EXPECT_EQ(TLinkRule::Follow(path, file), TLinkRule::Walk::Followed) << path;
        EXPECT_EQ(file, path);
    }
}

// This user's links, wherever they stand, lead to the path the system would
// reach; ".." after a link goes up from where the link leads, as the
// system's walk does.
TEST_F(LinkRuleTest, ThisUsersLinksAreFollowedAtEveryName) {
    Write(Path("real/dir/file.qfg"), {1});
    fs::create_symlink(Path("real"), Path("mid"));
    fs::create_symlink("real/dir", Path("rel"));
    fs::create_symlink("rel", Path("chain"));
    fs::create_symlink("dir/file.qfg", Path("real/filelink"));
    fs::create_symlink("../real/dir", Path("real/up"));
    struct Case {
        std::string path;
        std::string reached;
    };
    const std::vector<Case> cases = {
        {Path("mid/dir/file.qfg"), Path("real/dir/file.qfg")},
        {Path("rel/file.qfg"), Path("real/dir/file.qfg")},
        {Path("chain/file.qfg"), Path("real/dir/file.qfg")},
        {Path("rel/../dir/file.qfg"), Path("real/dir/file.qfg")},
        {Path("mid/up/file.qfg"), Path("real/dir/file.qfg")},
        {Path("mid/filelink"), Path("real/dir/file.qfg")},
        {Path("mid/dir/new.qfg"), Path("real/dir/new.qfg")},
        {Path("mid/missing/../x.qfg"), Path("real/missing/../x.qfg")},
        {Path("mid/dir/"), Path("real/dir/")},
    };
    for (const Case& c : cases) {
        std::string file;
        EXPECT_EQ(TLinkRule::Follow(c.path, file), TLinkRule::Walk::Followed) << c.path;
        EXPECT_EQ(file, c.reached) << c.path;
    }
}

TEST_F(LinkRuleTest, LinksThatGoRoundAreACircle) {
    fs::create_directories(Path("d"));
    fs::create_symlink("b", Path("d/a"));
    fs::create_symlink("a", Path("d/b"));
    fs::create_symlink("self/x", Path("d/self"));
    for (const std::string& path : {Path("d/a"), Path("d/a/file.qfg"), Path("d/self/file.qfg")}) {
        std::string file = "unchanged";
        EXPECT_EQ(TLinkRule::Follow(path, file), TLinkRule::Walk::Circle) << path;
        EXPECT_TRUE(file.empty());
    }
}

// The name of an open file under /proc, as writers in place hand it on,
// leads to the file.
TEST_F(LinkRuleTest, AnOpenFilesNameUnderProcLeadsToTheFile) {
    Write(Path("real/file.qfg"), {1});
    const int fd = ::open(Path("real/file.qfg").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string file;
    EXPECT_EQ(TLinkRule::Follow("/proc/self/fd/" + std::to_string(fd), file), TLinkRule::Walk::Followed);
    EXPECT_EQ(file, Path("real/file.qfg"));
    ::close(fd);
}

// ---- another user's links (the superuser makes them) -----------------------
//
// The user's private configuration, and a link to its folder (or to itself)
// in a shared folder, owned as each row says. Only another user's link in a
// folder that is both sticky and writable by all is refused; the path is
// refused wherever that link stands on it, and what is refused leads no
// write and no sweep into the private folder.

struct Owners {
    const char* label;
    mode_t folderMode;
    uid_t folderOwner;
    uid_t linkOwner;
    bool followed;
};

constexpr uid_t kOther = 65534;

class OtherUsersLinkTest : public LinkRuleTest, public testing::WithParamInterface<Owners> {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "making a link of another user needs the superuser";
        Write(Path("private/Show.qfg"), kOld);
        fs::create_directories(Path("shared"));
        fs::create_symlink(Path("private"), Path("shared/link"));
        fs::create_symlink(Path("private/Show.qfg"), Path("shared/Show.qfg"));
        // This user's own link, in a folder of this user's, to the shared one.
        fs::create_symlink("shared/link", Path("hop"));
        for (const char* link : {"shared/link", "shared/Show.qfg"})
            ASSERT_EQ(::lchown(Path(link).c_str(), GetParam().linkOwner, GetParam().linkOwner), 0);
        ASSERT_EQ(::chown(Path("shared").c_str(), GetParam().folderOwner, GetParam().folderOwner), 0);
        ASSERT_EQ(::chmod(Path("shared").c_str(), GetParam().folderMode), 0);
    }

    // A leftover of a killed save of the private file, for a sweep to take.
    std::string PlantLeftover() {
        const std::string leftover = Path("private/.Show.qfg.qss-tmp-Ab12Cd34");
        Write(leftover, {9});
        return leftover;
    }

    const CharBytes kOld = {1, 2, 3};
};

TEST_P(OtherUsersLinkTest, IsFollowedOnlyAsTheRuleSaysWhereverItStands) {
    const std::vector<std::string> paths = {Path("shared/link/Show.qfg"), Path("hop/Show.qfg"),
                                            Path("shared/Show.qfg")};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        Write(Path("private/Show.qfg"), kOld);
        std::string file;
        const TLinkRule::Walk walk = TLinkRule::Follow(path, file);
        const std::string leftover = PlantLeftover();
        TStaleFiles::RemoveFor(path);
        TReplacingFile out;
        const bool created = out.Create(path);
        const bool written = created && ::write(out.Descriptor(), "new", 3) == 3 && out.Commit();
        if (GetParam().followed) {
            EXPECT_EQ(walk, TLinkRule::Walk::Followed);
            EXPECT_EQ(file, Path("private/Show.qfg"));
            EXPECT_FALSE(fs::exists(leftover)) << "the sweep reaches the file's folder";
            EXPECT_TRUE(written);
            EXPECT_EQ(Read(Path("private/Show.qfg")), (CharBytes{'n', 'e', 'w'}));
        } else {
            EXPECT_EQ(walk, TLinkRule::Walk::Refused);
            EXPECT_EQ(file.rfind(Path("shared/"), 0), 0u) << "the walk ends at the link: " << file;
            EXPECT_TRUE(fs::exists(leftover)) << "no sweep goes through the link";
            EXPECT_FALSE(created);
            EXPECT_EQ(out.Error(), ELOOP);
            EXPECT_EQ(Read(Path("private/Show.qfg")), kOld);
        }
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Path("shared/link"))));
        fs::remove(leftover);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Owners, OtherUsersLinkTest,
    testing::Values(Owners{"AnotherUsersInASharedFolder", 01777, 0, kOther, false},
                    Owners{"ThisUsersOwnInASharedFolder", 01777, 0, 0, true},
                    Owners{"TheSharedFoldersOwners", 01777, kOther, kOther, true},
                    Owners{"AnotherUsersInAFolderNotSticky", 0777, 0, kOther, true},
                    Owners{"AnotherUsersInAStickyFolderNotWritableByAll", 01755, 0, kOther, true}),
    [](const testing::TestParamInfo<Owners>& info) { return std::string(info.param.label); });

} // namespace
