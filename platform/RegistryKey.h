#pragma once
// One opened registry key: its INI file is read once when the key is
// opened, values are read from that one copy, and values written are kept
// until the key is closed, when they all reach the file in one write that
// keeps what the user set on it (TReplacingFile). A save of several values
// is thus all or nothing, and reading many values costs one parse. A save
// writes only the values it changed, onto the file as it is at the write,
// as QSettings' own save does. The file's text is the one QSettings' own
// save would give it, and so is what remains of a file QSettings can read
// only in part.
//
// Copies of the program saving one file take turns: a save holds the
// file's lock (TFileLock, beside the file, whatever the copy's per-user
// folders) from its read to its rename, so no other copy's save comes in
// between and none is undone. A save that cannot have the lock within its
// patience (a copy stopped or hung mid-save holds it) writes nothing and
// keeps its values for the next save of the file (RegistryBacklog); the
// process's last save (SaveKept) writes them, or, where the lock is still
// held, leaves them in a file beside the settings that the next save of any
// copy writes. Where no
// lock can be had at all the save fails. A writer that takes no lock (an
// editor) may still change the file during a save: the save then makes its
// text again from the file as it is.
#include "platform/RegistryStore.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class QByteArray;
class QSettings;
class QString;
class TFileFaults;
class TFileLock;

class RegistryKey {
  public:
    RegistryKey();
    ~RegistryKey(); // closes the key
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Opens a key to read; false when the key has no file in that scope
    // (nor, in the user's, values kept for its next save) or its path is
    // refused.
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

    // What a close did with the values written since the key was opened.
    enum class Saved {
        // In the file, with every value earlier saves of it kept (or none
        // to write).
        Written,
        // Not yet in the file, which another copy held the whole wait: kept
        // for the next save of the file, which writes them.
        Kept,
        // Not written and not kept: the file keeps all of its old values.
        Failed
    };
    // Writes the values written since the key was opened, with those earlier
    // saves of its file kept, all at once, and closes the key.
    Saved Close();

    // Puts the next saves under a fault layer (tests).
    void SetFaults(TFileFaults* faults) { faults_ = faults; }

    // The process's last save: every value an earlier save had to keep
    // (RegistryBacklog) goes into its file, the lock waited for as long as
    // patienceMs; what another copy's hold keeps out even then is kept on
    // disk beside the file for the next save of any copy
    // (RegistryBacklog::KeepBeside). How many files' values could be
    // neither written nor kept.
    static int SaveKept(int patienceMs = kLastSavePatienceMs);
    // How long the last save waits for a lock another copy holds: the
    // process must be gone soon after its window, and what it cannot write
    // now is kept beside the file.
    static constexpr int kLastSavePatienceMs = 250;

  private:
    enum class Step { Done, Failed, FileChanged };

    Saved SavePending(const std::string& file);
    void ReadBeside();
    // One save from the file as it is now; FileChanged when the file changed
    // before its text could go in.
    // lock: the file's, held from the read to the rename.
    Step SaveFrom(const std::string& file, TFileLock& lock) const;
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
    int patienceMs_;
    bool open_ = false;
    bool writable_ = false;
    std::map<std::string, RegValue> pending_;
    // What the last saves of other copies left beside the file, not yet in it.
    std::map<std::string, RegValue> beside_;
};
