/*
 * A container that paints its paper and frame and carries size and colour changes to its direct
 * children. Rescale places the controls from their design rectangles, while the two Apply passes
 * and RestoreColors switch between colour sets and back to the normal one. Each pass picks the
 * child's type through a chain of dynamic_casts, so a new control class needs a branch in all
 * four. A plain panel nested in this one has no branch, and the passes do not go on to its
 * children.
 */
#include "controls/BvPanel.h"

#include "controls/BvArray.h"
#include "controls/BvButton.h"
#include "controls/BvDrop.h"
#include "controls/BvEditNo.h"
#include "controls/BvFrame.h"
#include "controls/BvOpt.h"
#include "controls/BvSlider.h"
#include "controls/BvText.h"
#include "controls/UiLook.h"
#include "platform/UiStyle.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWheelEvent>

namespace {

// The label and button font after a rescale: the interface font, grown by
// the control's own delta when it has one.
QFont FontWithDelta(int delta) {
    QFont font = UiFont;
    // The delta is added before UiFontPixels converts the height, so it goes through the same
    // conversion as the base height. A delta of 0 leaves the interface font as it is.
    if (delta != 0) font.setPixelSize(UiFontPixels(UiFontHeight + delta));
    return font;
}

} // namespace

BvPanel::BvPanel(QWidget* parent) : QWidget(parent) {
    // The arrow shows over panels even inside a window whose own cursor is
    // something else (the saver's blank cursor).
    setCursor(Qt::ArrowCursor);
    // Qt no longer clears the background before paintEvent, so the panel's ground comes from the
    // fill there, which depends on opaque.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

BvPanel::~BvPanel() = default;

void BvPanel::SetDesignRect(int x, int y, int cx, int cy, bool place) {
    design = {x, y, cx, cy};
    // Without place only the design is recorded, and the panel stays where it is until a Rescale
    // with placeSelf set.
    if (place) setGeometry(design.Rect());
}

void BvPanel::SetFrameKind(int kind) {
    frameKind = kind;
    update();
}

void BvPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (opaque) painter.fillRect(rect(), paper);
    // The frame follows the fill, which would otherwise cover it.
    BvDrawFrame(painter, rect(), frameKind);
}

void BvPanel::wheelEvent(QWheelEvent* event) {
    // An accepted wheel event stops here; an ignored one would go on to the parent.
    event->accept();
}

// Works from the design rectangles, never from the current geometry, so rounding does not build up
// over repeated calls. A design x of 10 becomes 13 at scale 1.25 and is exactly 10 again at scale
// 1.
void BvPanel::Rescale(bool placeSelf) {
    if (placeSelf) setGeometry(design.Scaled());
    const QFontMetrics metrics(UiFont);
    // Leading is included, so rows keep the font's gap between lines: 12 + 3 + 1 gives 16. Drop
    // lists and arrays both receive this height.
    const int lineHeight = metrics.ascent() + metrics.descent() + metrics.leading();
    for (QObject* object : children()) {
        auto* child = qobject_cast<QWidget*>(object);
        // children() also returns objects that are not widgets.
        if (!child) continue;
        if (auto* button = dynamic_cast<BvButton*>(child)) {
            button->setGeometry(button->design.Scaled());
            button->setFont(FontWithDelta(button->fontDelta));
        } else if (auto* edit = dynamic_cast<BvEditNo*>(child)) {
            edit->setGeometry(edit->design.Scaled());
            edit->setFont(UiFont);
        } else if (auto* text = dynamic_cast<BvText*>(child)) {
            text->setGeometry(text->design.Scaled());
            text->setFont(FontWithDelta(text->fontDelta));
        } else if (auto* opt = dynamic_cast<BvOpt*>(child)) {
            opt->setGeometry(opt->design.Scaled());
            opt->setFont(UiFont);
        } else if (auto* drop = dynamic_cast<BvDrop*>(child)) {
            drop->setGeometry(drop->design.Scaled());
            // The painters hold fonts of their own, so a plain setFont would leave the drawn text
            // at its old size.
            drop->SetPainterFont(UiFont, lineHeight);
        } else if (auto* slider = dynamic_cast<BvSlider*>(child)) {
            slider->setGeometry(slider->design.Scaled());
        } else if (auto* array = dynamic_cast<BvArray*>(child)) {
            array->setGeometry(array->design.Scaled());
            array->SetLineCy(lineHeight);
            array->setFont(UiFont);
        } else {
            // A child of another type keeps its geometry and font.
            continue;
        }
        child->update();
    }
    update();
}

