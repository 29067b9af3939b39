// The merge of the installed library at start, run with a full disk, a
// failing write or a kill at each of its file steps in turn; whatever the
// step, the next start must end with every installed item in, the user's
// own items kept, and the version stamped exactly when the items are all in.
#include "LibTestSupport.h"
#include "platform/TFileLock.h"

#include "engine/TActStr.h"
#include "platform/TFileFaults.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace libtest;
namespace fs = std::filesystem;

Item QuoItem(const std::string& name, int type, std::int16_t version = 57) {
    return {1100, type, name, EffectBody(QuoBlock(type), Display{}, 2), 0, 0, version};
}
Item MirItem(const std::string& name, int type) {
    return {1200, type, name, EffectBody(MirBlock(type), Display{}, 1), 1, 0, 57};
}
Item FunItem(const std::string& name, int type) {
    return {1400, type, name, EffectBody(FunBlock(type), Display{}, 0), 0, 0, 57};
}
Item ComboItem(const std::string& name) {
    return {9000, 0, name, ComboBody({{1, 0, "Alpha"}, {101, 2, "Beta"}}), 1, 0, 0};
}

// A library file as the test reads it from the documented layout: the
// names of each section's chain, and whether every chain was whole.
struct Walked {
    std::int32_t version = 0;
    bool whole = true;
    std::map<int, std::vector<std::string>> names;
};

Walked Walk(const Bytes& file) {
    Walked walked;
    if (file.size() < 464) {
        walked.whole = false;
        return walked;
    }
    walked.version = LeGet32(file.data(), 0);
    for (int s = 0; s < 8; ++s) {
        const std::size_t header = 48 + std::size_t(s) * 52;
        const std::int32_t count = LeGet32(file.data(), int(header + 44));
        std::int64_t offset = LeGet32(file.data(), int(header + 48));
        for (std::int32_t k = 0; k < count && offset > 0; ++k) {
            if (offset + 96 > std::int64_t(file.size()) ||
                std::memcmp(file.data() + offset, "~<!>Q", 6) != 0) {
                walked.whole = false;
                break;
            }
            walked.names[s].push_back(reinterpret_cast<const char*>(file.data() + offset + 24));
            offset = LeGet32(file.data(), int(offset + 12));
        }
    }
    return walked;
}

enum class Outcome { Finished, Stopped };

class LibMergeFaultTest : public LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        LibraryFile installed;
        installed.items = {QuoItem("Mine", 30),   QuoItem("Star", 40),    MirItem("Room", 101),
                           FunItem("Cone", 1500), QuoItem("Old", 50, 55), ComboItem("Pairs"),
                           FunItem("Spike", 1550)};
        installedBytes = installed.Build();
        LibraryFile user;
        user.version = 56;
        user.items = {QuoItem("Mine", 30, 50), FunItem("Own funnel", 1100), QuoItem("Own", 60, 50)};
        userBytes = user.Build();
    }

    void Fresh() {
        std::error_code error;
        fs::remove_all(engine.userFolder, error);
        fs::remove_all(engine.tempFolder, error);
        fs::create_directories(engine.tempFolder);
        WriteFile(Installed(), installedBytes);
        WriteFile(UserLib(), userBytes);
    }

    // One start of the program as far as the library goes: opened while the
    // engine is built, closed when it goes.
    void Start(TFileFaults* faults) {
        TLibState state;
        state.path = UserLib();
        state.faults = faults;
        TEffLibrary(engine, state, &link).Open();
        TEffLibrary(engine, state, &link).Close();
    }

    // An action killed before the given step, in a child process that ends
    // there as a killed one would.
    template <typename Action> Outcome KilledAt(int step, Action action) {
        const pid_t child = fork();
        if (child == 0) {
            TFileFaults faults(TFileFaults::Fault::Stop, step, [] { _exit(int(Outcome::Stopped)); });
            action(&faults);
            _exit(int(Outcome::Finished));
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        return WEXITSTATUS(status) == int(Outcome::Stopped) ? Outcome::Stopped : Outcome::Finished;
    }

    Outcome StartKilledAt(int step) {
        return KilledAt(step, [this](TFileFaults* faults) { Start(faults); });
    }

    // What every state of the library on disk must hold: chains that lead to
    // items, the user's own items, and the current version only with every
    // installed item in.
    void ExpectSound(const std::string& when) {
        const Walked walked = Walk(ReadFile(UserLib()));
        EXPECT_TRUE(walked.whole) << when;
        const auto names = walked.names;
        const auto has = [&](int s, const std::string& name) {
            const auto found = names.find(s);
            return found != names.end() &&
                   std::find(found->second.begin(), found->second.end(), name) != found->second.end();
        };
        EXPECT_TRUE(has(0, "Mine") && has(0, "Own") && has(3, "Own funnel")) << when;
        if (walked.version == 57) ExpectComplete(walked, when);
    }

    void ExpectComplete(const Walked& walked, const std::string& when) {
        using Names = std::vector<std::string>;
        std::map<int, Names> expected = {{0, Names{"Mine", "Own", "Star"}},
                                         {1, Names{"Room"}},
                                         {3, Names{"Own funnel", "Cone", "Spike"}},
                                         {7, Names{"Pairs"}}};
        EXPECT_EQ(walked.names, expected) << when;
    }

    // The next start without faults finishes the merge; the one after it
    // finds nothing to do.
    void ExpectNextStartsComplete(const std::string& when) {
        Start(nullptr);
        const Bytes merged = ReadFile(UserLib());
        const Walked walked = Walk(merged);
        EXPECT_TRUE(walked.whole) << when;
        EXPECT_EQ(walked.version, 57) << when;
        ExpectComplete(walked, when);
        Start(nullptr);
        EXPECT_EQ(ReadFile(UserLib()), merged) << when << ": a later start merged again";
        ExpectNoLeftovers(when);
    }

    void ExpectNoLeftovers(const std::string& when) {
        for (const auto& entry : fs::directory_iterator(engine.userFolder)) {
            const std::string name = entry.path().filename().string();
            // The library's lock, and its backups', stay beside them for good.
            bool known = false;
            for (const std::string library : {"QuoLib.qlb", "QuoLibx.qlb", "QuoLiby.qlb", "QuoLibz.qlb"})
                known = known || name == library || name == "." + library + TFileLock::kMark;
            EXPECT_TRUE(known) << when << ": " << name << " was left behind";
        }
        EXPECT_TRUE(fs::is_empty(engine.tempFolder)) << when;
    }

    // Runs a start under each fault at every step until a start no longer
    // reaches the step.
    void RunAtEveryStep(TFileFaults::Fault fault, const char* label) {
        for (int step = 1;; ++step) {
            Fresh();
            TFileFaults faults(fault, step);
            Start(&faults);
            const std::string when = std::string(label) + " at step " + std::to_string(step);
            ExpectSound(when);
            ExpectNextStartsComplete(when);
            if (!faults.Hit()) break;
        }
    }

    Bytes installedBytes;
    Bytes userBytes;
};

