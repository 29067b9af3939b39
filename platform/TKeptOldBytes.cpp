#include "platform/TKeptOldBytes.h"

#include "platform/ShellFolders.h"
#include "platform/TFileBytes.h"
#include "platform/TLinkRule.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// No file should collect this many kept copies; past it the copy stays
// where it is rather than search on.
constexpr int kMostKept = 100;

bool NameLeadsTo(const std::string& name, int fd) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(name.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

std::string BaseName(const std::string& path) {
    const std::size_t cut = path.rfind('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

} // namespace

std::string TKeptOldBytes::UserPlace() {
    const std::string data = ShellFolders::AppData();
    return data.empty() ? std::string() : data + "/" + ShellFolders::kProgramFolder + "/";
}

bool TKeptOldBytes::Keep(int copy, const std::string& name, const std::string& path) {
    if (!NameLeadsTo(name, copy)) return false;
    const std::string beside = TLinkRule::FolderOf(path).empty() ? "./" : TLinkRule::FolderOf(path);
    const std::string base = BaseName(path);
    for (const std::string& folder : {beside, UserPlace()}) {
        if (folder.empty()) continue;
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        for (int n = 1; n <= kMostKept; ++n) {
            const std::string kept = folder + base + kSuffix + (n > 1 ? "-" + std::to_string(n) : "");
            struct stat info {};
            if (::lstat(kept.c_str(), &info) == 0) continue;
            if (!MoveTo(copy, name, kept)) {
                if (errno == EEXIST) continue;
                break;
            }
            AddNote({path, kept});
            return true;
        }
    }
    return false;
}

// A rename where the copy lies on the file's file system; a copy of its
// bytes, synced before the old name goes, where it does not. The old name
// must go: a copy left in its place would be found, and kept, again.
bool TKeptOldBytes::MoveTo(int copy, const std::string& name, const std::string& kept) {
    if (::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) {
        TFileBytes::SyncFolder(TLinkRule::FolderOf(kept));
        TFileBytes::SyncFolder(TLinkRule::FolderOf(name));
        return true;
    }
    if (errno != EXDEV) return false;
    struct stat info {};
    if (::fstat(copy, &info) != 0) return false;
    const int to =
        ::open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (to < 0) return false;
    const bool copied = TFileBytes::Copy(copy, to, info.st_size, true) && ::fsync(to) == 0;
    const int error = errno;
    ::close(to);
    if (!copied || ::unlink(name.c_str()) != 0) {
        const int failed = copied ? errno : error;
        ::unlink(kept.c_str());
        errno = failed == EEXIST ? EIO : failed;
        return false;
    }
    TFileBytes::SyncFolder(TLinkRule::FolderOf(kept));
    TFileBytes::SyncFolder(TLinkRule::FolderOf(name));
    return true;
}

// A byte a name may hold but a note's line may not (a tab, a line break,
// any control byte) and the escape's own sign are written as "%" and two
// hex digits; every other byte goes as it is.
std::string TKeptOldBytes::Escaped(const std::string& name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string field;
    field.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '%') {
            field += '%';
            field += kHex[byte >> 4];
            field += kHex[byte & 0xF];
        } else {
            field += c;
        }
    }
    return field;
}

bool TKeptOldBytes::Unescaped(const std::string& field, std::string& name) {
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    name.clear();
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto byte = static_cast<unsigned char>(field[i]);
        if (byte < 0x20 || byte == 0x7F) return false;
        if (field[i] != '%') {
            name += field[i];
            continue;
        }
        if (i + 2 >= field.size()) return false;
        const int high = hex(field[i + 1]);
        const int low = hex(field[i + 2]);
        if (high < 0 || low < 0) return false;
        name += char(high * 16 + low);
        i += 2;
    }
    return !name.empty();
}

// The kept copy's name and the file's, each followed by a tab: a line cut
// short by a crash lacks its last tab and is passed over. The line begins
// on a line of its own, so a cut line before it cannot swallow it.
std::string TKeptOldBytes::NoteLine(const Note& note) {
    return "\n" + Escaped(note.kept) + "\t" + Escaped(note.file) + "\t\n";
}

bool TKeptOldBytes::ReadNoteLine(const std::string& line, Note& note) {
    const std::size_t first = line.find('\t');
    if (first == std::string::npos) return false;
    const std::size_t second = line.find('\t', first + 1);
    if (second == std::string::npos || second + 1 != line.size()) return false;
    return Unescaped(line.substr(0, first), note.kept) &&
           Unescaped(line.substr(first + 1, second - first - 1), note.file);
}

bool TKeptOldBytes::ReadOldNoteLine(const std::string& line, Note& note) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) return false;
    note = {line.substr(tab + 1), line.substr(0, tab)};
    return true;
}

void TKeptOldBytes::AddNote(const Note& note) {
    const std::string place = UserPlace();
    if (place.empty()) return;
    std::error_code ignored;
    std::filesystem::create_directories(place, ignored);
    const int fd = ::open((place + kNotesName).c_str(),
                          O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return;
    const std::string line = NoteLine(note);
    TFileBytes::WriteAt(fd, -1, line.data(), line.size());
    ::fsync(fd);
    ::close(fd);
}

void TKeptOldBytes::TakeFile(const std::string& path, bool (*read)(const std::string&, Note&),
                             std::vector<Note>& notes) {
    // Taken by a rename first, so two starts at once do not both tell it.
    const std::string taken = path + "-" + std::to_string(::getpid());
    if (::rename(path.c_str(), taken.c_str()) != 0) return;
    std::ifstream in(taken, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        Note note;
        if (read(line, note)) notes.push_back(note);
    }
    ::unlink(taken.c_str());
}

std::vector<TKeptOldBytes::Note> TKeptOldBytes::Take() {
    std::vector<Note> notes;
    const std::string place = UserPlace();
    if (place.empty()) return notes;
    TakeFile(place + kOldNotesName, ReadOldNoteLine, notes);
    TakeFile(place + kNotesName, ReadNoteLine, notes);
    return notes;
}

// Shown in letters every font has: the three controls names hold most often
// as their usual escapes, every other character that acts rather than
// shows (a control, a change of writing direction, a line separator) as
// its code point.
QString TKeptOldBytes::ShownName(const std::string& name) {
    const QString decoded = QFile::decodeName(QByteArray::fromStdString(name));
    QString shown;
    shown.reserve(decoded.size());
    for (const char32_t c : decoded.toUcs4()) {
        switch (c) {
        case U'\t':
            shown += QStringLiteral("\\t");
            continue;
        case U'\n':
            shown += QStringLiteral("\\n");
            continue;
        case U'\r':
            shown += QStringLiteral("\\r");
            continue;
        default:
            break;
        }
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            shown += QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
            break;
        default:
            shown += QString::fromUcs4(&c, 1);
        }
    }
    return shown;
}

QString TKeptOldBytes::Text(const std::vector<Note>& notes) {
    QStringList lines;
    for (const Note& note : notes)
        lines += QStringLiteral("A save of ") + ShownName(note.file) +
                 QStringLiteral(" was cut short, and the file was changed since: its old bytes could not go "
                                "back and are kept in ") +
                 ShownName(note.kept) + QLatin1Char('.');
    return lines.join(QLatin1Char('\n'));
}
