#pragma once
// Shortens a long path for a label: the first three characters, "...",
// and the longest end of the text that still fits the pixel width.
#include <QFont>
#include <QString>

QString CompactPathToWidth(const QString& text, int width, const QFont& font);
