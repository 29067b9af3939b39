/*
 * Maps backslash key paths to INI files and typed values to text, and offers reads and writes of a
 * single value on top. RegistryKey does the file access and calls back here for KeyFile,
 * EncodeValue and DecodeValue. Each Read or Write opens a RegistryKey of its own, so several
 * values of one key cost less through one RegistryKey held open. The typed reads fail when the
 * stored type differs from the one asked for.
 */
#include "platform/RegistryStore.h"

#include "platform/RegistryKey.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <cstdlib>

namespace {

QString EnvOr(const char* name, const QString& fallback) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return (value && *value) ? QString::fromLocal8Bit(value) : fallback;
}

QString UserConfigHome() {
    return EnvOr("XDG_CONFIG_HOME", QDir::homePath() + "/.config");
}

QStringList MachineConfigDirs() {
    const QStringList dirs = EnvOr("XDG_CONFIG_DIRS", "/etc/xdg").split(':', Qt::SkipEmptyParts);
    // A value of colons only splits into nothing, so the default steps in. The list is thus never
    // empty, which KeyFile needs for dirs.front().
    return dirs.isEmpty() ? QStringList{"/etc/xdg"} : dirs;
}

// "software\Brontive\Quorella" -> "Brontive/Quorella"; empty when refused.
QString RelativeKeyPath(const std::string& keyPath) {
    QStringList parts = QString::fromStdString(keyPath).split('\\');
    // Only one leading "software" is dropped, in any case of letters; alone it leaves no parts and
    // is refused.
    if (!parts.isEmpty() && parts.front().compare("software", Qt::CaseInsensitive) == 0) parts.pop_front();
    if (parts.isEmpty()) return {};
    for (const QString& part : parts) {
        // Keeps the result below the configuration folder: "A\..\B" is refused, and so is a
        // doubled or trailing backslash, which gives an empty part.
        if (part.isEmpty() || part == "." || part == ".." || part.contains('/')) return {};
    }
    return parts.join('/');
}

} // namespace

std::string RegistryStore::EncodeValue(const RegValue& value) {
    switch (value.type) {
    case RegType::Dword:
        // Eight hex digits, padded with zeros: 255 becomes "dword:000000ff".
        return QString("dword:%1").arg(value.dword, 8, 16, QChar('0')).toStdString();
    case RegType::Binary: {
        QStringList bytes;
        // Two hex digits a byte: 1 and 171 become "hex:01,ab".
        for (std::uint8_t b : value.bytes)
            bytes << QString("%1").arg(b, 2, 16, QChar('0'));
        return ("hex:" + bytes.join(',')).toStdString();
    }
    default: {
        const QString text = QString::fromStdString(value.text);
        // A string that looks like a typed value keeps its text behind "sz:".
        if (text.startsWith("dword:") || text.startsWith("hex:") || text.startsWith("sz:"))
            return "sz:" + value.text;
        return value.text;
    }
    }
}

bool RegistryStore::DecodeValue(const std::string& text, RegValue& out) {
    const QString stored = QString::fromStdString(text);
    // Cleared first, so a failed decode does not leave the caller's old value in out.
    out = RegValue{};
    if (stored.startsWith("dword:")) {
        bool ok = false;
        // Parsed in 64 bits so that a number too large for a Dword is seen and refused:
        // "dword:100000000" is one above the limit.
        const qulonglong v = stored.mid(6).toULongLong(&ok, 16);
        if (!ok || v > 0xFFFFFFFFull) return false;
        out.type = RegType::Dword;
        out.dword = std::uint32_t(v);
        return true;
    }
    if (stored.startsWith("hex:")) {
        out.type = RegType::Binary;
        // Skipping empty parts lets a bare "hex:" decode to a Binary value with no bytes.
        const QStringList bytes = stored.mid(4).split(',', Qt::SkipEmptyParts);
        out.bytes.reserve(bytes.size());
        for (const QString& b : bytes) {
            bool ok = false;
            const uint v = b.trimmed().toUInt(&ok, 16);
            // One bad byte, such as "1ff", refuses the whole value; out then holds the bytes
            // before it.
            if (!ok || v > 0xFF) return false;
            out.bytes.push_back(std::uint8_t(v));
        }
        return true;
    }
    out.type = RegType::String;
    // Only one "sz:" is removed, matching the one EncodeValue adds: the string "sz:a" is stored as
    // "sz:sz:a" and comes back as "sz:a".
    out.text = (stored.startsWith("sz:") ? stored.mid(3) : stored).toStdString();
    return true;
}

