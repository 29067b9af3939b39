#pragma once
// Cell painter with its own ink, paper and font: the shown value and the
// rows of a drop list.
#include <QColor>
#include <QFont>
#include <QStyledItemDelegate>

class BvDisplay : public QStyledItemDelegate {
    Q_OBJECT
  public:
    // Style bits the list passes to Paint.
    enum StyleBit : int { kCursor = 1, kSelect = 2, kReadOnly = 4 };

    explicit BvDisplay(QObject* parent = nullptr);

    // Paints value into rect of the painter's device; ink and paper are the
    // colours the list passes, used unless own colours say otherwise.
    void Paint(QPainter& painter, const QRect& rect, const QString& value, const QColor& passedInk,
               const QColor& passedPaper, int style) const;
    // The colours a cell of that style is painted in.
    QColor InkFor(const QColor& passedInk, int style) const;
    QColor PaperFor(const QColor& passedPaper, int style) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    QColor ink{192, 192, 192};
    QColor paper{0, 0, 0};
    QColor normalInk{192, 192, 192};
    QColor normalPaper{0, 0, 0};
    QFont font;
    bool ownColors = false;
    bool keepHighlight = true;
    // Height of a list row; 0 leaves it to the font.
    int lineHeight = 0;

  private:
    bool UsesOwnColors(int style) const;
};
