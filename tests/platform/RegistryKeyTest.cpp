// An opened key: values written are kept until the key is closed and then
// reach the file together, so a reader never sees part of a save; reads
// see the key's own values, including those written but not yet closed.
#include "platform/RegistryKey.h"
#include "RegistryTestEnv.h"
#include "platform/RegistryBacklog.h"
#include "platform/TFileFaults.h"
#include "platform/TFileLock.h"
#include "support/LinkedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char kKey[] = "software\\Brontive\\Quorella";

class RegistryKeyTest : public registrytest::RegistryEnv {
  protected:
    void SetUp() override { UseSettingsFolders(dir_.filePath("user"), dir_.filePath("machine")); }
    static std::vector<std::uint8_t> FileBytes(const std::string& path) {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly)) return {};
        const QByteArray bytes = file.readAll();
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }
    static std::vector<std::uint8_t> Stored(const char* name) {
        std::vector<std::uint8_t> bytes;
        RegistryStore::ReadBinary(RegScope::CurrentUser, kKey, name, bytes);
        return bytes;
    }
};

TEST_F(RegistryKeyTest, ASaveReachesTheFileWholeWhenTheKeyCloses) {
    ASSERT_TRUE(RegistryStore::WriteBinary(kKey, "QuoOpts", {1, 1}));
    ASSERT_TRUE(RegistryStore::WriteBinary(kKey, "QexOpts", {2, 2}));

    RegistryKey key;
    ASSERT_TRUE(key.Create(kKey));
    ASSERT_TRUE(key.WriteBinary("QuoOpts", {3, 3}));
    ASSERT_TRUE(key.WriteBinary("QexOpts", {4, 4}));
    ASSERT_TRUE(key.WriteString("OpenDir", "/pictures"));
    // Nothing of the save is visible before the key closes...
    EXPECT_EQ(Stored("QuoOpts"), (std::vector<std::uint8_t>{1, 1}));
    EXPECT_EQ(Stored("QexOpts"), (std::vector<std::uint8_t>{2, 2}));
    std::string text;
    EXPECT_FALSE(RegistryStore::ReadString(RegScope::CurrentUser, kKey, "OpenDir", text));
    // ...while the key itself reads what it holds.
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(key.ReadBinary("QuoOpts", bytes));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{3, 3}));

    ASSERT_EQ(key.Close(), RegistryKey::Saved::Written);
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ(Stored("QuoOpts"), (std::vector<std::uint8_t>{3, 3}));
    EXPECT_EQ(Stored("QexOpts"), (std::vector<std::uint8_t>{4, 4}));
    EXPECT_TRUE(RegistryStore::ReadString(RegScope::CurrentUser, kKey, "OpenDir", text));
    EXPECT_EQ(text, "/pictures");
}

TEST_F(RegistryKeyTest, AKeyOpenedToReadReadsEveryValueAndWritesNone) {
    ASSERT_TRUE(RegistryStore::WriteDword(kKey, "Count", 42));
    ASSERT_TRUE(RegistryStore::WriteString(kKey, "Name", "dword:tricky"));
    RegistryKey key;
    ASSERT_TRUE(key.Open(RegScope::CurrentUser, kKey));
    std::uint32_t count = 0;
    std::string name;
    EXPECT_TRUE(key.ReadDword("Count", count));
    EXPECT_EQ(count, 42u);
    EXPECT_TRUE(key.ReadString("Name", name));
    EXPECT_EQ(name, "dword:tricky");
    EXPECT_FALSE(key.ReadString("Count", name)) << "a value of another type";
    EXPECT_FALSE(key.ReadDword("Missing", count));
    EXPECT_FALSE(key.WriteDword("Count", 7)) << "opened to read only";
    EXPECT_EQ(key.Close(), RegistryKey::Saved::Written);
    EXPECT_TRUE(RegistryStore::ReadDword(RegScope::CurrentUser, kKey, "Count", count));
    EXPECT_EQ(count, 42u);
}

