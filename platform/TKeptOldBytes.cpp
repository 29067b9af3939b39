#include "platform/TKeptOldBytes.h"

#include "platform/ShellFolders.h"
#include "platform/TFileBytes.h"
#include "platform/TFileLock.h"
#include "platform/TFileOverlay.h"
#include "platform/TLinkRule.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// No file should collect this many kept copies; past it the copy stays
// where it is rather than search on.
constexpr int kMostKept = 100;
// Opens of the notes that a start's taking may remove under a note being
// added, at most.
constexpr int kNoteTries = 100;

std::string BaseName(const std::string& path) {
    const std::size_t cut = path.rfind('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

} // namespace

std::string TKeptOldBytes::UserPlace() {
    const std::string data = ShellFolders::AppData();
    return data.empty() ? std::string() : data + "/" + ShellFolders::kProgramFolder + "/";
}

bool TKeptOldBytes::Keep(const TFileOverlay& old, const std::string& path) {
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
            if (!WriteOld(old, path, kept)) {
                if (errno == EEXIST) continue;
                break;
            }
            AddNote({path, kept});
            return true;
        }
    }
    return false;
}

// The old file whole, as readable as the file itself is to its owner and
// no more: its owner's and group's bits, synced before the note names it.
bool TKeptOldBytes::WriteOld(const TFileOverlay& old, const std::string& path, const std::string& kept) {
    struct stat file {};
    const mode_t mode = ::stat(path.c_str(), &file) == 0 ? (file.st_mode & 0660) | S_IRUSR | S_IWUSR : 0600;
    const int to = ::open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (to < 0) return false;
    std::vector<char> piece(TFileBytes::kPiece);
    bool written = true;
    for (std::int64_t at = 0; written && at < old.Length();) {
        const std::size_t count =
            std::size_t(std::min<std::int64_t>(old.Length() - at, std::int64_t(piece.size())));
        written =
            old.ReadAll(at, piece.data(), count) && TFileBytes::WriteAt(to, off_t(at), piece.data(), count);
        at += std::int64_t(count);
    }
    written = written && ::fsync(to) == 0;
    const int error = errno;
    ::close(to);
    if (!written) {
        ::unlink(kept.c_str());
        errno = error == EEXIST ? EIO : error;
        return false;
    }
    TFileBytes::SyncFolder(TLinkRule::FolderOf(kept));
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

// Appended whole, in one write, under the notes' lock, to the file the
// name still leads to once locked: a start that took the notes meanwhile
// removed the one opened, and the note goes into a new one.
void TKeptOldBytes::AddNote(const Note& note) {
    const std::string place = UserPlace();
    if (place.empty()) return;
    std::error_code ignored;
    std::filesystem::create_directories(place, ignored);
    const std::string path = place + kNotesName;
    const std::string line = NoteLine(note);
    for (int tries = 0; tries < kNoteTries; ++tries) {
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0) return;
        const bool here = ::flock(fd, LOCK_EX) == 0 && TFileLock::NameLeadsTo(path, fd);
        if (here) {
            while (::write(fd, line.data(), line.size()) < 0 && errno == EINTR) {
            }
            ::fsync(fd);
        }
        ::close(fd);
        if (here) return;
    }
}

// Read and removed under the notes' lock, so two starts at once do not both
// tell a note, and a note added meanwhile goes into a new file, told by the
// next start.
void TKeptOldBytes::TakeFile(const std::string& path, bool (*read)(const std::string&, Note&),
                             std::vector<Note>& notes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    std::string text;
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        TFileLock::NameLeadsTo(path, fd)) {
        text.resize(std::size_t(info.st_size));
        if (!TFileBytes::ReadAt(fd, 0, text.data(), text.size()) || ::unlink(path.c_str()) != 0) text.clear();
    }
    ::close(fd);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        Note note;
        if (read(text.substr(start, end - start), note)) notes.push_back(note);
        start = end + 1;
    }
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
