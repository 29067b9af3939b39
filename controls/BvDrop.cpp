/*
 * A combo box that draws its closed face itself and leaves the rows of the opened list to a
 * delegate, with one BvDisplay member for each. SetColors records a normal colour pair in both
 * painters; the later colour passes change only the current pair or the ownColors flag, so
 * RestorePainterColors can return to the recorded one. ValueRect and paintEvent work from the same
 * two helpers, which keeps the value and the arrow side by side.
 */
#include "controls/BvDrop.h"

#include "controls/BvFrame.h"
#include "controls/UiLook.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPolygon>

namespace {

const QColor kArrowInk(0, 0, 0);

} // namespace

BvDrop::BvDrop(QWidget* parent) : QComboBox(parent) {
    setFocusPolicy(Qt::NoFocus);
    setFont(UiFont);
    valueDisplay.keepHighlight = true;
    listDisplay.keepHighlight = true;
    view()->setItemDelegate(&listDisplay);
}

BvDrop::~BvDrop() {
    // The list view outlives the painters otherwise (they are members).
    view()->setItemDelegate(nullptr);
    // AddItem registers the painter for single rows too, and clearing the view's general delegate
    // does not remove those entries.
    for (int row = 0; row < count(); ++row)
        view()->setItemDelegateForRow(row, nullptr);
}

void BvDrop::SetDesignRect(int x, int y, int cx, int cy) {
    design = {x, y, cx, cy};
    setGeometry(design.Rect());
}

void BvDrop::AddItem(int key, const QString& text) {
    addItem(text, key);
    // The key serves as a row number here, so the item has to be added first: key 2 added as the
    // third row finds count() at 3 and passes. A key outside the rows is still stored, but gets no
    // row entry.
    if (key >= 0 && key < count()) view()->setItemDelegateForRow(key, &listDisplay);
}

void BvDrop::SetColors(const QColor& ink, const QColor& paper, const QFont& font) {
    for (BvDisplay* display : {&valueDisplay, &listDisplay}) {
        display->ink = display->normalInk = ink;
        display->paper = display->normalPaper = paper;
        display->font = font;
        display->ownColors = true;
    }
    // The shown value keeps its own colours whatever the style bits, while rows of the opened list
    // give way to the highlight.
    valueDisplay.keepHighlight = false;
    listDisplay.keepHighlight = true;
    update();
}

int BvDrop::GetKey() const {
    const int row = currentIndex();
    return row < 0 ? -1 : itemData(row).toInt();
}

void BvDrop::SetKey(int key) {
    // findData gives -1 for an unknown key, which clears the current row, so GetKey then returns
    // -1 as well.
    setCurrentIndex(findData(key));
}

void BvDrop::SetPainterFont(const QFont& font, int lineHeight) {
    valueDisplay.font = font;
    listDisplay.font = font;
    listDisplay.lineHeight = lineHeight;
    setFont(font);
}

// Leaves normalInk and normalPaper alone; writing them here would lose the colours
// RestorePainterColors needs.
void BvDrop::SetPainterColors(const QColor& ink, const QColor& paper) {
    for (BvDisplay* display : {&valueDisplay, &listDisplay}) {
        display->ink = ink;
        display->paper = paper;
        display->ownColors = true;
    }
    update();
}

void BvDrop::UseFrameworkColors() {
    valueDisplay.ownColors = false;
    listDisplay.ownColors = false;
    update();
}

// Turns own colours on even if SetColors was never called; the painters then use their built-in
// normal pair.
void BvDrop::RestorePainterColors() {
    for (BvDisplay* display : {&valueDisplay, &listDisplay}) {
        display->ink = display->normalInk;
        display->paper = display->normalPaper;
        display->ownColors = true;
    }
    update();
}

namespace {

QRect InsideFrame(const QRect& rect) {
    const int frame = BvFrameWidth(kBvSunken);
    return rect.adjusted(frame, frame, -frame, -frame);
}

int ArrowWidth(const QRect& inner) {
    // The arrow field is square unless the control is narrower than it is high.
    return std::min(inner.height(), inner.width());
}

} // namespace

QRect BvDrop::ValueRect() const {
    const QRect inner = InsideFrame(rect());
    return QRect(inner.left(), inner.top(), inner.width() - ArrowWidth(inner), inner.height());
}

void BvDrop::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect inner = InsideFrame(rect());
    const int arrowWidth = ArrowWidth(inner);
    // right() is the last pixel inside, hence the + 1. A control of 100 by 24 leaves 96 by 20
    // inside the frame: the value covers columns 2 to 77 and the arrow 78 to 97.
    const QRect arrow(inner.right() - arrowWidth + 1, inner.top(), arrowWidth, inner.height());
    const QRect value = ValueRect();

    const QColor passedInk =
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text);
    // Style 0 means the value is never treated as highlighted; the palette colours passed here
    // count only while ownColors is off.
    valueDisplay.Paint(painter, value, currentText(), passedInk, palette().color(QPalette::Base), 0);
    // The text starts a little right of the frame, as an edit field's does.
    painter.fillRect(arrow, UiGrey);
    BvDrawFrame(painter, arrow, kBvThinRaised);
    // An arrow field 20 wide gives size 5: the triangle reaches 5 pixels to each side, 2 above the
    // centre and 3 below. The minimum of 2 keeps it visible in tiny controls.
    const int size = std::max(2, arrowWidth / 4);
    const QPoint centre = arrow.center();
    QPolygon triangle;
    triangle << QPoint(centre.x() - size, centre.y() - size / 2)
             << QPoint(centre.x() + size, centre.y() - size / 2)
             << QPoint(centre.x(), centre.y() + size / 2 + 1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kArrowInk);
    painter.drawPolygon(triangle);
    BvDrawFrame(painter, rect(), kBvSunken);
}