TEST_F(RegistryKeyTest, KeysThatCannotBeOpenedHoldNothing) {
    RegistryKey key;
    EXPECT_FALSE(key.Open(RegScope::CurrentUser, kKey)) << "no file yet";
    EXPECT_FALSE(key.Open(RegScope::LocalMachine, kKey));
    EXPECT_FALSE(key.Create("software\\..\\escape"));
    EXPECT_FALSE(key.IsOpen());
    RegValue value;
    EXPECT_FALSE(key.Read("QuoOpts", value));
    EXPECT_FALSE(key.WriteBinary("QuoOpts", {1}));
    EXPECT_EQ(key.Close(), RegistryKey::Saved::Written) << "closing a key that holds nothing writes nothing";
}

TEST_F(RegistryKeyTest, AFileThatCannotBeReplacedFailsTheClose) {
    // The key's file is a folder: the save cannot land, and says so.
    RegistryKey probe;
    ASSERT_TRUE(probe.Create(kKey));
    probe.Close();
    const QString file = QString::fromStdString(RegistryStore::KeyFile(RegScope::CurrentUser, kKey));
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file));
    RegistryKey key;
    ASSERT_TRUE(key.Create(kKey));
    ASSERT_TRUE(key.WriteBinary("QuoOpts", {5}));
    EXPECT_EQ(key.Close(), RegistryKey::Saved::Failed);
    EXPECT_TRUE(QFileInfo(file).isDir());
}

// The settings file kept elsewhere behind a link (a synced folder): a save
// replaces the file behind the link, keeps it private and leaves the link.
TEST_F(RegistryKeyTest, ASaveGoesThroughALinkAndKeepsTheMode) {
    ASSERT_TRUE(RegistryStore::WriteBinary(kKey, "QuoOpts", {1, 1}));
    const std::string file = RegistryStore::KeyFile(RegScope::CurrentUser, kKey);
    const std::string synced = dir_.filePath("synced/Quorella.ini").toStdString();
    QDir().mkpath(dir_.filePath("synced"));
    ASSERT_TRUE(QFile::rename(QString::fromStdString(file), QString::fromStdString(synced)));
    testsupport::LinkedFile linked;
    linked.link = file;
    linked.target = synced;
    ASSERT_EQ(::chmod(synced.c_str(), 0600), 0);
    ASSERT_TRUE(QFile::link(QString::fromStdString(linked.target), QString::fromStdString(linked.link)));
    const std::set<std::string> besideLink = linked.LinkFolderNames();

    ASSERT_TRUE(RegistryStore::WriteBinary(kKey, "QuoOpts", {2, 2}));
    EXPECT_TRUE(linked.IsLink());
    EXPECT_EQ(linked.TargetMode(), 0600u);
    EXPECT_EQ(Stored("QuoOpts"), (std::vector<std::uint8_t>{2, 2}));
    EXPECT_EQ(linked.TargetFolderNames(),
              (std::set<std::string>{std::string(".Quorella.ini") + TFileLock::kMark, "Quorella.ini"}));
    EXPECT_EQ(linked.LinkFolderNames(), besideLink);
}

