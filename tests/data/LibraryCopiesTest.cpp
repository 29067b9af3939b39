// Two running copies of the program on one library: the configuration
// program saves an item while a starting saver merges the installed library
// into it or repairs it. At every step of the merge or repair the item
// save comes in; after both, the library holds the item, everything the
// merge brought and every item it held, in whole chains.
#include "LibTestSupport.h"

#include "data/TLibRepair.h"
#include "engine/TActStr.h"
#include "platform/TFileFaults.h"
#include "platform/TFileLock.h"

#include <algorithm>
#include <functional>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace libtest;

Item KaleidoItem(const std::string& name, int type, std::int16_t version) {
    return {1100, type, name, EffectBody(QuoBlock(type), Display{}, 1), 0, 0, version};
}

// The names of section 0's chain; empty when a chain leads outside the file.
std::vector<std::string> ChainNames(const Bytes& file, bool& whole) {
    std::vector<std::string> names;
    whole = file.size() >= 464;
    if (!whole) return names;
    for (int s = 0; s < 8; ++s) {
        const std::size_t header = 48 + std::size_t(s) * 52;
        const std::int32_t count = LeGet32(file.data(), header + 44);
        std::int64_t offset = LeGet32(file.data(), header + 48);
        for (std::int32_t k = 0; k < count && offset > 0; ++k) {
            if (offset + 96 > std::int64_t(file.size()) ||
                std::memcmp(file.data() + offset, "~<!>Q", 6) != 0) {
                whole = false;
                break;
            }
            if (s == 0) names.push_back(reinterpret_cast<const char*>(file.data() + offset + 24));
            offset = LeGet32(file.data(), std::size_t(offset + 12));
        }
    }
    return names;
}

