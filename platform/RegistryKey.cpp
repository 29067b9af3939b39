#include "platform/RegistryKey.h"

#include "platform/IniText.h"
#include "platform/TPathLock.h"
#include "platform/TReplacingFile.h"
#include "platform/TStaleFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace {

const char kSection[] = "Values/";

QString SettingName(const std::string& name) {
    return kSection + QString::fromStdString(name);
}

} // namespace

RegistryKey::RegistryKey() = default;

RegistryKey::~RegistryKey() {
    Close();
}

bool RegistryKey::Open(RegScope scope, const std::string& keyPath) {
    Close();
    if (!RegistryStore::KeyExists(scope, keyPath)) return false;
    file_ = RegistryStore::KeyFile(scope, keyPath);
    // A save of the user's file that never ended left its temporary file here.
    if (scope == RegScope::CurrentUser) TStaleFiles::RemoveFor(file_);
    settings_ = std::make_unique<QSettings>(QString::fromStdString(file_), QSettings::IniFormat);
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
    if (!info.exists() || info.isFile()) settings_ = std::make_unique<QSettings>(path, QSettings::IniFormat);
    file_ = file;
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

bool RegistryKey::Close() {
    bool ok = true;
    settings_.reset();
    if (open_ && writable_ && !pending_.empty()) ok = SavePending(file_);
    pending_.clear();
    file_.clear();
    open_ = false;
    writable_ = false;
    return ok;
}

// The file is read again under the lock of its folder, so values another
// copy saved since this key was opened stay, and written whole with the
// values kept here.
bool RegistryKey::SavePending(const std::string& file) {
    TPathLock lock;
    lock.LockFolderOf(file);
    // A save of this file that never ended left its temporary file here.
    TStaleFiles::RemoveFor(file);
    QList<QPair<QString, QVariant>> entries;
    const QString path = QString::fromStdString(file);
    if (QFileInfo(path).isFile()) {
        const QSettings current(path, QSettings::IniFormat);
        const QStringList keys = current.allKeys();
        // A file that cannot be read whole is not written over: its values
        // would be lost.
        if (current.status() != QSettings::NoError) return false;
        for (const QString& key : keys)
            entries.append({key, current.value(key)});
    }
    for (const auto& [name, value] : pending_) {
        const QString key = SettingName(name);
        const QVariant text = QString::fromStdString(RegistryStore::EncodeValue(value));
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const auto& entry) { return entry.first == key; });
        if (found != entries.end())
            found->second = text;
        else
            entries.append({key, text});
    }
    const QByteArray text = IniText::Build(entries);
    TReplacingFile out;
    out.SetFaults(faults_);
    if (!out.Create(file)) return false;
    for (qsizetype done = 0; done < text.size();) {
        const ssize_t put =
            ::write(out.Descriptor(), text.constData() + done, std::size_t(text.size() - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += put;
    }
    return out.Commit();
}