// A save killed at any of its steps leaves the file with its old values or
// its new ones, and at most a temporary file marked as the program's own,
// which the next start's first read of the key removes; a user's copy of
// the file beside it stays.
TEST_F(RegistryKeyTest, AKilledSaveLeavesNothingAfterTheNextRead) {
    const std::string file = RegistryStore::KeyFile(RegScope::CurrentUser, kKey);
    const QString folder = QFileInfo(QString::fromStdString(file)).absolutePath();
    for (int step = 1;; ++step) {
        QDir(folder).removeRecursively();
        ASSERT_TRUE(RegistryStore::WriteBinary(kKey, "QuoOpts", {1, 1}));
        QFile::copy(QString::fromStdString(file), folder + "/Quorella.ini.Ab12Cd");
        const pid_t child = ::fork();
        if (child == 0) {
            TFileFaults faults(TFileFaults::Fault::Stop, step, [] { ::_exit(3); });
            RegistryKey key;
            key.SetFaults(&faults);
            const bool saved = key.Create(kKey) && key.WriteBinary("QuoOpts", {2, 2}) &&
                               key.Close() == RegistryKey::Saved::Written;
            ::_exit(saved ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        const std::vector<std::uint8_t> stored = Stored("QuoOpts");
        EXPECT_TRUE(stored == (std::vector<std::uint8_t>{1, 1}) ||
                    stored == (std::vector<std::uint8_t>{2, 2}))
            << "step " << step;
        EXPECT_EQ(
            QDir(folder).entryList(QDir::Files | QDir::Hidden),
            (QStringList{QString(".Quorella.ini") + TFileLock::kMark, "Quorella.ini", "Quorella.ini.Ab12Cd"}))
            << "step " << step;
        if (WEXITSTATUS(status) == 0) break;
        EXPECT_EQ(WEXITSTATUS(status), 3) << "step " << step;
    }
}

// A settings file that QSettings reads only in part (a note written by
// hand, stray bytes, nothing but random bytes) or that it did not write
// (groups and keys out of its order): a save keeps every value QSettings
// could read, adds its own, and writes the very text QSettings' own save
// writes.
struct SettingsText {
    const char* label;
    QByteArray bytes;
};

// Bytes drawn from INI syntax (seed even) or from all 256 values (odd).
QByteArray RandomText(std::uint32_t seed) {
    static const char kSyntax[] = "[]=;,\"\\#%@/ \t\r\n\n\nabcXYZ019";
    QByteArray bytes(700, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        const unsigned pick = state >> 24;
        c = seed % 2 == 0 ? kSyntax[pick % (sizeof kSyntax - 1)] : char(pick);
    }
    return bytes;
}

std::vector<SettingsText> SettingsTexts() {
    std::vector<SettingsText> texts = {
        {"ANote", "[Values]\n# my note\nOld=kept\n"},
        {"StrayBytes", QByteArray("[Values]\nOld=kept\n\x01\xfe\xff\0zz\n[More]\nA=1\n", 35)},
        {"GroupsAndKeysOutOfOrder", "[Zeta]\nb=2\na=1\n[Alpha]\nc=3\n"},
        {"ValuesOfNoGroup", "top=1\n[Values]\nOld=kept\n[Aaa]\nx=1\n"},
        {"GroupsNamedGeneral", "[%General]\nx=1\n[General]\ny=2\n"},
        {"ListsAndQuotes", "[Values]\nL=a, b, \"c,d\"\nQ=\"x;y\"\n"},
    };
    static const char* const kRandomLabels[] = {"Random0", "Random1", "Random2", "Random3", "Random4",
                                                "Random5", "Random6", "Random7", "Random8", "Random9"};
    for (std::uint32_t seed = 0; seed < 10; ++seed)
        texts.push_back({kRandomLabels[seed], RandomText(seed)});
    return texts;
}

class SettingsTextTest : public RegistryKeyTest, public testing::WithParamInterface<SettingsText> {};

TEST_P(SettingsTextTest, ASaveKeepsWhatQSettingsReadsAndWritesItsText) {
    const QString file = QString::fromStdString(RegistryStore::KeyFile(RegScope::CurrentUser, kKey));
    const QString copy = dir_.filePath("copy/Quorella.ini");
    for (const QString& path : {file, copy}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(GetParam().bytes), GetParam().bytes.size());
    }
    RegValue value;
    value.type = RegType::String;
    value.text = "value";
    ASSERT_TRUE(RegistryStore::WriteString(kKey, "New", value.text));
    {
        QSettings own(copy, QSettings::IniFormat);
        own.setValue("Values/New", QString::fromStdString(RegistryStore::EncodeValue(value)));
        own.sync();
        ASSERT_NE(own.status(), QSettings::AccessError);
    }
    QFile saved(file), theirs(copy);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), theirs.readAll());
    std::string back;
    EXPECT_TRUE(RegistryStore::ReadString(RegScope::CurrentUser, kKey, "New", back));
    EXPECT_EQ(back, "value");
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsTextTest, testing::ValuesIn(SettingsTexts()),
                         [](const testing::TestParamInfo<SettingsText>& info) { return info.param.label; });

