/*
 * Checks RegistryStore from the outside: what it writes under a key path must come back with the
 * same type, and what it stores must land in the right INI file. The fixture points the user scope
 * at one temporary folder and the machine scope at two, so the tests can plant files with
 * QSettings or inspect them without going through the store. Writes take no scope and go to the
 * user's file, while reads name the scope they want. The later tests cover a write made while the
 * file is locked, malformed stored values and key paths that must not become file names.
 */
#include "platform/RegistryStore.h"
#include "RegistryTestEnv.h"
#include "platform/TFileLock.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The leading "software" is dropped and the rest becomes folder and file, so this key is stored in
// Brontive/Quorella.ini below a scope's folder.
const char kKey[] = "software\\Brontive\\Quorella";

class RegistryStoreTest : public registrytest::RegistryEnv {
  protected:
    void SetUp() override {
        // The machine scope takes a colon-separated list, searched in order: machine1 comes before
        // machine2.
        UseSettingsFolders(dir_.filePath("user"),
                           dir_.filePath("machine1") + ":" + dir_.filePath("machine2"));
    }
    QString MachineFile(const char* folder) const {
        return dir_.filePath(QString(folder) + "/Brontive/Quorella.ini");
    }
};

TEST_F(RegistryStoreTest, ValuesRoundTripWithTheirTypes) {
    EXPECT_FALSE(RegistryStore::KeyExists(RegScope::CurrentUser, kKey));
    ASSERT_TRUE(RegistryStore::WriteString(kKey, "OpenDir", "/home/u/Pictures"));
    // This text has the same form as a stored binary value, so the store has to keep the two apart
    // when writing.
    ASSERT_TRUE(RegistryStore::WriteString(kKey, "Tricky", "hex:01,02"));
    // The top bit is set, so a detour through a signed 32-bit number would show up here.
    ASSERT_TRUE(RegistryStore::WriteDword(kKey, "Count", 0xDEADBEEF));
    const std::vector<std::uint8_t> block = {0, 1, 0x7F, 0x80, 0xFF};
    ASSERT_TRUE(RegistryStore::WriteBinary(kKey, "QuoOpts", block));
    EXPECT_TRUE(RegistryStore::KeyExists(RegScope::CurrentUser, kKey));

    std::string text;
    EXPECT_TRUE(RegistryStore::ReadString(RegScope::CurrentUser, kKey, "OpenDir", text));
    EXPECT_EQ(text, "/home/u/Pictures");
    EXPECT_TRUE(RegistryStore::ReadString(RegScope::CurrentUser, kKey, "Tricky", text));
    EXPECT_EQ(text, "hex:01,02") << "a string that looks typed stays a string";
    std::uint32_t dword = 0;
    EXPECT_TRUE(RegistryStore::ReadDword(RegScope::CurrentUser, kKey, "Count", dword));
    EXPECT_EQ(dword, 0xDEADBEEFu);
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(RegistryStore::ReadBinary(RegScope::CurrentUser, kKey, "QuoOpts", bytes));
    EXPECT_EQ(bytes, block);
    // The vector still holds the five bytes read above, so the check below also proves that a
    // successful read replaces old contents.
    RegistryStore::WriteBinary(kKey, "Empty", {});
    EXPECT_TRUE(RegistryStore::ReadBinary(RegScope::CurrentUser, kKey, "Empty", bytes));
    EXPECT_TRUE(bytes.empty());

    // Reading with the wrong type or a missing name fails.
    EXPECT_FALSE(RegistryStore::ReadDword(RegScope::CurrentUser, kKey, "OpenDir", dword));
    EXPECT_FALSE(RegistryStore::ReadString(RegScope::CurrentUser, kKey, "Absent", text));
}

TEST_F(RegistryStoreTest, MachineScopeIsReadOnly) {
    QDir().mkpath(dir_.filePath("machine2/Brontive"));
    {
        // The inner scope matters: QSettings writes its changes out when destroyed, so the file is
        // complete before the store reads it.
        QSettings ini(MachineFile("machine2"), QSettings::IniFormat);
        ini.setValue("Values/Stencil", "/usr/share/stencil.png");
    }
    std::string text;
    // No file exists under machine1, so the lookup has to go on to machine2.
    EXPECT_TRUE(RegistryStore::ReadString(RegScope::LocalMachine, kKey, "Stencil", text));
    EXPECT_EQ(text, "/usr/share/stencil.png") << "the first configuration folder that has the key";
    EXPECT_FALSE(RegistryStore::ReadString(RegScope::CurrentUser, kKey, "Stencil", text));

    ASSERT_TRUE(RegistryStore::WriteString(kKey, "Stencil", "/mine.png"));
    EXPECT_TRUE(RegistryStore::ReadString(RegScope::LocalMachine, kKey, "Stencil", text));
    EXPECT_EQ(text, "/usr/share/stencil.png") << "writes never reach the machine scope";
    EXPECT_TRUE(RegistryStore::ReadString(RegScope::CurrentUser, kKey, "Stencil", text));
    EXPECT_EQ(text, "/mine.png");
    EXPECT_FALSE(QFile::exists(MachineFile("machine1")));
}

