#pragma once
// List with fixed row colours: rows of text, or rows whose cells hold
// controls (check boxes, sliders, labels).
#include "controls/BvDesignRect.h"
#include "controls/UiLook.h"

#include <QColor>
#include <QStringList>
#include <QTableWidget>
#include <string>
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
    // Appends a row for each text, in their order.
    void AddTextRows(const QStringList& texts);
    // Appends a row that shows a path shortened to the row's width, so the
    // file name at its end stays whole whatever that width (a scroll bar
    // coming or going, a new size or font). A row is shortened when its text
    // is asked for (to draw it, mostly), never ahead: a list of many paths
    // costs only the rows on screen.
    int AddPathRow(const QString& path);
    // Appends a path row for each path, in their order.
    void AddPathRows(const std::vector<std::string>& paths);
    // Removes count rows from row on.
    void RemoveRows(int row, int count);
    int AddControlRow(const std::vector<QWidget*>& cells);
    void Clear();
    // Width a row's text has inside the frame, the scroll bar and the cell's
    // margins.
    int TextWidth() const;
    // The full path of a row added by AddPathRow; empty for other rows.
    QString RowPath(int row) const;
    // What a path row shows: the path shortened to the text width less a
    // little air, in the list's font.
    QString ShortenedPath(const QString& path) const;
    // Changes whenever the width or font that path rows are shortened to
    // changes, so a row knows its shortened text is out of date.
    unsigned ShortenStamp() const { return shortenStamp; }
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

    std::vector<int> columnWeights{1};
    unsigned shortenStamp = 0;
};