// A settings file the user may write but not read: its values cannot be
// kept, so it is not written over, and the save says so.
TEST_F(RegistryKeyTest, AFileThatCannotBeReadIsNotWrittenOver) {
    ASSERT_TRUE(RegistryStore::WriteString(kKey, "Old", "kept"));
    const std::string file = RegistryStore::KeyFile(RegScope::CurrentUser, kKey);
    const std::vector<std::uint8_t> before = FileBytes(file);
    const pid_t child = ::fork();
    if (child == 0) {
        // The superuser reads any file: the save runs as another user, who
        // may reach and write the file but not read it.
        if (::geteuid() == 0) {
            for (QString folder = QFileInfo(QString::fromStdString(file)).absolutePath();
                 folder.startsWith(dir_.path()); folder = QFileInfo(folder).absolutePath())
                ::chmod(folder.toUtf8().constData(), 0755);
            if (::chown(file.c_str(), 65534, 65534) != 0 || ::setgroups(0, nullptr) != 0 ||
                ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
        }
        if (::chmod(file.c_str(), 0200) != 0) ::_exit(3);
        ::_exit(RegistryStore::WriteString(kKey, "New", "value") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the save reports that it did not land";
    ::chmod(file.c_str(), 0600);
    EXPECT_EQ(FileBytes(file), before);
}

// ---- A file that changes while a save is under way ---------------------------
//
// A save makes its text from the file as it reads it; should the file
// change before that text is in its place (an editor wrote it, it was
// replaced or removed: writers that take no lock), the text is made again
// from the file as it is then, so the save adds its values to what is there
// and takes nothing away. Copies of the program take turns (below).

struct Meanwhile {
    const char* label;
    // What happens to the file between the save's read and its write.
    std::function<void(const std::string& file)> change;
    // The file then holds Second=meanwhile; what it holds for Old (empty:
    // nothing).
    bool adds;
    const char* old;
};

void WriteText(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
    ::close(fd);
}

std::vector<Meanwhile> Changes() {
    return {
        {"AnEditorRewritesItInPlace",
         [](const std::string& file) { WriteText(file, "[Values]\nOld=kept\nSecond=meanwhile\n"); }, true,
         "kept"},
        {"AnEditorWritesTheSameLengthInPlace",
         [](const std::string& file) { WriteText(file, "[Values]\nOld=gone\n"); }, false, "gone"},
        {"AProgramReplacesIt",
         [](const std::string& file) {
             const std::string beside = file + ".new";
             std::ofstream(beside) << "[Values]\nOld=kept\nSecond=meanwhile\n";
             ASSERT_EQ(::rename(beside.c_str(), file.c_str()), 0);
         },
         true, "kept"},
        {"TheUserRemovesIt", [](const std::string& file) { ASSERT_EQ(::unlink(file.c_str()), 0); }, false,
         ""},
    };
}

void PrintTo(const Meanwhile& change, std::ostream* out) {
    *out << change.label;
}

class ChangedMidSaveTest : public RegistryKeyTest, public testing::WithParamInterface<Meanwhile> {};

TEST_P(ChangedMidSaveTest, TheSaveAddsItsValueToTheFileAsItIsThen) {
    ASSERT_TRUE(RegistryStore::WriteString(kKey, "Old", "kept"));
    const std::string file = RegistryStore::KeyFile(RegScope::CurrentUser, kKey);
    // The save's first step is putting its text into the new file: its read
    // is done by then.
    TFileFaults faults(TFileFaults::Fault::Act, 1, [&] { GetParam().change(file); });
    RegistryKey key;
    key.SetFaults(&faults);
    ASSERT_TRUE(key.Create(kKey));
    ASSERT_TRUE(key.WriteString("First", "mine"));
    ASSERT_EQ(key.Close(), RegistryKey::Saved::Written);
    EXPECT_TRUE(faults.Hit());

    std::string value;
    EXPECT_TRUE(RegistryStore::ReadString(RegScope::CurrentUser, kKey, "First", value));
    EXPECT_EQ(value, "mine");
    EXPECT_EQ(RegistryStore::ReadString(RegScope::CurrentUser, kKey, "Second", value), GetParam().adds);
    if (GetParam().adds) {
        EXPECT_EQ(value, "meanwhile");
    }
    value.clear();
    RegistryStore::ReadString(RegScope::CurrentUser, kKey, "Old", value);
    EXPECT_EQ(value, GetParam().old);
    EXPECT_EQ(
        QDir(QFileInfo(QString::fromStdString(file)).absolutePath()).entryList(QDir::Files | QDir::Hidden),
        (QStringList{QString(".Quorella.ini") + TFileLock::kMark, "Quorella.ini"}));
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedMidSaveTest, testing::ValuesIn(Changes()),
                         [](const testing::TestParamInfo<Meanwhile>& info) { return info.param.label; });

// ---- Copies of the program saving one file ----------------------------------

// Saves one value through a key of its own; what the close did.
RegistryKey::Saved SaveOne(const std::string& name, const std::string& value) {
    RegistryKey key;
    if (!key.Create(kKey) || !key.WriteString(name, value)) return RegistryKey::Saved::Failed;
    return key.Close();
}

// A save with no value of its own: it writes what earlier saves kept.
RegistryKey::Saved SaveKept() {
    RegistryKey key;
    return key.Create(kKey) ? key.Close() : RegistryKey::Saved::Failed;
}

class CopiesTest : public RegistryKeyTest {
  protected:
    // Every process started is ended and reaped, however the test ends.
    void TearDown() override {
        for (const pid_t child : children_) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        RegistryKeyTest::TearDown();
    }

    // A process that runs work, tells the test it got to where it stops, and
    // stops there; false when it ended instead.
    bool StartStopping(const std::function<void(const std::function<void()>&)>& work) {
        int ends[2];
        if (::pipe(ends) != 0) return false;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ends[0]);
            work([&] {
                if (::write(ends[1], "s", 1) != 1) ::_exit(4);
                ::raise(SIGSTOP);
            });
            ::_exit(5);
        }
        ::close(ends[1]);
        children_.push_back(child);
        char told = 0;
        const bool stopping = ::read(ends[0], &told, 1) == 1;
        ::close(ends[0]);
        int status = 0;
        return stopping && ::waitpid(child, &status, WUNTRACED) == child && WIFSTOPPED(status);
    }

    // Lets the last process started go on; how it ended.
    int GoOnAndWait() {
        const pid_t child = children_.back();
        children_.pop_back();
        ::kill(child, SIGCONT);
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Value(const char* name) const {
        std::string value;
        RegistryStore::ReadString(RegScope::CurrentUser, kKey, name, value);
        return value;
    }

    // What the file itself holds under name, read past this process's keys.
    std::string InFile(const char* name) const {
        QSettings file(QString::fromStdString(RegistryStore::KeyFile(RegScope::CurrentUser, kKey)),
                       QSettings::IniFormat);
        return file.value(QString("Values/") + name).toString().toStdString();
    }

    std::vector<pid_t> children_;
};

// Two copies of the program save one settings file, each a value of its
// own; one is stopped (SIGSTOP) in its save, holding the lock: before it
// looks at the file a last time, or between that look and the rename. The
// other's save waits its while, writes nothing and keeps its value; once the
// stopped one went on, the next save writes the kept value beside the
// stopped one's.
struct StoppedSave {
    const char* label;
    // The step of the save it stops before: 1 its text going in, 2 the
    // rename (or, for a file of several names, the write in place).
    int step;
    bool hardLinked;
};

void PrintTo(const StoppedSave& save, std::ostream* out) {
    *out << save.label;
}

class StoppedSaveTest : public CopiesTest, public testing::WithParamInterface<StoppedSave> {};

TEST_P(StoppedSaveTest, NoValueIsLost) {
    ASSERT_TRUE(RegistryStore::WriteString(kKey, "Old", "kept"));
    const std::string file = RegistryStore::KeyFile(RegScope::CurrentUser, kKey);
    const std::string second = dir_.filePath("second name.ini").toStdString();
    if (GetParam().hardLinked) std::filesystem::create_hard_link(file, second);
    const std::string otherData = dir_.filePath("other data").toStdString();
    ASSERT_TRUE(StartStopping([step = GetParam().step, &otherData](const std::function<void()>& stop) {
        // A copy with a per-user data folder of its own (a second session,
        // sudo keeping this user's settings folder) over the same settings.
        ::setenv("XDG_DATA_HOME", otherData.c_str(), 1);
        TFileFaults faults(TFileFaults::Fault::Act, step, stop);
        RegistryKey key;
        key.SetFaults(&faults);
        const bool saved = key.Create(kKey) && key.WriteString("First", "stopped") &&
                           key.Close() == RegistryKey::Saved::Written;
        ::_exit(saved ? 0 : 1);
    })) << "the save never got to its step";

    EXPECT_EQ(SaveOne("Second", "meanwhile"), RegistryKey::Saved::Kept);
    EXPECT_EQ(Value("Second"), "meanwhile") << "this copy reads what it keeps";
    EXPECT_EQ(InFile("Second"), "");
    EXPECT_EQ(GoOnAndWait(), 0);
    EXPECT_EQ(SaveKept(), RegistryKey::Saved::Written);

    EXPECT_EQ(InFile("First"), "stopped");
    EXPECT_EQ(InFile("Second"), "meanwhile");
    EXPECT_EQ(InFile("Old"), "kept");
    if (GetParam().hardLinked) {
        EXPECT_EQ(FileBytes(second), FileBytes(file)) << "one file under both names";
    }
}

INSTANTIATE_TEST_SUITE_P(Copies, StoppedSaveTest,
                         testing::Values(StoppedSave{"BeforeItsLastLook", 1, false},
                                         StoppedSave{"BeforeItsRename", 2, false},
                                         StoppedSave{"AHardLinkedFileBeforeItsLastLook", 1, true},
                                         StoppedSave{"AHardLinkedFileBeforeItsWrite", 2, true}),
                         [](const testing::TestParamInfo<StoppedSave>& info) { return info.param.label; });

// A copy stopped while it holds the lock (in its save, or a debugger holding
// it) keeps another's saves out for no longer than their wait: each keeps
// its values, later ones over earlier ones, and says nothing is lost; the
// first save once the lock is free writes them all.
TEST_F(CopiesTest, ASaveBesideAStoppedHolderKeepsItsValuesForTheNext) {
    ASSERT_TRUE(RegistryStore::WriteString(kKey, "Old", "kept"));
    const std::string file = RegistryStore::KeyFile(RegScope::CurrentUser, kKey);
    ASSERT_TRUE(StartStopping([&](const std::function<void()>& stop) {
        TFileLock lock;
        if (lock.Lock(file) != TFileLock::Outcome::Held) ::_exit(6);
        stop();
    })) << "the holder could not take the lock";
    const std::string before = InFile("Old");

    EXPECT_EQ(SaveOne("First", "one"), RegistryKey::Saved::Kept);
    EXPECT_TRUE(RegistryStore::WriteString(kKey, "First", "two")) << "nothing is lost";
    EXPECT_TRUE(RegistryStore::WriteString(kKey, "Second", "two"));
    EXPECT_EQ(InFile("First"), "");
    EXPECT_EQ(InFile("Second"), "");
    EXPECT_EQ(Value("First"), "two");

    ::kill(children_.back(), SIGKILL);
    ::waitpid(children_.back(), nullptr, 0);
    children_.pop_back();
    EXPECT_EQ(SaveOne("Third", "three"), RegistryKey::Saved::Written);
    EXPECT_EQ(InFile("First"), "two");
    EXPECT_EQ(InFile("Second"), "two");
    EXPECT_EQ(InFile("Third"), "three");
    EXPECT_EQ(InFile("Old"), before);
}

// A value a save had to keep while another copy held the file (stopped, or
// slow on its disk) is not dropped at the process's end, and the end does
// not wait for the holder: the last save leaves it beside the file, and the
// next save of any copy, once the holder let go, writes it and removes
// what kept it.
TEST_F(CopiesTest, AValueKeptAtTheEndIsWrittenByTheNextSaveOfAnyCopy) {
    const std::string file = RegistryStore::KeyFile(RegScope::CurrentUser, kKey);
    const std::string folder = QFileInfo(QString::fromStdString(file)).absolutePath().toStdString();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    ASSERT_TRUE(StartStopping([&](const std::function<void()>& stop) {
        TFileLock lock;
        if (lock.Lock(file) != TFileLock::Outcome::Held) ::_exit(6);
        stop();
    })) << "the holder could not take the lock";
    const pid_t holder = children_.back();
    const pid_t ending = ::fork();
    if (ending == 0) {
        if (SaveOne("AtExit", "kept") != RegistryKey::Saved::Kept) ::_exit(2);
        ::_exit(RegistryKey::SaveKept() == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(ending, &status, 0), ending);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(InFile("AtExit"), "") << "the holder still holds the file";
    const auto keptFiles = [&] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            count += entry.path().filename().string().find(RegistryBacklog::kKeptMark) != std::string::npos;
        return count;
    };
    EXPECT_EQ(keptFiles(), 1);
    EXPECT_EQ(Value("AtExit"), "kept") << "read as the file will hold it";

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    children_.clear();
    const pid_t next = ::fork();
    if (next == 0) ::_exit(SaveOne("Later", "v") == RegistryKey::Saved::Written ? 0 : 1);
    ASSERT_EQ(::waitpid(next, &status, 0), next);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(InFile("AtExit"), "kept");
    EXPECT_EQ(InFile("Later"), "v");
    EXPECT_EQ(keptFiles(), 0);
}

// A copy of this test program on a slow disk (every sync 0.6 s, the shim
// preloaded), started by the test below: it saves values back to back, each
// save holding the lock through its syncs, and ends as the program ends.
TEST_F(CopiesTest, ACopyOnASlowDisk) {
    const char* config = std::getenv("QSS_TEST_SLOW_COPY_CONFIG");
    if (!config) GTEST_SKIP() << "run only as the slow copy of the test below";
    qputenv("XDG_CONFIG_HOME", config);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(SaveOne("Slow" + std::to_string(i), "v"), RegistryKey::Saved::Failed);
    EXPECT_EQ(RegistryKey::SaveKept(), 0);
}

// Short-lived copies beside a copy whose saves commit on a slow disk: each
// saves a value and ends at once; every value is in the file afterwards.
TEST_F(CopiesTest, ShortLivedCopiesBesideASlowDiskLoseNoValue) {
    const std::string file = RegistryStore::KeyFile(RegScope::CurrentUser, kKey);
    ASSERT_TRUE(RegistryStore::WriteString(kKey, "Old", "kept"));
    const std::string lockFile = TFileLock::LockPathOf(file);
    const pid_t slow = ::fork();
    if (slow == 0) {
        ::setenv("QSS_TEST_SLOW_COPY_CONFIG", dir_.filePath("user").toUtf8().constData(), 1);
        ::setenv("QSS_TEST_SLOW_SYNC_MS", "600", 1);
        ::setenv("LD_PRELOAD", QSS_SLOW_SYNC_SHIM, 1);
        const char* asan = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
        ::execl("/proc/self/exe", "qss_test_platform", "--gtest_filter=CopiesTest.ACopyOnASlowDisk",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    children_.push_back(slow);
    // The slow copy is in its first save once it holds the lock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (;;) {
        const int fd = ::open(lockFile.c_str(), O_WRONLY | O_CLOEXEC);
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = 1;
        range.l_len = 1;
        const bool held = fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
        if (fd >= 0) ::close(fd);
        if (held) break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the slow copy never saved";
        std::this_thread::yield();
    }
    for (int i = 0; i < 3; ++i) {
        const pid_t copy = ::fork();
        if (copy == 0) {
            const bool saved = SaveOne("Short" + std::to_string(i), "v") != RegistryKey::Saved::Failed;
            ::_exit(saved && RegistryKey::SaveKept() == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(copy, &status, 0), copy);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "copy " << i << " status " << status;
    }
    int status = 0;
    ASSERT_EQ(::waitpid(slow, &status, 0), slow);
    children_.clear();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the slow copy, status " << status;
    // What the copies' last saves left beside the file goes in with the
    // next save.
    EXPECT_EQ(SaveOne("After", "v"), RegistryKey::Saved::Written);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(InFile(("Slow" + std::to_string(i)).c_str()), "v") << i;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(InFile(("Short" + std::to_string(i)).c_str()), "v") << i;
    EXPECT_EQ(InFile("Old"), "kept");
}

// Two copies each save a thousand values of their own back to back, each
// through a key of its own: every one of the two thousand is in the file.
TEST_F(CopiesTest, TwoCopiesSavingBackToBackLoseNoValue) {
    constexpr int kEach = 1000;
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    for (const char* copy : {"A", "B"}) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(start[1]);
            char go = 0;
            if (::read(start[0], &go, 1) != 0) ::_exit(2);
            for (int i = 0; i < kEach; ++i) {
                if (SaveOne(copy + std::to_string(i), "v") == RegistryKey::Saved::Failed) ::_exit(3);
            }
            // Whatever the last saves kept goes in with the process's last
            // save, as at the program's end.
            ::_exit(RegistryKey::SaveKept() == 0 ? 0 : 4);
        }
        children_.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (const pid_t child : children_) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    children_.clear();
    // What the copies' last saves left beside the file goes in with the
    // next save.
    EXPECT_EQ(SaveOne("After", "v"), RegistryKey::Saved::Written);

    QSettings saved(QString::fromStdString(RegistryStore::KeyFile(RegScope::CurrentUser, kKey)),
                    QSettings::IniFormat);
    int missing = 0;
    for (const char* copy : {"A", "B"}) {
        for (int i = 0; i < kEach; ++i)
            missing += saved.contains(QString("Values/%1%2").arg(copy).arg(i)) ? 0 : 1;
    }
    EXPECT_EQ(missing, 0);
}

// Whatever a text value holds, it reads back as it was saved, and the
// program's own values look in the file as they always did.
TEST_F(RegistryKeyTest, EveryTextReadsBackAsItWasSaved) {
    const std::vector<std::string> texts = {
        "",
        "plain",
        "C:\\Users\\Pat\\Pictures",
        "/home/pat/My Pictures",
        " leading and trailing ",
        "a, b, c",
        "semi;colon",
        "key=value",
        "\"quoted\"",
        "@starts with an at",
        "@ByteArray(not really)",
        "hex:01,02,ff",
        "dword:0000002a",
        "sz:dword:tricky",
        "Fotos \xc3\xa4\xc3\xb6\xc3\xbc \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8c\x88",
        "tab\there, line\nbreak, bell\a, control \x01"
        "2",
        "# not a comment",
        "back\\slash at the end\\",
    };
    RegistryKey key;
    ASSERT_TRUE(key.Create(kKey));
    for (std::size_t i = 0; i < texts.size(); ++i)
        ASSERT_TRUE(key.WriteString("Text" + std::to_string(i), texts[i]));
    ASSERT_EQ(key.Close(), RegistryKey::Saved::Written);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::string back;
        EXPECT_TRUE(RegistryStore::ReadString(RegScope::CurrentUser, kKey, "Text" + std::to_string(i), back));
        EXPECT_EQ(back, texts[i]);
    }
}

TEST_F(RegistryKeyTest, TheProgramsOwnValuesLookAsBefore) {
    RegistryKey key;
    ASSERT_TRUE(key.Create(kKey));
    ASSERT_TRUE(key.WriteBinary("QuoOpts", {1, 2}));
    ASSERT_TRUE(key.WriteDword("Count", 42));
    ASSERT_TRUE(key.WriteString("OpenDir", "/p"));
    ASSERT_EQ(key.Close(), RegistryKey::Saved::Written);
    const std::vector<std::uint8_t> text = FileBytes(RegistryStore::KeyFile(RegScope::CurrentUser, kKey));
    EXPECT_EQ(std::string(text.begin(), text.end()),
              "[Values]\nCount=dword:0000002a\nOpenDir=/p\nQuoOpts=\"hex:01,02\"\n");
}

} // namespace
