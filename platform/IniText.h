#pragma once
// The text of a settings file in the INI form QSettings reads and writes:
// the values of each group under "[group]" (values of no group under
// "[General]"), one "key=value" line each, keys and values escaped the way
// QSettings escapes them, so that a file written here reads back the same. The
// settings writer (RegistryKey) writes the file itself, through the one
// writer that keeps what a user set on a file (TReplacingFile), rather than
// through QSettings' own save, which leaves its temporary and lock files
// behind when it is killed and gives the file a new group.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

class IniText {
  public:
    // entries: key paths as QSettings names them ("Values/OpenDir") with
    // their values; groups in the order they first come, keys in order.
    static QByteArray Build(const QList<QPair<QString, QVariant>>& entries);

  private:
    static void AppendKey(const QString& key, QByteArray& out);
    static void AppendValue(const QVariant& value, QByteArray& out);
    static void AppendString(const QString& text, QByteArray& out);
    static QString ValueText(const QVariant& value);
};
