/*
 * Free-function form of path shortening, measuring whole strings in the given font.
 */
#include "controls/CompactPathToWidth.h"

#include <QFontMetrics>

QString CompactPathToWidth(const QString& text, int width, const QFont& font) {
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) <= width) return text;
    const QString head = text.left(3) + QStringLiteral("...");
    const int room = width - metrics.horizontalAdvance(head);
    for (qsizetype start = 3; start < text.size(); ++start) {
        const QString tail = text.mid(start);
        if (metrics.horizontalAdvance(tail) <= room) return head + tail;
    }
    // The last character may overrun the width; texts of up to three characters end at the dots.
    return text.size() > 3 ? head + text.right(1) : head;
}
