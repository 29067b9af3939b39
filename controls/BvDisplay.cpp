/*
 * Paints one text cell in either the colours its caller passes or the delegate's own ink and
 * paper. For list rows, paint turns the item state into style bits and palette colours and hands
 * them to Paint; BvDrop also calls Paint directly for its shown value. Ink and paper go through
 * the same test of the style bits, so the two switch together.
 */
#include "controls/BvDisplay.h"

#include "controls/UiLook.h"

#include <QFontMetrics>
#include <QPainter>

BvDisplay::BvDisplay(QObject* parent) : QStyledItemDelegate(parent), font(UiFont) {}

bool BvDisplay::UsesOwnColors(int style) const {
    if (!ownColors) return false;
    // With keepHighlight set, a cursor, selected or read-only cell falls back to the passed
    // colours, so the highlight stays visible. Style 0 keeps the own colours.
    return !(keepHighlight && (style & (kCursor | kSelect | kReadOnly)) != 0);
}

QColor BvDisplay::InkFor(const QColor& passedInk, int style) const {
    return UsesOwnColors(style) ? ink : passedInk;
}

QColor BvDisplay::PaperFor(const QColor& passedPaper, int style) const {
    return UsesOwnColors(style) ? paper : passedPaper;
}

void BvDisplay::Paint(QPainter& painter, const QRect& rect, const QString& value, const QColor& passedInk,
                      const QColor& passedPaper, int style) const {
    painter.fillRect(rect, PaperFor(passedPaper, style));
    painter.setFont(font);
    painter.setPen(InkFor(passedInk, style));
    const QFontMetrics metrics(font);
    // The height of 10000 only gives the measurement room. A text 14 high in a cell 20 high starts
    // 3 pixels down; one taller than the cell starts at its top edge, because the offset is held
    // at 0.
    const QRect textRect = metrics.boundingRect(QRect(0, 0, rect.width(), 10000), Qt::AlignLeft, value);
    const int top = rect.top() + std::max(0, (rect.height() - textRect.height()) / 2);
    painter.drawText(QRect(rect.left(), top, rect.width(), textRect.height()), Qt::AlignLeft, value);
}

void BvDisplay::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    int style = 0;
    if (option.state & QStyle::State_Selected) style |= kSelect;
    if (option.state & QStyle::State_MouseOver) style |= kCursor;
    const bool highlighted = style != 0;
    const QColor passedInk = option.palette.color(highlighted ? QPalette::HighlightedText : QPalette::Text);
    const QColor passedPaper = option.palette.color(highlighted ? QPalette::Highlight : QPalette::Base);
    Paint(*painter, option.rect, index.data(Qt::DisplayRole).toString(), passedInk, passedPaper, style);
}

QSize BvDisplay::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QFontMetrics metrics(font);
    // The base class measures with the view's font, not this one, so only its width is kept.
    size.setHeight(lineHeight > 0 ? lineHeight : metrics.height() + 2);
    return size;
}
