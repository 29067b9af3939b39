#include "platform/IniText.h"

#include <QDataStream>
#include <QIODevice>
#include <QStringList>

#include <algorithm>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsHexDigit(char16_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The reader takes a group named "General" for the values of no group.
bool IsGeneralName(const QString& group) {
    return group.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0;
}

} // namespace

// Letters, digits, '_', '-' and '.' stand as they are; '/' inside a key
// becomes '\'; everything else is written as %XX, or %UXXXX beyond Latin-1.
void IniText::AppendKey(const QString& key, QByteArray& out) {
    for (const QChar qc : key) {
        const char16_t c = qc.unicode();
        if (c == '/') {
            out += '\\';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                   c == '-' || c == '.') {
            out += char(c);
        } else if (c <= 0xFF) {
            out += '%';
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 0xF];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kHexDigits[(c >> shift) & 0xF];
        }
    }
}

// Text is UTF-8 but for the byte forms (@ByteArray, @Variant), whose bytes
// above 0x7E are escaped; control characters, quotes and backslashes are
// escaped; a value holding ';', ',' or '=' or with a space at either end is
// quoted, so the reader neither cuts it nor splits it into a list.
void IniText::AppendString(const QString& text, QByteArray& out) {
    const bool utf8 =
        !(text.startsWith(QLatin1String("@ByteArray(")) || text.startsWith(QLatin1String("@Variant(")));
    const qsizetype start = out.size();
    bool needsQuotes = false;
    // After a numeric escape a hex digit would be read as part of it.
    bool escapeHexDigit = false;
    QString plain;
    const auto flush = [&] {
        out += plain.toUtf8();
        plain.clear();
    };
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c == ';' || c == ',' || c == '=') needsQuotes = true;
        if (escapeHexDigit && IsHexDigit(c)) {
            flush();
            out += "\\x" + QByteArray::number(int(c), 16);
            continue;
        }
        escapeHexDigit = false;
        const char* named = nullptr;
        switch (c) {
        case '\a':
            named = "\\a";
            break;
        case '\b':
            named = "\\b";
            break;
        case '\f':
            named = "\\f";
            break;
        case '\n':
            named = "\\n";
            break;
        case '\r':
            named = "\\r";
            break;
        case '\t':
            named = "\\t";
            break;
        case '\v':
            named = "\\v";
            break;
        case '"':
            named = "\\\"";
            break;
        case '\\':
            named = "\\\\";
            break;
        default:
            break;
        }
        if (named) {
            flush();
            out += named;
        } else if (c == 0 || c <= 0x1F || (c >= 0x7F && !utf8)) {
            flush();
            out += "\\x" + QByteArray::number(int(c), 16);
            escapeHexDigit = true;
        } else if (c >= 0x80) {
            // Gathered so a pair of surrogates becomes one UTF-8 sequence.
            plain += qc;
        } else {
            flush();
            out += char(c);
        }
    }
    flush();
    const bool spaceAtEnd = out.size() > start && (out.at(start) == ' ' || out.back() == ' ');
    if (needsQuotes || spaceAtEnd) {
        out.insert(start, '"');
        out += '"';
    }
}

QString IniText::ValueText(const QVariant& value) {
    if (!value.isValid()) return QStringLiteral("@Invalid()");
    switch (value.typeId()) {
    case QMetaType::QString: {
        // A text starting with '@' would be taken for a typed value.
        const QString text = value.toString();
        return text.startsWith(QChar(u'@')) ? QChar(u'@') + text : text;
    }
    case QMetaType::QByteArray:
        return QStringLiteral("@ByteArray(") + QString::fromLatin1(value.toByteArray()) + QChar(u')');
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toString();
    default: {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_4_0);
        stream << value;
        return QStringLiteral("@Variant(") + QString::fromLatin1(bytes) + QChar(u')');
    }
    }
}

void IniText::AppendValue(const QVariant& value, QByteArray& out) {
    if (value.typeId() != QMetaType::QStringList) {
        AppendString(ValueText(value), out);
        return;
    }
    const QStringList items = value.toStringList();
    // An empty list and a list of one empty text must read back apart.
    if (items.isEmpty()) {
        out += "@Invalid()";
        return;
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        AppendString(ValueText(items.at(i)), out);
    }
}

QByteArray IniText::Build(const QList<QPair<QString, QVariant>>& entries) {
    // Groups in the order they first come, each with its values in order.
    QStringList groups;
    QList<QList<QPair<QString, QVariant>>> members;
    for (const auto& [path, value] : entries) {
        const qsizetype slash = path.indexOf(u'/');
        const QString group = slash < 0 ? QString() : path.left(slash);
        const QString key = slash < 0 ? path : path.mid(slash + 1);
        qsizetype at = groups.indexOf(group);
        if (at < 0) {
            groups.append(group);
            members.append(QList<QPair<QString, QVariant>>());
            at = groups.size() - 1;
        }
        members[at].append({key, value});
    }
    // Within a group the keys go in order, as QSettings writes them.
    for (auto& keys : members)
        std::stable_sort(keys.begin(), keys.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    QByteArray out;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        if (!out.isEmpty()) out += '\n';
        out += '[';
        if (groups[g].isEmpty()) {
            out += "General";
        } else {
            if (IsGeneralName(groups[g])) out += '%';
            AppendKey(groups[g], out);
        }
        out += "]\n";
        for (const auto& [key, value] : members[g]) {
            AppendKey(key, out);
            out += '=';
            AppendValue(value, out);
            out += '\n';
        }
    }
    return out;
}
