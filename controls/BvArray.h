#pragma once
// List with fixed row colours: rows of text, or rows whose cells hold
// controls (check boxes, sliders, labels).
#include "controls/BvDesignRect.h"
#include "controls/UiLook.h"

#include <QColor>
#include <QTableWidget>
#include <vector>

class BvArray : public QTableWidget {
    Q_OBJECT
  public:
    explicit BvArray(QWidget* parent = nullptr);

    void SetDesignRect(int x, int y, int cx, int cy);
    // Columns share the width in proportion to these numbers.
    void SetColumnWidths(const std::vector<int>& relativeWidths);
    void SetLineCy(int height);
    void SetRowColors(const QColor& paper, const QColor& ink);
    void SetMultiSelect(bool multi);
    void SetFrameKind(int kind);

    // Appends a row; returns its index.
    int AddTextRow(const QString& text);
    // Appends a row that shows a path shortened to the row's width; the row
    // is shortened again whenever that width changes (a scroll bar coming or
    // going, a new size or font), so the file name at its end stays whole.
    int AddPathRow(const QString& path);
    int AddControlRow(const std::vector<QWidget*>& cells);
    void Clear();
    // Width a row's text has inside the frame, the scroll bar and the cell's
    // margins.
    int TextWidth() const;
    // The full path of a row added by AddPathRow; empty for other rows.
    QString RowPath(int row) const;
    // Selected rows, ascending.
    std::vector<int> SelectedRows() const;

    BvDesignRect design;
    QColor rowPaper = UiGrey;
    QColor rowInk{0, 0, 0};

  protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void FitColumns();
    void ShortenPathRows();

    std::vector<int> columnWeights{1};
};
