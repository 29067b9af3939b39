#pragma once
// Shortens a long path to fit a label: the first three characters, "...",
// and the longest end of the text that still fits the width in that font.
#include <QFont>
#include <QString>

class CompactPath {
  public:
    // text unchanged when it fits width pixels in font; otherwise its first
    // three characters (all of a shorter text) followed by "..." and the
    // longest tail from character 3 on that fits what the head leaves, or
    // the last character alone when no tail fits.
    static QString CompactPathToWidth(const QString& text, int width, const QFont& font);
};
