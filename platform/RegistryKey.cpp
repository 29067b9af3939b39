#include "platform/RegistryKey.h"

#include "platform/RegistryBacklog.h"
#include "platform/ShellFolders.h"
#include "platform/TFileBytes.h"
#include "platform/TFileFaults.h"
#include "platform/TFileLock.h"
#include "platform/TLinkRule.h"
#include "platform/TReplacingFile.h"
#include "platform/TStaleFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kSection[] = "Values/";

QString SettingName(const std::string& name) {
    return kSection + QString::fromStdString(name);
}

// Rounds a save makes its text again in, where the file changed between
// its read and its replace each time: more mean another program writes it
// without end.
constexpr int kSaveRounds = 8;

// The file a save makes its text from, as it was read: its bytes, and what
// tells it from another file or from itself changed since.
struct ReadFile {
    bool exists = false;
    struct stat info {};
    QByteArray bytes;
};

bool SameState(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// True when the key's file is reached without a link the program does not
// follow (TLinkRule): the values behind such a link are not this key's.
bool Reachable(const std::string& path) {
    std::string file;
    return TLinkRule::Follow(path, file) != TLinkRule::Walk::Refused;
}

// The file path leads to; none when there is no file there, and no bytes
// for something else than a file (a pipe, which holds no values and would
// keep the read waiting for a writer). False when the file cannot be read.
bool ReadIfFile(const std::string& path, ReadFile& read) {
    read = ReadFile{};
    if (!Reachable(path)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    read.exists = true;
    bool ok = ::fstat(fd, &read.info) == 0;
    if (ok && S_ISREG(read.info.st_mode)) {
        char piece[65536];
        for (;;) {
            const ssize_t got = ::read(fd, piece, sizeof piece);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                ok = got == 0;
                break;
            }
            read.bytes.append(piece, got);
        }
    }
    ::close(fd);
    return ok;
}

// True when path still leads to the very file read, as it was read.
bool StillAsRead(const std::string& path, const ReadFile& read) {
    ReadFile now;
    if (!ReadIfFile(path, now) || now.exists != read.exists) return false;
    return !now.exists || (SameState(now.info, read.info) && now.bytes == read.bytes);
}

// The text into the file the new bytes go to, counted as one write by a
// fault layer.
bool WriteText(const TReplacingFile& out, const QByteArray& text, TFileFaults* faults) {
    if (!TFileBytes::MayWrite(faults, true)) return false;
    for (qsizetype done = 0; done < text.size();) {
        const ssize_t put =
            ::write(out.Descriptor(), text.constData() + done, std::size_t(text.size() - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += put;
    }
    return true;
}

} // namespace

RegistryKey::RegistryKey() : patienceMs_(TFileLock::kPatienceMs) {}

// What the lock keeps out even now goes beside the file for the next save
// of any copy: the process ends soon after its window, and no value is
// dropped with it.
int RegistryKey::SaveKept(int patienceMs) {
    int left = 0;
    for (const std::string& file : RegistryBacklog::Files()) {
        RegistryKey key;
        key.file_ = file;
        key.open_ = true;
        key.writable_ = true;
        key.patienceMs_ = patienceMs;
        const Saved saved = key.Close();
        if (saved == Saved::Kept) {
            const RegistryBacklog::Values kept = RegistryBacklog::Take(file);
            if (RegistryBacklog::KeepBeside(file, kept)) continue;
            RegistryBacklog::Keep(file, kept);
        }
        if (saved != Saved::Written) ++left;
    }
    return left;
}

RegistryKey::~RegistryKey() {
    Close();
}

bool RegistryKey::Open(RegScope scope, const std::string& keyPath) {
    Close();
    const bool exists = RegistryStore::KeyExists(scope, keyPath);
    file_ = RegistryStore::KeyFile(scope, keyPath);
    if (file_.empty() || !Reachable(file_)) {
        file_.clear();
        return false;
    }
    if (scope == RegScope::CurrentUser) ReadBeside();
    // A key whose first save is kept for the next has its values already.
    if (!exists && (scope != RegScope::CurrentUser || (!RegistryBacklog::Holds(file_) && beside_.empty()))) {
        file_.clear();
        beside_.clear();
        return false;
    }
    // A save of the user's file that never ended left its temporary file here.
    if (scope == RegScope::CurrentUser) TStaleFiles::RemoveFor(file_);
    if (exists) settings_ = std::make_unique<QSettings>(QString::fromStdString(file_), QSettings::IniFormat);
    open_ = true;
    writable_ = false;
    return true;
}

bool RegistryKey::Create(const std::string& keyPath) {
    Close();
    const std::string file = RegistryStore::KeyFile(RegScope::CurrentUser, keyPath);
    if (file.empty()) return false;
    const QString path = QString::fromStdString(file);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    // Something else than a file in the key's place (a pipe) holds no values
    // and is not opened to read: the read would wait for a writer.
    const QFileInfo info(path);
    if (Reachable(file) && (!info.exists() || info.isFile()))
        settings_ = std::make_unique<QSettings>(path, QSettings::IniFormat);
    file_ = file;
    ReadBeside();
    open_ = true;
    writable_ = true;
    return true;
}

bool RegistryKey::Read(const std::string& name, RegValue& out) const {
    if (!open_ || name.empty()) return false;
    if (const auto it = pending_.find(name); it != pending_.end()) {
        out = it->second;
        return true;
    }
    if (RegistryBacklog::Find(file_, name, out)) return true;
    if (const auto it = beside_.find(name); it != beside_.end()) {
        out = it->second;
        return true;
    }
    const QString key = SettingName(name);
    if (!settings_ || !settings_->contains(key)) return false;
    return RegistryStore::DecodeValue(settings_->value(key).toString().toStdString(), out);
}

bool RegistryKey::ReadString(const std::string& name, std::string& out) const {
    RegValue value;
    if (!Read(name, value) || value.type != RegType::String) return false;
    out = value.text;
    return true;
}

bool RegistryKey::ReadDword(const std::string& name, std::uint32_t& out) const {
    RegValue value;
    if (!Read(name, value) || value.type != RegType::Dword) return false;
    out = value.dword;
    return true;
}

bool RegistryKey::ReadBinary(const std::string& name, std::vector<std::uint8_t>& out) const {
    RegValue value;
    if (!Read(name, value) || value.type != RegType::Binary) return false;
    out = std::move(value.bytes);
    return true;
}

bool RegistryKey::Write(const std::string& name, const RegValue& value) {
    if (!open_ || !writable_ || name.empty()) return false;
    pending_[name] = value;
    return true;
}

bool RegistryKey::WriteString(const std::string& name, const std::string& value) {
    RegValue v;
    v.type = RegType::String;
    v.text = value;
    return Write(name, v);
}

bool RegistryKey::WriteDword(const std::string& name, std::uint32_t value) {
    RegValue v;
    v.type = RegType::Dword;
    v.dword = value;
    return Write(name, v);
}

bool RegistryKey::WriteBinary(const std::string& name, const std::vector<std::uint8_t>& value) {
    RegValue v;
    v.type = RegType::Binary;
    v.bytes = value;
    return Write(name, v);
}

// Values another copy's last save left beside the file read as the file will
// hold them once the next save writes them.
void RegistryKey::ReadBeside() {
    std::vector<std::string> read;
    beside_ = RegistryBacklog::Beside(file_, read);
}

RegistryKey::Saved RegistryKey::Close() {
    Saved saved = Saved::Written;
    settings_.reset();
    if (open_ && writable_) {
        // Values an earlier save had to keep go in now, under this key's.
        const RegistryBacklog::Values kept = RegistryBacklog::Take(file_);
        for (const auto& [name, value] : kept)
            pending_.try_emplace(name, value);
        if (!pending_.empty()) saved = SavePending(file_);
        if (saved == Saved::Kept) RegistryBacklog::Keep(file_, pending_);
        // A save that failed for itself does not lose what earlier saves
        // were promised to write.
        if (saved == Saved::Failed) RegistryBacklog::Keep(file_, kept);
    }
    pending_.clear();
    beside_.clear();
    file_.clear();
    open_ = false;
    writable_ = false;
    return saved;
}

// The lock is held from the read of the file to the rename: the file is
// read again under it, so values another copy saved since this key was
// opened stay, and no copy saves in between. Just before the rename the file
// is looked at again, as a writer that takes no lock may have changed it;
// the text is then made again from the file as it is.
RegistryKey::Saved RegistryKey::SavePending(const std::string& file) {
    TFileLock lock;
    const TFileLock::Outcome outcome = lock.Lock(file, patienceMs_);
    if (outcome == TFileLock::Outcome::Busy) return Saved::Kept;
    if (outcome == TFileLock::Outcome::Unavailable) return Saved::Failed;
    // A save of this file that never ended left its temporary file here.
    TStaleFiles::RemoveFor(file);
    // Values the last save of another copy (or an earlier run) left beside
    // the file go in under this save's own, and go once written.
    std::vector<std::string> read;
    for (const auto& [name, value] : RegistryBacklog::Beside(file, read))
        pending_.try_emplace(name, value);
    for (int round = 0; round < kSaveRounds; ++round) {
        const Step step = SaveFrom(file, lock);
        if (step == Step::Done) RegistryBacklog::Forget(read);
        if (step != Step::FileChanged) return step == Step::Done ? Saved::Written : Saved::Failed;
    }
    return Saved::Failed;
}

RegistryKey::Step RegistryKey::SaveFrom(const std::string& file, TFileLock& lock) const {
    ReadFile read;
    QByteArray text;
    // A file that cannot be read is not written over: its values would be
    // lost.
    if (!ReadIfFile(file, read) || !SettingsText(read.bytes, text)) return Step::Failed;
    TReplacingFile out;
    out.SetFaults(faults_);
    out.LockedByCaller(lock);
    // The new file is synced before the file is looked at again, so little
    // more than the rename is left between that look and the commit.
    if (!out.Create(file) || !WriteText(out, text, faults_) || ::fsync(out.Descriptor()) != 0)
        return Step::Failed;
    if (!StillAsRead(file, read)) return Step::FileChanged;
    return out.Commit() ? Step::Done : Step::Failed;
}

// QSettings itself makes the text: what it reads of the file (a file it
// cannot parse whole, with a note written by hand or stray bytes, gives
// what it can read, as its own save keeps it) with the values kept here,
// exactly as its own save would write them. It saves a private copy in the
// temporary folder (else in the program's own private folder), so its lock
// and temporary files never go beside the user's file; the user's file gets
// the text through TReplacingFile.
bool RegistryKey::SettingsText(const QByteArray& current, QByteArray& text) const {
    const std::string data = ShellFolders::AppData();
    const std::string own = data.empty() ? std::string() : data + "/" + ShellFolders::kProgramFolder + "/";
    for (const std::string& folder : {ShellFolders::TempPath(), own}) {
        if (folder.empty()) continue;
        const QTemporaryDir scratch(QString::fromStdString(folder) + "qss-settings-XXXXXX");
        if (scratch.isValid() && TextThroughCopy(scratch.filePath("settings.ini"), current, text))
            return true;
    }
    return false;
}

bool RegistryKey::TextThroughCopy(const QString& copy, const QByteArray& current, QByteArray& text) const {
    QFile copyFile(copy);
    if (!copyFile.open(QIODevice::WriteOnly) || copyFile.write(current) != current.size() ||
        !copyFile.flush())
        return false;
    copyFile.close();
    {
        QSettings settings(copy, QSettings::IniFormat);
        for (const auto& [name, value] : pending_)
            settings.setValue(SettingName(name), QString::fromStdString(RegistryStore::EncodeValue(value)));
        settings.sync();
        if (settings.status() == QSettings::AccessError) return false;
    }
    if (!copyFile.open(QIODevice::ReadOnly)) return false;
    text = copyFile.readAll();
    return copyFile.error() == QFileDevice::NoError;
}
