// One library written by copies that share nothing but the file: two users
// whose libraries are links to one group library, or one user's two copies
// with per-user folders of their own. Each appends items at once; every
// item one reports saved is in the library, in whole chains, and the
// section header counts exactly the items there.
#include "LibTestSupport.h"

#include "engine/TActStr.h"
#include "support/SharedCopies.h"

#include <filesystem>
#include <grp.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sharedlib {

using namespace libtest;
namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
// However slow the machine, a copy waits its turn rather than refusing.
constexpr int kPatientMs = 600000;
constexpr int kEach = 150;

Item KaleidoItem(const std::string& name) {
    return {1100, 30, name, EffectBody(QuoBlock(30), Display{}, 1), 0, 0, 57};
}

// Section 0's names along its chain, as many as its header counts; whole
// false when the chain leaves the file or ends before its count.
std::vector<std::string> ChainNames(const Bytes& file, bool& whole) {
    std::vector<std::string> names;
    whole = file.size() >= 464;
    if (!whole) return names;
    const std::int32_t count = LeGet32(file.data(), 48 + 44);
    std::int64_t offset = LeGet32(file.data(), 48 + 48);
    for (std::int32_t k = 0; k < count; ++k) {
        if (offset <= 0 || offset + 96 > std::int64_t(file.size()) ||
            std::memcmp(file.data() + offset, "~<!>Q", 6) != 0) {
            whole = false;
            break;
        }
        names.push_back(reinterpret_cast<const char*>(file.data() + offset + 24));
        offset = LeGet32(file.data(), std::size_t(offset + 12));
    }
    return names;
}

struct Copies {
    const char* name;
    // The second copy's user: the superuser as the first, or another.
    bool otherUser;
};

class SharedLibraryTest : public LibraryTest, public ::testing::WithParamInterface<Copies> {
  protected:
    void TearDown() override { testsupport::RemoveSharedCopiesUnder(root); }

    std::string Group() const { return root + "group/QuoLib.qlb"; }

    int goEnd_ = -1;

    // The group's library in a folder of the group's, which both users
    // belong to.
    void MakeGroupLibrary() {
        ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
        fs::create_directories(root + "group");
        ASSERT_EQ(::chown((root + "group").c_str(), 0, kNoGroup), 0);
        ASSERT_EQ(::chmod((root + "group").c_str(), 02775), 0);
        LibraryFile group;
        group.items = {KaleidoItem("Seed")};
        WriteFile(Group(), group.Build());
        ASSERT_EQ(::chown(Group().c_str(), 0, kNoGroup), 0);
        ASSERT_EQ(::chmod(Group().c_str(), 0664), 0);
    }

    // A copy whose library in folder is a link to the group's; it appends
    // kEach items of its own once told to go and tells how many it saved.
    pid_t StartAppender(const std::string& folder, bool otherUser, const std::string& prefix, int go,
                        int told) {
        fs::create_directories(folder);
        fs::create_symlink(Group(), folder + "QuoLib.qlb");
        if (otherUser && ::chown(folder.c_str(), kNobody, kNoGroup) != 0) return -1;
        const pid_t child = ::fork();
        if (child != 0) return child;
        // Only the test may hold the start's other end: the copies start
        // once it is closed.
        ::close(goEnd_);
        if (otherUser && (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0))
            ::_exit(1);
        engine.userFolder = folder;
        TLibState state;
        state.path = folder + "QuoLib.qlb";
        state.lockPatienceMs = kPatientMs;
        TEffLibrary library(engine, state, &link);
        library.Open();
        library.LoadSection(0);
        TLibItemHead head;
        std::unique_ptr<TActStr> record = library.ReadItem(0, 0, &head, nullptr, 0);
        char start = 0;
        if (!record || ::read(go, &start, 1) != 0) ::_exit(2);
        std::int32_t saved = 0;
        for (int i = 0; i < kEach; ++i) {
            head.SetName(prefix + std::to_string(i));
            if (library.WriteItem(0, 0, true, head, record.get())) ++saved;
        }
        library.Close();
        ::_exit(::write(told, &saved, sizeof saved) == ssize_t(sizeof saved) ? 0 : 3);
    }
};

TEST_P(SharedLibraryTest, EveryItemReportedSavedIsInTheLibrary) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can be another user";
    MakeGroupLibrary();
    int go[2];
    int told[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(told), 0);
    goEnd_ = go[1];
    const pid_t first = StartAppender(root + "first/", false, "A", go[0], told[1]);
    const pid_t second = StartAppender(root + "second/", GetParam().otherUser, "B", go[0], told[1]);
    ::close(go[0]);
    ::close(told[1]);
    ::close(go[1]);
    std::int32_t saved = 0;
    for (const pid_t copy : {first, second}) {
        ASSERT_GT(copy, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(copy, &status, 0), copy);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        std::int32_t one = 0;
        EXPECT_EQ(::read(told[0], &one, sizeof one), ssize_t(sizeof one));
        EXPECT_EQ(one, kEach) << "every item of a copy saved";
        saved += one;
    }
    ::close(told[0]);

    bool whole = false;
    const std::vector<std::string> names = ChainNames(ReadFile(Group()), whole);
    EXPECT_TRUE(whole) << "the header counts items the chain does not hold";
    EXPECT_EQ(std::int32_t(names.size()), saved + 1) << "items reported saved against items in the library";
    const std::set<std::string> distinct(names.begin(), names.end());
    for (const char* prefix : {"A", "B"})
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(distinct.count(prefix + std::to_string(i)), 1u) << prefix << i;
}

INSTANTIATE_TEST_SUITE_P(Copies, SharedLibraryTest,
                         ::testing::Values(Copies{"OneUsersTwoDataFolders", false},
                                           Copies{"TwoUsersOfTheGroup", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace sharedlib