// A write while another copy holds the user's file (here a lock of this
// process's own, which the write waits for like any other's) is kept for
// the next and says nothing is lost; it is the user's alone, and the
// machine's file never gets it.
TEST_F(RegistryStoreTest, AWriteKeptForTheNextStaysTheUsers) {
    QDir().mkpath(dir_.filePath("machine1/Brontive"));
    {
        QSettings ini(MachineFile("machine1"), QSettings::IniFormat);
        ini.setValue("Values/Stencil", "/usr/share/stencil.png");
    }
    // An unreadable file yields an empty array, which the assertion below rejects; otherwise the
    // final comparison could pass on two empty results.
    const QByteArray machineBytes = [&] {
        QFile file(MachineFile("machine1"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_FALSE(machineBytes.isEmpty());
    TFileLock other;
    ASSERT_TRUE(QDir().mkpath(dir_.filePath("user/Brontive")));
    ASSERT_EQ(other.Lock(RegistryStore::KeyFile(RegScope::CurrentUser, kKey)), TFileLock::Outcome::Held);

    EXPECT_TRUE(RegistryStore::WriteString(kKey, "Stencil", "/mine.png")) << "nothing is lost";
    // The same key gives two answers while the write is pending: KeyExists reports no key, yet
    // ReadString already returns the pending value.
    EXPECT_FALSE(RegistryStore::KeyExists(RegScope::CurrentUser, kKey)) << "nothing written yet";
    std::string text;
    EXPECT_TRUE(RegistryStore::ReadString(RegScope::CurrentUser, kKey, "Stencil", text));
    EXPECT_EQ(text, "/mine.png");
    EXPECT_TRUE(RegistryStore::ReadString(RegScope::LocalMachine, kKey, "Stencil", text));
    EXPECT_EQ(text, "/usr/share/stencil.png");

    other.Release();
    // Writing a different value once the lock is free must carry the pending Stencil to disk along
    // with Count.
    ASSERT_TRUE(RegistryStore::WriteDword(kKey, "Count", 7));
    // Reading the file directly shows what reached the disk, which a read through the store could
    // not tell from a value still pending. A dword is stored as eight hex digits, so 7 becomes
    // dword:00000007.
    QSettings user(dir_.filePath("user/Brontive/Quorella.ini"), QSettings::IniFormat);
    EXPECT_EQ(user.value("Values/Stencil").toString(), "/mine.png");
    EXPECT_EQ(user.value("Values/Count").toString(), "dword:00000007");
    QFile machine(MachineFile("machine1"));
    ASSERT_TRUE(machine.open(QIODevice::ReadOnly));
    EXPECT_EQ(machine.readAll(), machineBytes);
    EXPECT_FALSE(QFile::exists(MachineFile("machine2")));
}

TEST_F(RegistryStoreTest, DamagedValuesAreNotRead) {
    QDir().mkpath(dir_.filePath("user/Brontive"));
    {
        QSettings ini(dir_.filePath("user/Brontive/Quorella.ini"), QSettings::IniFormat);
        // Each value has a valid prefix but a bad body: zz is not hex, 100 is 256 and does not fit
        // a byte, and nine digits exceed 32 bits.
        ini.setValue("Values/BadHex", "hex:01,zz,03");
        ini.setValue("Values/BigHex", "hex:100");
        ini.setValue("Values/BadDword", "dword:123456789");
    }
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(RegistryStore::ReadBinary(RegScope::CurrentUser, kKey, "BadHex", bytes));
    EXPECT_FALSE(RegistryStore::ReadBinary(RegScope::CurrentUser, kKey, "BigHex", bytes));
    std::uint32_t dword = 0;
    EXPECT_FALSE(RegistryStore::ReadDword(RegScope::CurrentUser, kKey, "BadDword", dword));
}

TEST_F(RegistryStoreTest, KeyPathsOutsideTheTreeAreRefused) {
    // In turn: a parent step, a dot component, a slash inside a component, an empty component, and
    // no component after the root.
    for (const char* path :
         {"software\\..\\etc", "software\\Brontive\\.", "software\\a/b", "software\\\\x", "software"}) {
        // An empty path is how KeyFile reports a refusal.
        EXPECT_TRUE(RegistryStore::KeyFile(RegScope::CurrentUser, path).empty()) << path;
        EXPECT_FALSE(RegistryStore::WriteString(path, "v", "x")) << path;
    }
    EXPECT_EQ(RegistryStore::KeyFile(RegScope::CurrentUser, kKey),
              dir_.filePath("user/Brontive/Quorella.ini").toStdString());
}

} // namespace