// Empty only when the key path is refused; a path returned does not mean that the file exists.
std::string RegistryStore::KeyFile(RegScope scope, const std::string& keyPath) {
    const QString rel = RelativeKeyPath(keyPath);
    if (rel.isEmpty()) return {};
    if (scope == RegScope::CurrentUser) return (UserConfigHome() + '/' + rel + ".ini").toStdString();
    // The machine scope is the first configuration folder that has the key.
    const QStringList dirs = MachineConfigDirs();
    for (const QString& dir : dirs) {
        const QString file = dir + '/' + rel + ".ini";
        if (QFileInfo::exists(file)) return file.toStdString();
    }
    return (dirs.front() + '/' + rel + ".ini").toStdString();
}

bool RegistryStore::KeyExists(RegScope scope, const std::string& keyPath) {
    const std::string file = KeyFile(scope, keyPath);
    // Asks for a regular file, so a folder with the key's name does not count as a key.
    return !file.empty() && QFileInfo(QString::fromStdString(file)).isFile();
}

bool RegistryStore::Read(RegScope scope, const std::string& keyPath, const std::string& name, RegValue& out) {
    RegistryKey key;
    // Going through RegistryKey also finds values that still wait for a save. The key is opened
    // for reading, so its destructor writes nothing.
    return key.Open(scope, keyPath) && key.Read(name, out);
}

bool RegistryStore::ReadString(RegScope scope, const std::string& keyPath, const std::string& name,
                               std::string& out) {
    RegValue value;
    // Read fills a local value, so out stays untouched on failure or on another type.
    if (!Read(scope, keyPath, name, value) || value.type != RegType::String) return false;
    out = value.text;
    return true;
}

bool RegistryStore::ReadDword(RegScope scope, const std::string& keyPath, const std::string& name,
                              std::uint32_t& out) {
    RegValue value;
    if (!Read(scope, keyPath, name, value) || value.type != RegType::Dword) return false;
    out = value.dword;
    return true;
}

bool RegistryStore::ReadBinary(RegScope scope, const std::string& keyPath, const std::string& name,
                               std::vector<std::uint8_t>& out) {
    RegValue value;
    if (!Read(scope, keyPath, name, value) || value.type != RegType::Binary) return false;
    out = std::move(value.bytes);
    return true;
}

bool RegistryStore::Write(const std::string& keyPath, const std::string& name, const RegValue& value) {
    RegistryKey key;
    if (!key.Create(keyPath) || !key.Write(name, value)) return false;
    // Closed here rather than by the destructor, which would drop the result. Kept counts as
    // success, since the value waits for the next save of the file.
    return key.Close() != RegistryKey::Saved::Failed;
}

bool RegistryStore::WriteString(const std::string& keyPath, const std::string& name,
                                const std::string& value) {
    RegValue v;
    v.type = RegType::String;
    // Text such as "dword:5" stays a string, as EncodeValue marks it with "sz:".
    v.text = value;
    return Write(keyPath, name, v);
}

bool RegistryStore::WriteDword(const std::string& keyPath, const std::string& name, std::uint32_t value) {
    RegValue v;
    v.type = RegType::Dword;
    v.dword = value;
    return Write(keyPath, name, v);
}

bool RegistryStore::WriteBinary(const std::string& keyPath, const std::string& name,
                                const std::vector<std::uint8_t>& value) {
    RegValue v;
    v.type = RegType::Binary;
    v.bytes = value;
    return Write(keyPath, name, v);
}
