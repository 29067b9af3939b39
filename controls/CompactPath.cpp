/*
 * Shortens text to a pixel width by trying ever shorter tails behind a fixed head.
 */
#include "controls/CompactPath.h"

#include <QFontMetrics>

QString CompactPath::CompactPathToWidth(const QString& text, int width, const QFont& font) {
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) <= width) return text;
    constexpr int kHeadLength = 3;
    const QString head = text.left(kHeadLength) + QStringLiteral("...");
    // With no characters beyond the head, the last-character fallback would repeat one already
    // shown.
    if (text.size() <= kHeadLength) return head;
    const int room = width - metrics.horizontalAdvance(head);
    // Longest tail first, so the first fit wins.
    for (int start = kHeadLength; start < text.size(); ++start) {
        const QString tail = text.mid(start);
        if (metrics.horizontalAdvance(tail) <= room) return head + tail;
    }
    return head + text.right(1);
}