bool Holds(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// However slow the machine, the saving copy waits for the starting copy's
// operation to end rather than refusing the save.
constexpr int kPatientMs = 600000;

class LibraryCopiesTest : public LibraryTest {
  protected:
    // The configuration program's copy, opened before the other starts.
    void OpenTheOtherCopy() {
        saving.path = UserLib();
        TEffLibrary(engine, saving, &link).Open();
        TEffLibrary(engine, saving, &link).LoadSection(0);
    }

    // Runs operation under a fault layer that, at step, has the other copy
    // save an item in a process of its own, and lets the operation go on
    // once that save waits for the library or is done. False once the
    // operation no longer reaches the step.
    bool SaveDuring(int step, const std::function<void(TLibState&, TFileFaults*)>& operation,
                    bool& itemSaved) {
        pid_t saver = -1;
        int status = 0;
        bool ended = false;
        TLibState starting;
        starting.path = UserLib();
        TFileFaults faults(TFileFaults::Fault::Act, step, [&] {
            int waits[2];
            ASSERT_EQ(::pipe(waits), 0);
            saver = ::fork();
            if (saver == 0) {
                ::close(waits[0]);
                // The starting copy's lock belongs to that copy, not to this
                // one: this one's descriptor of it goes at its end, unlocked.
                if (starting.lock) (void)starting.lock.release();
                // Whether the save is going to wait for the starting copy.
                TFileLock probe;
                const char held = probe.Lock(UserLib(), 0) == TFileLock::Outcome::Busy ? 1 : 0;
                probe.Release();
                if (::write(waits[1], &held, 1) != 1) ::_exit(2);
                saving.lockPatienceMs = kPatientMs;
                TEffLibrary library(engine, saving, &link);
                TLibItemHead head;
                std::unique_ptr<TActStr> record = library.ReadItem(0, 0, &head, nullptr, 0);
                bool ok = false;
                if (record) {
                    head.SetName("Added");
                    ok = library.WriteItem(0, 1, true, head, record.get());
                }
                ::_exit(ok ? 0 : 1);
            }
            ::close(waits[1]);
            char held = 0;
            const bool told = ::read(waits[0], &held, 1) == 1;
            ::close(waits[0]);
            if (!told || !held) {
                ::waitpid(saver, &status, 0);
                ended = true;
            }
        });
        operation(starting, &faults);
        TEffLibrary(engine, starting, &link).Close();
        if (!faults.Hit()) return false;
        if (!ended) ::waitpid(saver, &status, 0);
        itemSaved = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        return true;
    }

    // For every step of operation: a library of these bytes, opened by the
    // configuration program, then changed by change; the operation of the
    // starting copy with the item saved at that step; check on the result.
    void AtEveryStep(const Bytes& bytes, const std::function<void()>& change,
                     const std::function<void(TLibState&, TFileFaults*)>& operation,
                     const std::function<void(const std::vector<std::string>&, const Bytes&)>& check) {
        for (int step = 1;; ++step) {
            SCOPED_TRACE("the item saved at step " + std::to_string(step));
            std::error_code error;
            std::filesystem::remove_all(engine.userFolder, error);
            std::filesystem::remove(Installed(), error);
            WriteFile(UserLib(), bytes);
            saving = TLibState();
            OpenTheOtherCopy();
            ASSERT_TRUE(saving.loaded[0]);
            change();
            bool saved = false;
            if (!SaveDuring(step, operation, saved)) break;
            EXPECT_TRUE(saved);
            bool whole = false;
            const Bytes file = ReadFile(UserLib());
            const std::vector<std::string> names = ChainNames(file, whole);
            EXPECT_TRUE(whole);
            check(names, file);
        }
    }

    TLibState saving;
};

TEST_F(LibraryCopiesTest, AnItemSavedWhileAnotherCopyMergesIsKept) {
    LibraryFile user;
    user.version = 56;
    user.items = {KaleidoItem("Mine", 30, 50), KaleidoItem("Own", 60, 50)};
    LibraryFile installed;
    installed.items = {KaleidoItem("Mine", 30, 57), KaleidoItem("New", 40, 57), KaleidoItem("Newer", 45, 57)};
    AtEveryStep(
        user.Build(),
        // The installed library comes with an update while the
        // configuration program runs.
        [&] { WriteFile(Installed(), installed.Build()); },
        [this](TLibState& state, TFileFaults* faults) {
            state.faults = faults;
            TEffLibrary(engine, state, &link).Open();
        },
        [](const std::vector<std::string>& names, const Bytes&) {
            for (const char* name : {"Mine", "Own", "New", "Newer", "Added"})
                EXPECT_TRUE(Holds(names, name)) << name;
        });
}

TEST_F(LibraryCopiesTest, AnItemSavedWhileAnotherCopyRepairsIsKept) {
    LibraryFile user;
    user.items = {KaleidoItem("Mine", 30, 57), KaleidoItem("Own", 60, 57)};
    const Bytes compact = user.Build();
    // An item no chain leads to, in front of the others: the repair
    // compacts the file, so every item moves.
    Bytes withDead = compact;
    const Bytes dead = Head(KaleidoItem("Dead", 50, 57), 0);
    withDead.insert(withDead.begin() + 464, dead.begin(), dead.end());
    const std::size_t mine = 464 + dead.size();
    Put32(withDead, 48 + 48, std::int64_t(mine));
    Put32(withDead, mine + 12, std::int64_t(mine + 96 + user.items[0].body.size()));
    AtEveryStep(
        withDead, [] {},
        [this](TLibState& state, TFileFaults* faults) {
            TEffLibrary(engine, state, &link).Open();
            state.faults = faults;
            TLibRepair(engine, state).Run(false);
        },
        [&](const std::vector<std::string>& names, const Bytes& file) {
            EXPECT_EQ(names, (std::vector<std::string>{"Mine", "Own", "Added"}));
            EXPECT_EQ(file.size(), compact.size() + 96 + user.items[0].body.size()) << "compacted";
        });
}

} // namespace
