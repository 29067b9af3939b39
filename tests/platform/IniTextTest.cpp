// The settings file's text as the program writes it reads back through
// QSettings value for value, whatever the values hold: the file stays the
// one QSettings (and every earlier version of the program) reads.
#include "platform/IniText.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Entries = QList<QPair<QString, QVariant>>;

// Writes the entries' text to a file and reads every key back.
QMap<QString, QVariant> ReadBack(const Entries& entries, QByteArray* text = nullptr) {
    // The folder and the file in it are removed when this goes out of scope, so every value is
    // copied into the map before the return.
    QTemporaryDir dir;
    const QString path = dir.filePath("Quorella.ini");
    const QByteArray bytes = IniText::Build(entries);
    // Handed out before the file is opened, so a caller gets the text even when writing it fails.
    if (text) *text = bytes;
    QFile file(path);
    // A failed open or a short write gives an empty map, which the callers see as missing keys.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    // Closing flushes what QFile still buffers; QSettings opens the path on its own and could
    // otherwise find the file short.
    file.close();
    QMap<QString, QVariant> values;
    const QSettings settings(path, QSettings::IniFormat);
    for (const QString& key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

TEST(IniText, EveryTextReadsBackAsItWasWritten) {
    // The "1f" right after the nul and the "2" after \x01 are hex digits: an escape written as \x0
    // or \x1 would swallow them on reading unless the writer ends it. The \x01 literal is split
    // for the same reason in C++.
    const QStringList texts = {
        "",
        "plain",
        "C:\\Users\\Pat\\Pictures",
        "/home/pat/My Pictures",
        " leading and trailing ",
        "a, b, c",
        "semi;colon",
        "key=value",
        "\"quoted\"",
        "@starts with an at",
        "@ByteArray(not really)",
        "hex:01,02,ff",
        "dword:0000002a",
        "sz:dword:tricky",
        QString::fromUtf8("Fotos \xc3\xa4\xc3\xb6\xc3\xbc \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8c\x88"),
        QString("tab\there, line\nbreak, bell\a, nul") + QChar(0) + "1f",
        "\x01"
        "2 after a control character",
        "# not a comment",
        "back\\slash at the end\\",
    };
    Entries entries;
    for (int i = 0; i < texts.size(); ++i)
        entries.append({"Values/Text" + QString::number(i), texts[i]});
    const QMap<QString, QVariant> back = ReadBack(entries);
    for (int i = 0; i < texts.size(); ++i) {
        const QString key = "Values/Text" + QString::number(i);
        // A missing key would give an invalid QVariant, whose toString() is empty and so equals
        // the first text; only this check tells the two apart.
        ASSERT_TRUE(back.contains(key)) << key.toStdString();
        // An unquoted "a, b, c" would come back as a list of three, whose toString() is empty.
        EXPECT_EQ(back[key].toString(), texts[i]) << texts[i].toStdString();
    }
}

TEST(IniText, KeysGroupsListsAndBytesReadBack) {
    // The length is given because the first byte is a nul, which would end the array at once.
    const QByteArray bytes("\x00\x01\xfe\xff raw", 8);
    // QSettings keeps keys without a group under [General], so a group really named General needs
    // a header of its own, [%General].
    const Entries entries = {
        {"TopLevel", "no group"},
        {"Values/With space", "1"},
        {QString::fromUtf8("Values/K\xc3\xa4se"), "2"},
        {"Values/Deeper/Key", "3"},
        {"General/Literal", "a group named General"},
        {"Lists/Two", QStringList{"one", "two, with comma"}},
        {"Lists/Empty", QStringList{}},
        {"Bytes/Raw", bytes},
    };
    const QMap<QString, QVariant> back = ReadBack(entries);
    EXPECT_EQ(back.value("TopLevel").toString(), "no group");
    EXPECT_EQ(back.value("Values/With space").toString(), "1");
    EXPECT_EQ(back.value(QString::fromUtf8("Values/K\xc3\xa4se")).toString(), "2");
    EXPECT_EQ(back.value("Values/Deeper/Key").toString(), "3");
    EXPECT_EQ(back.value("General/Literal").toString(), "a group named General");
    EXPECT_EQ(back.value("Lists/Two").toStringList(), (QStringList{"one", "two, with comma"}));
    // This holds for a missing key too; the size check below is what shows that the key was there.
    EXPECT_TRUE(back.value("Lists/Empty").toStringList().isEmpty());
    EXPECT_EQ(back.value("Bytes/Raw").toByteArray(), bytes);
    EXPECT_EQ(back.size(), entries.size());
}

// What the program itself keeps there looks as QSettings wrote it.
TEST(IniText, TheProgramsOwnValuesLookAsBefore) {
    QByteArray text;
    ReadBack({{"Values/QuoOpts", "hex:01,02"}, {"Values/Count", "dword:0000002a"}, {"Values/OpenDir", "/p"}},
             &text);
    // The keys come out sorted, not in the order given, and only the value with a comma is quoted.
    EXPECT_EQ(text, QByteArray("[Values]\nCount=dword:0000002a\nOpenDir=/p\nQuoOpts=\"hex:01,02\"\n"));
}

} // namespace