TEST_F(LibMergeFaultTest, AStartWithoutFaultsMergesEverything) {
    Fresh();
    Start(nullptr);
    const Walked walked = Walk(ReadFile(UserLib()));
    EXPECT_EQ(walked.version, 57);
    ExpectComplete(walked, "no fault");
    ExpectNoLeftovers("no fault");
}

TEST_F(LibMergeFaultTest, AFullDiskAtAnyStepIsMadeGoodByTheNextStart) {
    RunAtEveryStep(TFileFaults::Fault::DiskFull, "disk full");
}

TEST_F(LibMergeFaultTest, AFailedWriteAtAnyStepIsMadeGoodByTheNextStart) {
    RunAtEveryStep(TFileFaults::Fault::FailOne, "failed write");
}

TEST_F(LibMergeFaultTest, AKillAtAnyStepIsMadeGoodByTheNextStart) {
    for (int step = 1;; ++step) {
        Fresh();
        const Outcome outcome = StartKilledAt(step);
        const std::string when = "killed at step " + std::to_string(step);
        ExpectSound(when);
        ExpectNextStartsComplete(when);
        if (outcome == Outcome::Finished) break;
    }
}

// A library an earlier merge left with a chain that runs past the end of
// the file (a link written, its item not) is repaired at the next start and
// the merge is then finished.
TEST_F(LibMergeFaultTest, ALinkWithoutItsItemIsRepairedAndTheMergeFinished) {
    Fresh();
    Bytes cut = userBytes;
    // The user's last kaleidoscope links to an item that never came.
    LibraryFile user;
    user.version = 56;
    user.items = {QuoItem("Mine", 30, 50), FunItem("Own funnel", 1100), QuoItem("Own", 60, 50)};
    user.Build();
    Put32(cut, std::size_t(user.offsets[2]) + 12, std::int32_t(cut.size()));
    Put32(cut, 48 + 44, 3);
    WriteFile(UserLib(), cut);
    ExpectNextStartsComplete("dangling link");
}

