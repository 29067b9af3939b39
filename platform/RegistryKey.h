#pragma once
// One opened registry key: its INI file is read once when the key is
// opened, values are read from that one copy, and values written are kept
// until the key is closed, when they all reach the file in one write that
// keeps what the user set on it (TReplacingFile). A save of several values
// is thus all or nothing, and reading many values costs one parse. A save
// writes only the values it changed, onto the file as it is at the write,
// as QSettings' own save does: two copies of the program saving at once
// each add their values to the file as the other left it, even where one
// of them went on without waiting for the other. The file's text is the one QSettings' own save
// would give it, and so is what remains of a file QSettings can read only
// in part.
#include "platform/RegistryStore.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class QByteArray;
class QSettings;
class QString;
class TFileFaults;

class RegistryKey {
  public:
    RegistryKey();
    ~RegistryKey(); // closes the key
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Opens a key to read; false when the key has no file in that scope or
    // its path is refused.
    bool Open(RegScope scope, const std::string& keyPath);
    // Creates or opens the current user's key to read and write; false when
    // its path is refused or its folder cannot be made.
    bool Create(const std::string& keyPath);
    bool IsOpen() const { return open_; }

    // False when the key is not open or the value is absent or malformed.
    bool Read(const std::string& name, RegValue& out) const;
    bool ReadString(const std::string& name, std::string& out) const;
    bool ReadDword(const std::string& name, std::uint32_t& out) const;
    bool ReadBinary(const std::string& name, std::vector<std::uint8_t>& out) const;

    // Kept until Close; false when the key was not created for writing.
    bool Write(const std::string& name, const RegValue& value);
    bool WriteString(const std::string& name, const std::string& value);
    bool WriteDword(const std::string& name, std::uint32_t value);
    bool WriteBinary(const std::string& name, const std::vector<std::uint8_t>& value);

    // Writes the values kept since the key was opened, all at once, and
    // closes it. False when they could not be written: the file then keeps
    // all of its old values.
    bool Close();

    // Puts the next saves under a fault layer (tests).
    void SetFaults(TFileFaults* faults) { faults_ = faults; }

  private:
    enum class Saved { Done, Failed, FileChanged };

    bool SavePending(const std::string& file);
    // One save from the file as it is now; FileChanged when the file changed
    // before its text could go in.
    Saved SaveFrom(const std::string& file) const;
    // The text QSettings saves with the values kept here into a file that
    // held current.
    bool SettingsText(const QByteArray& current, QByteArray& text) const;
    // The text QSettings saves into copy, a file holding current.
    bool TextThroughCopy(const QString& copy, const QByteArray& current, QByteArray& text) const;

    // The values as the file held them when the key was opened; null when
    // the key's place holds no file to read.
    std::unique_ptr<QSettings> settings_;
    std::string file_;
    TFileFaults* faults_ = nullptr;
    bool open_ = false;
    bool writable_ = false;
    std::map<std::string, RegValue> pending_;
};
