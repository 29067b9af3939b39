#include "platform/RegistryKey.h"

#include "platform/TReplacingFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QString>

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
    settings_ = std::make_unique<QSettings>(QString::fromStdString(RegistryStore::KeyFile(scope, keyPath)),
                                            QSettings::IniFormat);
    writable_ = false;
    return true;
}

bool RegistryKey::Create(const std::string& keyPath) {
    Close();
    const std::string file = RegistryStore::KeyFile(RegScope::CurrentUser, keyPath);
    if (file.empty()) return false;
    const QString path = QString::fromStdString(file);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    settings_ = std::make_unique<QSettings>(path, QSettings::IniFormat);
    writable_ = true;
    return true;
}

bool RegistryKey::Read(const std::string& name, RegValue& out) const {
    if (!settings_ || name.empty()) return false;
    if (const auto it = pending_.find(name); it != pending_.end()) {
        out = it->second;
        return true;
    }
    const QString key = SettingName(name);
    if (!settings_->contains(key)) return false;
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
    if (!settings_ || !writable_ || name.empty()) return false;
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
    if (settings_ && writable_ && !pending_.empty()) {
        // The values go in together and reach the file in one sync, which
        // writes a temporary file and renames it over the old one.
        for (const auto& [name, value] : pending_)
            settings_->setValue(SettingName(name), QString::fromStdString(RegistryStore::EncodeValue(value)));
        settings_->sync();
        ok = settings_->status() == QSettings::NoError;
        // The sync renames its temporary file over the old one (through a
        // link, keeping the mode) but leaves the folder unsynced.
        if (ok) TReplacingFile::SyncFolderOf(settings_->fileName().toStdString());
    }
    pending_.clear();
    settings_.reset();
    writable_ = false;
    return ok;
}