// The same damage in a library already stamped with the current version is
// found at start and repaired, keeping every item that is there: a chain
// that starts past the end of the file, and one that leads there.
TEST_F(LibMergeFaultTest, AChainPastTheEndIsRepairedAtStart) {
    LibraryFile user;
    user.items = {QuoItem("Mine", 30, 50), FunItem("Own funnel", 1100), QuoItem("Own", 60, 50)};
    const Bytes whole = user.Build();
    Bytes startsPast = whole;
    Put32(startsPast, 48 + 52 + 44, 1);
    Put32(startsPast, 48 + 52 + 48, std::int32_t(whole.size() + 500));
    Bytes leadsPast = whole;
    Put32(leadsPast, std::size_t(user.offsets[2]) + 12, std::int32_t(whole.size()));
    Put32(leadsPast, 48 + 44, 3);
    for (const Bytes& damaged : {startsPast, leadsPast}) {
        Fresh();
        WriteFile(UserLib(), damaged);
        Start(nullptr);
        Walked walked = Walk(ReadFile(UserLib()));
        EXPECT_TRUE(walked.whole);
        EXPECT_EQ(walked.names[0], (std::vector<std::string>{"Mine", "Own"}));
        EXPECT_EQ(walked.names[3], (std::vector<std::string>{"Own funnel"}));
        EXPECT_TRUE(walked.names[1].empty());
        EXPECT_TRUE(Exists(Backup('x'))) << "the damaged file is kept as the newest backup";
        EXPECT_TRUE(link.messages.empty()) << "a repair is silent";
    }
}

TEST_F(LibMergeFaultTest, LeftoversOfKilledWritesAreRemovedAtStart) {
    Fresh();
    const std::vector<std::string> leftovers = {engine.userFolder + ".QuoLib.qlb.qss-tmp-Ab12Cd34",
                                                engine.userFolder + ".QuoLibx.qlb.qss-tmp-Cd34Ef56",
                                                engine.userFolder + ".QuoLibz.qlb.qss-tmp-zzzzzzzz",
                                                engine.tempFolder + ".mrglib.tmp.qss-tmp-Gh56Ij78"};
    // Names no writer of ours makes are the user's, however random they look.
    const std::vector<std::string> others = {engine.userFolder + "QuoLib.qlb.notes",
                                             engine.userFolder + "QuoLib.qlb.backup",
                                             engine.userFolder + "QuoLib.qlb.Ab12Cd",
                                             engine.userFolder + "QuoLib.qlb.~Ab12Cd",
                                             engine.userFolder + "QuoLibx.qlb.~master",
                                             engine.tempFolder + "mrglibAb12Cd.tmp",
                                             engine.userFolder + ".Quorella.qfg.qss-tmp-Ab12Cd34",
                                             engine.tempFolder + ".other.tmp.qss-tmp-Ab12Cd34"};
    for (const std::string& path : leftovers)
        WriteFile(path, {1, 2, 3});
    for (const std::string& path : others)
        WriteFile(path, {1, 2, 3});
    Start(nullptr);
    for (const std::string& path : leftovers)
        EXPECT_FALSE(Exists(path)) << path;
    for (const std::string& path : others)
        EXPECT_TRUE(Exists(path)) << path;
}

// The user's own item appended with the disk filling up, a write failing or
// the program killed at each step: the chains stay whole, the items that
// were there stay, and the new one is either wholly in or not at all.
TEST_F(LibMergeFaultTest, AnAppendCutShortAtAnyStepLeavesWholeChains) {
    LibraryFile user;
    user.items = {QuoItem("Mine", 30, 57), FunItem("Own funnel", 1100), QuoItem("Own", 60, 57)};
    const Bytes before = user.Build();
    const auto append = [this](TFileFaults* faults) {
        TLibState state;
        state.path = UserLib();
        state.faults = faults;
        TEffLibrary library(engine, state, &link);
        library.Open();
        TLibItemHead head;
        std::unique_ptr<TActStr> record = library.ReadItem(0, 1, &head, nullptr, 0);
        ASSERT_TRUE(record);
        head.SetName("Added");
        library.WriteItem(0, 2, true, head, record.get());
        library.Close();
    };
    const auto expectWhole = [this](const std::string& when) {
        Start(nullptr);
        Walked walked = Walk(ReadFile(UserLib()));
        EXPECT_TRUE(walked.whole) << when;
        const std::vector<std::string> without = {"Mine", "Own"};
        const std::vector<std::string> with = {"Mine", "Own", "Added"};
        EXPECT_TRUE(walked.names[0] == without || walked.names[0] == with) << when;
        EXPECT_EQ(walked.names[3], std::vector<std::string>{"Own funnel"}) << when;
    };
    for (const auto fault : {TFileFaults::Fault::DiskFull, TFileFaults::Fault::FailOne}) {
        for (int step = 1;; ++step) {
            WriteFile(UserLib(), before);
            TFileFaults faults(fault, step);
            append(&faults);
            expectWhole("in-process fault at step " + std::to_string(step));
            if (!faults.Hit()) break;
        }
    }
    for (int step = 1;; ++step) {
        WriteFile(UserLib(), before);
        const Outcome outcome = KilledAt(step, append);
        expectWhole("killed at step " + std::to_string(step));
        if (outcome == Outcome::Finished) break;
    }
}

} // namespace
