// An opened key: values written are kept until the key is closed and then
// reach the file together, so a reader never sees part of a save; reads
// see the key's own values, including those written but not yet closed.
#include "platform/RegistryKey.h"
#include "RegistryTestEnv.h"
#include "platform/TFileFaults.h"
#include "support/LinkedFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char kKey[] = "software\\Brontive\\Quorella";

class RegistryKeyTest : public registrytest::RegistryEnv {
  protected:
    void SetUp() override { UseSettingsFolders(dir_.filePath("user"), dir_.filePath("machine")); }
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

    ASSERT_TRUE(key.Close());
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
    EXPECT_TRUE(key.Close());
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
    EXPECT_TRUE(key.Close()) << "closing a key that holds nothing writes nothing";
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
    EXPECT_FALSE(key.Close());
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
    EXPECT_EQ(linked.TargetFolderNames(), (std::set<std::string>{"Quorella.ini"}));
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
            const bool saved = key.Create(kKey) && key.WriteBinary("QuoOpts", {2, 2}) && key.Close();
            ::_exit(saved ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        const std::vector<std::uint8_t> stored = Stored("QuoOpts");
        EXPECT_TRUE(stored == (std::vector<std::uint8_t>{1, 1}) ||
                    stored == (std::vector<std::uint8_t>{2, 2}))
            << "step " << step;
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{"Quorella.ini", "Quorella.ini.Ab12Cd"}))
            << "step " << step;
        if (WEXITSTATUS(status) == 0) break;
        EXPECT_EQ(WEXITSTATUS(status), 3) << "step " << step;
    }
}

} // namespace
