#pragma once
// Walks the captions of a window as they are drawn: each control's text,
// measured with the font the control draws it in, against the room the
// control draws it into. The first that does not fit is named.
#include "controls/BvArray.h"
#include "controls/BvButton.h"
#include "controls/BvDrop.h"
#include "controls/BvOpt.h"
#include "controls/BvText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

#include <algorithm>
#include <optional>
#include <string>

namespace CaptionFit {

inline std::string Describe(const QWidget* control, const QString& text, const QFont& font,
                            const QSize& needed, const QRect& room) {
    QString where = control->metaObject()->className();
    for (const QWidget* up = control->parentWidget(); up; up = up->parentWidget())
        if (up->isWindow()) where = up->windowTitle() + ": " + where;
    return QString("%1 \"%2\" (%3 %4px%5) needs %6x%7, has %8x%9")
        .arg(where, text, font.family())
        .arg(font.pixelSize())
        .arg(font.bold() ? " bold" : "")
        .arg(needed.width())
        .arg(needed.height())
        .arg(room.width())
        .arg(room.height())
        .toStdString();
}

// The text's room as the lines are laid out: the widest line and the
// height of all of them.
inline QSize Needed(const QFont& font, const QString& text) {
    return QFontMetrics(font).size(0, text);
}

// Whether the text's ink, laid out in room as the control lays it out (its
// block of lines at the top, or centred), stays inside the room from top
// to bottom. The line box itself may be taller than the room: its leading
// and descent hold no ink for most captions.
inline bool InkInsideVertically(const QFont& font, const QString& text, const QRect& room, bool centred) {
    const QFontMetrics metrics(font);
    const QStringList lines = text.split('\n');
    const int block = metrics.size(0, text).height();
    const int top = centred ? room.top() + (room.height() - block) / 2 : room.top();
    int inkTop = room.bottom() + 1, inkBottom = room.top() - 1;
    for (int line = 0; line < lines.size(); ++line) {
        if (lines[line].trimmed().isEmpty()) continue;
        const QRect ink = metrics.tightBoundingRect(lines[line]);
        const int baseline = top + metrics.ascent() + line * metrics.lineSpacing();
        inkTop = std::min(inkTop, baseline + ink.top());
        inkBottom = std::max(inkBottom, baseline + ink.bottom());
    }
    return inkTop >= room.top() && inkBottom <= room.bottom();
}

enum class Vertical { kNone, kTop, kCentred };

inline std::optional<std::string> Check(const QWidget* control, const QString& text, const QFont& font,
                                        const QRect& room, Vertical vertical = Vertical::kNone) {
    if (text.isEmpty()) return std::nullopt;
    const QSize needed = Needed(font, text);
    const bool across = needed.width() <= room.width();
    const bool down =
        vertical == Vertical::kNone || InkInsideVertically(font, text, room, vertical == Vertical::kCentred);
    if (across && down) return std::nullopt;
    return Describe(control, text, font, needed, room);
}

inline Vertical VerticalOf(const QLabel* label) {
    if (label->alignment() & Qt::AlignVCenter) return Vertical::kCentred;
    return Vertical::kTop;
}

// The label of a check box is centred on the control's height, right of
// the box.
inline std::optional<std::string> CheckOpt(BvOpt* opt) {
    const QRect label = opt->LabelRect();
    return Check(opt, opt->text(), opt->font(), QRect(label.left(), 0, label.width(), opt->height()),
                 Vertical::kCentred);
}

// Rows of a list get their place when the list lays them out, and rows
// scrolled out of view are hidden: each is measured at its row's size.
inline std::optional<std::string> CheckListRows(BvArray* list) {
    for (int row = 0; row < list->rowCount(); ++row) {
        for (int column = 0; column < list->columnCount(); ++column) {
            QWidget* cell = list->cellWidget(row, column);
            if (!cell) continue;
            cell->resize(list->columnWidth(column), list->rowHeight(row));
            if (auto* opt = dynamic_cast<BvOpt*>(cell)) {
                if (auto problem = CheckOpt(opt)) return problem;
            } else if (auto* text = dynamic_cast<BvText*>(cell)) {
                if (auto problem =
                        Check(text, text->text(), text->font(), text->contentsRect(), VerticalOf(text)))
                    return problem;
            }
        }
    }
    return std::nullopt;
}

// A framework button's caption, in the part of the button its style draws
// the caption in.
inline std::optional<std::string> CheckButtonCaption(QAbstractButton* button, QStyle::SubElement contents) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    return Check(button, button->text(), button->font(),
                 button->style()->subElementRect(contents, &option, button));
}

inline std::optional<std::string> CheckFrameworkControl(QWidget* control) {
    if (auto* check = qobject_cast<QCheckBox*>(control))
        return CheckButtonCaption(check, QStyle::SE_CheckBoxContents);
    if (auto* radio = qobject_cast<QRadioButton*>(control))
        return CheckButtonCaption(radio, QStyle::SE_RadioButtonContents);
    if (auto* button = qobject_cast<QPushButton*>(control))
        return CheckButtonCaption(button, QStyle::SE_PushButtonContents);
    if (auto* label = qobject_cast<QLabel*>(control)) {
        if (label->wordWrap() || label->textFormat() == Qt::RichText) return std::nullopt;
        return Check(label, label->text(), label->font(), label->contentsRect());
    }
    if (auto* group = qobject_cast<QGroupBox*>(control)) {
        return Check(group, group->title(), group->font(), group->rect());
    }
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // The style draws the shown item one pixel inside its edit field.
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        const QRect room =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        for (int item = 0; item < combo->count(); ++item)
            if (auto problem = Check(combo, combo->itemText(item), combo->font(), room.adjusted(1, 0, -1, 0)))
                return problem;
    }
    return std::nullopt;
}

// The first caption under root (root included, children in order) that does
// not fit; hidden controls are skipped.
inline std::optional<std::string> FirstUnfit(QWidget* root) {
    if (!root->isVisible()) return std::nullopt;
    std::optional<std::string> problem;
    if (auto* text = dynamic_cast<BvText*>(root)) {
        problem = Check(text, text->text(), text->font(), text->contentsRect(), VerticalOf(text));
    } else if (auto* button = dynamic_cast<BvButton*>(root)) {
        problem = Check(button, button->text(), button->font(), button->TextRect(), Vertical::kCentred);
    } else if (auto* opt = dynamic_cast<BvOpt*>(root)) {
        problem = CheckOpt(opt);
    } else if (auto* drop = dynamic_cast<BvDrop*>(root)) {
        for (int item = 0; item < drop->count() && !problem; ++item)
            problem = Check(drop, drop->itemText(item), drop->ValuePainter().font, drop->ValueRect(),
                            Vertical::kCentred);
    } else if (auto* list = dynamic_cast<BvArray*>(root)) {
        return CheckListRows(list);
    } else {
        problem = CheckFrameworkControl(root);
    }
    if (problem) return problem;
    for (QObject* child : root->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget || widget->isWindow()) continue;
        if (auto found = FirstUnfit(widget)) return found;
    }
    return std::nullopt;
}

} // namespace CaptionFit
