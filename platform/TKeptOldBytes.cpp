#include "platform/TKeptOldBytes.h"

#include "platform/ShellFolders.h"
#include "platform/TAccessList.h"
#include "platform/TFileBytes.h"
#include "platform/TFileLock.h"
#include "platform/TFileOverlay.h"
#include "platform/TLinkRule.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <climits>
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
// Far more notes than a user ever has kept copies; past it a file is read
// no further (its last line cut there is passed over).
constexpr off_t kLongestNotes = off_t(16) << 20;
// A name's end after its last dot kept whole where a long name is cut.
constexpr std::size_t kLongestExtension = 16;


// The kept old file reaches whom the file reaches: its owner and group
// where this user may give them, then the file's access list; where this
// user cannot give it the file's group, it stays this user's alone.
void ReachOf(const std::string& path, int copy) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return;
    if (::fchown(copy, info.st_uid, info.st_gid) != 0 && ::fchown(copy, uid_t(-1), info.st_gid) != 0) {
        ::fchmod(copy, S_IRUSR | S_IWUSR);
        return;
    }
    ::fchmod(copy, (info.st_mode & 0660) | S_IRUSR | S_IWUSR);
    const std::vector<TAccessList::Entry> list = TAccessList::At(path.c_str());
    if (!list.empty()) TAccessList::Give(copy, list);
}

// The bytes of the UTF-8 sequence lead begins; 0 for a byte that begins
// none (a continuation, an overlong two-byte form, past the last code point).
std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xC2) return 0;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return lead < 0xF5 ? 4 : 0;
}

// The length of the UTF-8 character at at in name (the file system's
// names are decoded so), and the character; 0 where the byte there begins
// none: a stray or cut byte, an overlong form, a surrogate.
std::size_t CharacterAt(const std::string& name, std::size_t at, char32_t& c) {
    const std::size_t length = SequenceLength(static_cast<unsigned char>(name[at]));
    if (length == 0 || at + length > name.size()) return 0;
    const QByteArray bytes(name.data() + at, qsizetype(length));
    const QString decoded = QString::fromUtf8(bytes);
    // A sequence that is no character decodes to a replacement character,
    // which encodes to other bytes.
    const QList<uint> characters = decoded.toUcs4();
    if (decoded.toUtf8() != bytes || characters.size() != 1) return 0;
    c = char32_t(characters.front());
    return length;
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

bool TKeptOldBytes::Keep(const TFileOverlay& old, const std::string& path) {
    const std::string beside = TLinkRule::FolderOf(path).empty() ? "./" : TLinkRule::FolderOf(path);
    for (const std::string& folder : {beside, UserPlace()}) {
        if (folder.empty()) continue;
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        const std::string base = KeptBase(BaseName(path), folder);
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
    if (written) ReachOf(path, to);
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

// The file's name where the folder takes it with the mark and a number
// after it; else its stem cut short (on a character's edge) and marked
// with a sum of the whole name, so two long names cut alike keep apart,
// before its extension.
std::string TKeptOldBytes::KeptBase(const std::string& base, const std::string& folder) {
    const long most = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const long left =
        (most > 0 ? most : NAME_MAX) - long(sizeof(kSuffix) - 1) - long(std::to_string(kMostKept).size() + 1);
    const std::size_t room = left > 0 ? std::size_t(left) : 0;
    if (base.size() <= room) return base;
    const std::size_t dot = base.rfind('.');
    const std::string extension =
        dot != std::string::npos && dot > 0 && base.size() - dot <= kLongestExtension ? base.substr(dot) : "";
    const std::string sum = "~" + QString::number(qHash(QByteArray::fromStdString(base)) & 0xFFFFFFFFu, 16)
                                      .rightJustified(8, QLatin1Char('0'))
                                      .toStdString();
    if (room <= extension.size() + sum.size()) return base;
    std::size_t cut = room - extension.size() - sum.size();
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
        --cut;
    return base.substr(0, cut) + sum + extension;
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
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                   S_IRUSR | S_IWUSR);
        if (fd < 0) return;
        // A pipe or another's file in the notes' place would hold the read
        // that keeps the bytes: only a plain file of this user's is written.
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
            ::close(fd);
            return;
        }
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
    // Only a plain file of this user's holds notes: anything else in its place
    // (a pipe, a link to a device, another user's file) is left as it is,
    // neither read nor removed, and no one else's lock is waited for.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    std::string text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &info) == 0 && TFileLock::NameLeadsTo(path, fd)) {
        text.resize(std::size_t(std::min<off_t>(info.st_size, kLongestNotes)));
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

// Shown in letters every font has, each name as no other: the three
// controls names hold most often as their usual escapes, every other
// character that acts rather than shows (a control, a change of writing
// direction, a line separator) as its code point, a byte that is no
// character as its value ("\xE9"), and the escapes' own signs escaped (a
// backslash doubled, a "<" that "U+" follows as its code point).
QString TKeptOldBytes::ShownName(const std::string& name) {
    QString shown;
    shown.reserve(qsizetype(name.size()));
    for (std::size_t at = 0; at < name.size();) {
        char32_t c = 0;
        const std::size_t length = CharacterAt(name, at, c);
        if (length == 0) {
            shown += QStringLiteral("\\x") + QString::number(static_cast<unsigned char>(name[at]), 16)
                                                 .rightJustified(2, QLatin1Char('0'))
                                                 .toUpper();
            ++at;
            continue;
        }
        at += length;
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
        case U'\\':
            shown += QStringLiteral("\\\\");
            continue;
        default:
            break;
        }
        const bool codePointSign = c == U'<' && name.compare(at, 2, "U+") == 0;
        switch (codePointSign ? QChar::Other_Control : QChar::category(c)) {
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
