#include "controls/BvArray.h"

#include "controls/BvPathItem.h"
#include "controls/CompactPathToWidth.h"
#include "controls/UiLook.h"

#include <QEvent>
#include <QHeaderView>
#include <QResizeEvent>
#include <numeric>

BvArray::BvArray(QWidget* parent) : QTableWidget(parent) {
    setColumnCount(1);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setShowGrid(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameStyle(QFrame::NoFrame);
    // Tab and Shift+Tab go on to the window's next and previous control, as
    // from any other control; the keys that move the row cursor are the
    // arrows, Home, End and the page keys.
    setTabKeyNavigation(false);
    setFont(UiFont);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    SetLineCy(QFontMetrics(UiFont).height() + 2);
    SetRowColors(rowPaper, rowInk);
}

void BvArray::SetDesignRect(int x, int y, int cx, int cy) {
    design = {x, y, cx, cy};
    setGeometry(design.Rect());
}

void BvArray::SetColumnWidths(const std::vector<int>& relativeWidths) {
    columnWeights = relativeWidths.empty() ? std::vector<int>{1} : relativeWidths;
    setColumnCount(static_cast<int>(columnWeights.size()));
    FitColumns();
}

void BvArray::SetLineCy(int height) {
    verticalHeader()->setDefaultSectionSize(height);
    for (int row = 0; row < rowCount(); ++row)
        setRowHeight(row, height);
}

void BvArray::SetRowColors(const QColor& paper, const QColor& ink) {
    QPalette colors = palette();
    colors.setColor(QPalette::Base, paper);
    colors.setColor(QPalette::AlternateBase, paper);
    colors.setColor(QPalette::Window, paper);
    colors.setColor(QPalette::Text, ink);
    colors.setColor(QPalette::WindowText, ink);
    colors.setColor(QPalette::ButtonText, ink);
    setPalette(colors);
}

void BvArray::SetMultiSelect(bool multi) {
    setSelectionMode(multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void BvArray::SetFrameKind(int kind) {
    if (kind == 0) {
        setFrameStyle(QFrame::NoFrame);
    } else {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setLineWidth(1);
    }
}

int BvArray::AddTextRow(const QString& text) {
    const int row = rowCount();
    insertRow(row);
    setItem(row, 0, new QTableWidgetItem(text));
    return row;
}

void BvArray::AddTextRows(const QStringList& texts) {
    int row = rowCount();
    // One insertion of all the rows: a row at a time, the view would lay
    // out its rows again after each.
    setRowCount(row + static_cast<int>(texts.size()));
    for (const QString& text : texts)
        setItem(row++, 0, new QTableWidgetItem(text));
}

int BvArray::AddControlRow(const std::vector<QWidget*>& cells) {
    const int row = rowCount();
    insertRow(row);
    for (int column = 0; column < static_cast<int>(cells.size()) && column < columnCount(); ++column) {
        if (cells[column]) setCellWidget(row, column, cells[column]);
    }
    return row;
}

namespace {

// Shortened paths keep a little air before the row's right edge.
constexpr int kPathAir = 4;

} // namespace

int BvArray::AddPathRow(const QString& path) {
    const int row = rowCount();
    insertRow(row);
    setItem(row, 0, new BvPathItem(path));
    return row;
}

void BvArray::AddPathRows(const std::vector<std::string>& paths) {
    // As AddTextRows, all the rows in one insertion.
    int row = rowCount();
    setRowCount(row + static_cast<int>(paths.size()));
    for (const std::string& path : paths)
        setItem(row++, 0, new BvPathItem(QString::fromStdString(path)));
}

void BvArray::RemoveRows(int row, int count) {
    if (count > 0) model()->removeRows(row, count);
}

QString BvArray::RowPath(int row) const {
    const QTableWidgetItem* cell = item(row, 0);
    if (!cell || cell->type() != BvPathItem::kType) return {};
    return static_cast<const BvPathItem*>(cell)->Path();
}

QString BvArray::ShortenedPath(const QString& path) const {
    return CompactPathToWidth(path, TextWidth() - kPathAir, font());
}

void BvArray::Clear() {
    clearSelection();
    setRowCount(0);
}

int BvArray::TextWidth() const {
    // The style leaves a few pixels on each side of a cell's text.
    constexpr int kCellMargins = 8;
    return viewport()->width() - kCellMargins;
}

std::vector<int> BvArray::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// A table's Home and End keep the row and go to its first or last cell;
// in a list they go to the first or last row.
QModelIndex BvArray::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    if (action == MoveHome || action == MoveEnd) modifiers |= Qt::ControlModifier;
    return QTableWidget::moveCursor(action, modifiers);
}

void BvArray::resizeEvent(QResizeEvent* event) {
    QTableWidget::resizeEvent(event);
    FitColumns();
}

// A vertical scroll bar that comes or goes narrows or widens the viewport
// alone, not the list. Path rows are shortened anew as they are next drawn.
bool BvArray::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Resize) {
        FitColumns();
        const auto* resize = static_cast<const QResizeEvent*>(event);
        if (resize->size().width() != resize->oldSize().width()) ++shortenStamp;
    }
    return QTableWidget::viewportEvent(event);
}

void BvArray::changeEvent(QEvent* event) {
    QTableWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        ++shortenStamp;
        viewport()->update();
    }
}

void BvArray::FitColumns() {
    const int total = std::accumulate(columnWeights.begin(), columnWeights.end(), 0);
    if (total <= 0) return;
    const int width = viewport()->width();
    int used = 0;
    for (int column = 0; column < columnCount(); ++column) {
        const bool last = column + 1 == columnCount();
        const int share = last ? width - used : width * columnWeights[column] / total;
        setColumnWidth(column, std::max(0, share));
        used += share;
    }
}