// Sets paper but not normalPaper, which RestoreColors reads to undo this pass.
void BvPanel::ApplySystemColors(const QColor& newPaper) {
    paper = newPaper;
    for (QObject* object : children()) {
        if (auto* button = dynamic_cast<BvButton*>(object)) {
            button->ApplyLookS();
        } else if (auto* edit = dynamic_cast<BvEditNo*>(object)) {
            edit->UseFrameworkStyle();
        } else if (auto* text = dynamic_cast<BvText*>(object)) {
            text->SetFrameworkColors(QColor(0, 0, 0), UiSystemPaper);
        } else if (auto* opt = dynamic_cast<BvOpt*>(object)) {
            // Only the current ink changes; normalInk stays for the restore. Assigning the field
            // does not repaint, which the update at the end of the loop takes care of.
            opt->ink = QColor(0, 0, 0);
        } else if (auto* drop = dynamic_cast<BvDrop*>(object)) {
            drop->UseFrameworkColors();
        } else if (auto* array = dynamic_cast<BvArray*>(object)) {
            array->SetRowColors(UiSystemPaper, QColor(0, 0, 0));
        }
        if (auto* widget = qobject_cast<QWidget*>(object)) widget->update();
    }
    update();
}

void BvPanel::ApplySchemeCColors(const QColor& newPaper) {
    paper = newPaper;
    for (QObject* object : children()) {
        if (auto* button = dynamic_cast<BvButton*>(object)) {
            button->ApplyLookC();
        } else if (auto* edit = dynamic_cast<BvEditNo*>(object)) {
            // Edit fields look the same as in the system pass: they are painted on UiSystemPaper,
            // not on the scheme's paper.
            edit->UseFrameworkStyle();
        } else if (auto* text = dynamic_cast<BvText*>(object)) {
            text->SetFrameworkColors(UiSchemeCInk, UiSchemeCPaper);
        } else if (auto* opt = dynamic_cast<BvOpt*>(object)) {
            opt->ink = UiSchemeCInk;
        } else if (auto* drop = dynamic_cast<BvDrop*>(object)) {
            // Here the drop list gets fixed colours, whereas the system pass lets it follow the
            // palette.
            drop->SetPainterColors(UiSchemeCInk, UiSchemeCPaper);
        } else if (auto* array = dynamic_cast<BvArray*>(object)) {
            // SetRowColors takes paper first and then ink, the reverse of the calls for texts and
            // drop lists.
            array->SetRowColors(UiSchemeCPaper, UiSchemeCInk);
        }
        if (auto* widget = qobject_cast<QWidget*>(object)) widget->update();
    }
    update();
}

void BvPanel::RestoreColors() {
    paper = normalPaper;
    for (QObject* object : children()) {
        if (auto* button = dynamic_cast<BvButton*>(object)) {
            button->ApplyLookDefault();
            // Colours a single button was given through SetColors do not survive this pass, since
            // the shared faces replace them.
            button->RestoreFaces();
        } else if (auto* edit = dynamic_cast<BvEditNo*>(object)) {
            // The edit still holds its paper and noBackground, which UseFrameworkStyle left
            // untouched, so no colour has to be passed.
            edit->RestoreOwnStyle();
        } else if (auto* text = dynamic_cast<BvText*>(object)) {
            text->RestoreColors();
        } else if (auto* opt = dynamic_cast<BvOpt*>(object)) {
            opt->ink = opt->normalInk;
        } else if (auto* drop = dynamic_cast<BvDrop*>(object)) {
            drop->RestorePainterColors();
        } else if (auto* array = dynamic_cast<BvArray*>(object)) {
            array->SetRowColors(array->rowPaper, array->rowInk);
        }
        if (auto* widget = qobject_cast<QWidget*>(object)) widget->update();
    }
    update();
}
