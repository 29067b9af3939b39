/*
 * Builds the configuration window's controls and carries values between them and plain data. The
 * builders that make a control create it under the given parent, which deletes it, and then set
 * its design rectangle and look. The value helpers work on controls that already exist. Where a
 * list shows paths, row i stands for path i of the caller's vector, and removal keeps the two in
 * step.
 */
#include "config/CfgControls.h"

#include "controls/BvArray.h"
#include "controls/BvButton.h"
#include "controls/BvDrop.h"
#include "controls/BvEditNo.h"
#include "controls/BvFrame.h"
#include "controls/BvOpt.h"
#include "controls/BvPanel.h"
#include "controls/BvSlider.h"
#include "controls/BvText.h"
#include "controls/BvTitleBox.h"
#include "controls/CompactPathToWidth.h"
#include "controls/UiLook.h"
#include "platform/UiStyle.h"

#include <QCheckBox>
#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace CfgControls {

namespace {
const QColor kButtonSelected = UiSelectedFace;
const QColor kButtonHot = UiHotFace;
const QColor kHeadingPaper(0, 0, 28);
const QColor kHeadingInk(187, 170, 136);
} // namespace

// --- builders ---------------------------------------------------------------

BvText* Label(QWidget* parent, const QString& text, int x, int y, int cx, int cy) {
    auto* label = new BvText(parent);
    label->SetDesignRect(x, y, cx, cy);
    label->setText(text);
    return label;
}

BvText* ValueLabel(QWidget* parent, int x, int y, int cx, int cy) {
    BvText* label = Label(parent, QString(), x, y, cx, cy);
    Bold(label);
    return label;
}

BvOpt* Check(QWidget* parent, const QString& text, int x, int y, int cx, int cy) {
    auto* opt = new BvOpt(text, parent);
    opt->SetDesignRect(x, y, cx, cy);
    return opt;
}

BvOpt* DarkCheck(QWidget* parent, const QString& text, int x, int y, int cx, int cy) {
    BvOpt* opt = Check(parent, text, x, y, cx, cy);
    opt->ink = opt->normalInk = kBlack;
    return opt;
}

BvSlider* Slider(QWidget* parent, int low, int high, int x, int y, int cx, int cy) {
    auto* slider = new BvSlider(parent);
    slider->SetDesignRect(x, y, cx, cy);
    slider->setRange(low, high);
    if (low == 1) slider->setValue(1);
    return slider;
}

BvEditNo* NumberEdit(QWidget* parent, int x, int y, int cx, int cy) {
    auto* edit = new BvEditNo(parent);
    edit->SetDesignRect(x, y, cx, cy);
    edit->SetPaper(kBlack, false);
    return edit;
}

BvDrop* Drop(QWidget* parent, const QStringList& items, int x, int y, int cx, int cy) {
    auto* drop = new BvDrop(parent);
    drop->SetDesignRect(x, y, cx, cy);
    // An item's key is its position, so the key doubles as the index into items: the third item
    // gets key 2.
    for (int key = 0; key < items.size(); ++key)
        drop->AddItem(key, items[key]);
    drop->SetColors(kBlack, kGrey, UiFont);
    return drop;
}

BvButton* Button(QWidget* parent, const QString& text, const QColor& ink, int x, int y, int cx, int cy) {
    auto* button = new BvButton(text, parent);
    button->SetDesignRect(x, y, cx, cy);
    button->SetColors(ink, kBlack, kButtonSelected, kButtonHot);
    return button;
}

BvArray* List(QWidget* parent, int x, int y, int cx, int cy) {
    auto* list = new BvArray(parent);
    list->SetDesignRect(x, y, cx, cy);
    return list;
}

BvPanel* Panel(QWidget* parent, int x, int y, int cx, int cy, const QColor& paper, int frame) {
    auto* panel = new BvPanel(parent);
    panel->SetDesignRect(x, y, cx, cy);
    panel->paper = panel->normalPaper = paper;
    panel->SetFrameKind(frame);
    return panel;
}

void GroupBoxLook(BvTitleBox* box, const QString& caption, const QColor& ink, int x, int y, int cx, int cy) {
    box->SetDesignRect(x, y, cx, cy);
    box->SetFrameKind(kBvThinRaised);
    box->SetTitle(caption, kBlack, ink, 1, 1);
}

BvTitleBox* InnerBox(QWidget* parent, const QString& caption, int x, int y, int cx, int cy) {
    auto* box = new BvTitleBox(parent);
    box->SetDesignRect(x, y, cx, cy);
    box->paper = box->normalPaper = kGrey;
    box->SetFrameKind(kBvThinRaised);
    box->SetTitle(caption, kGrey, kBlack, 1, 0);
    return box;
}

void HeadingLook(BvText* label) {
    label->SetPaper(kHeadingPaper, true);
    label->ink = kHeadingInk;
    label->SetInk(kHeadingInk);
    label->SetFrameKind(kBvThinSunken);
}

void PathLook(BvText* label) {
    label->SetPaper(kGrey, true);
    label->ink = kBlack;
    label->SetInk(kBlack);
    label->SetFrameKind(kBvThinSunken);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// Changes a copy of the interface font, so the shared one stays plain for the other controls.
void Bold(BvText* label) {
    QFont bold = UiFont;
    bold.setBold(true);
    label->setFont(bold);
}

// --- values -------------------------------------------------------------------

std::uint8_t Flag(const QCheckBox* box) {
    return box->isChecked() ? 1 : 0;
}

// Any value but 0 ticks the box, so a record byte of 2 comes back from Flag as 1.
void SetCheck(QCheckBox* box, int value) {
    box->setChecked(value != 0);
}

void ShowSliderValue(BvSlider* slider, BvText* label) {
    label->setText(QString::number(slider->value()));
}

// The label reads the slider back after the set, and Qt bounds the value to the range: 12 on a 1-8
// slider shows 8. The direct call is needed because valueChanged is not sent when the value stays
// the same.
void SetSlider(BvSlider* slider, BvText* label, int value) {
    slider->setValue(value);
    ShowSliderValue(slider, label);
}

// The slider is also the connection's context, so the connection ends with it; the label must live
// as long as the slider does. Call it once per slider, since each call adds another connection.
void BindSlider(BvSlider* slider, BvText* label) {
    QObject::connect(slider, &QSlider::valueChanged, slider,
                     [slider, label] { ShowSliderValue(slider, label); });
}

void SetAllOptions(const std::vector<QCheckBox*>& list, bool value) {
    for (QCheckBox* opt : list)
        opt->setChecked(value);
}

// An empty list gives false. The pointers are used untested, so the list must hold no null.
bool AnyChecked(const std::vector<QCheckBox*>& list) {
    return std::any_of(list.begin(), list.end(), [](const QCheckBox* box) { return box->isChecked(); });
}

// low must not be above high, as std::clamp requires. With a range of 1 to 60, 75 gives 60; an
// edit without a number gives `empty` unclamped, so the caller may pass a value outside the range
// to tell the two apart.
int EditValue(const BvEditNo* edit, int low, int high, int empty) {
    const std::optional<int> value = edit->GetValue();
    if (!value) return empty;
    return std::clamp(*value, low, high);
}

// The box starts without a parent and goes to the list as a row of one control; the pointer
// returned is that same box, for the caller to read and set.
QCheckBox* NewRow(BvArray* list, const std::string& caption) {
    auto* box = new BvOpt(QString::fromStdString(caption));
    box->ink = box->normalInk = list->rowInk;
    // Rows lie edge to edge: the box keeps a pixel from the rows above and
    // below and two from the list's frame, so each row shows a box of its
    // own rather than one long column.
    box->setContentsMargins(2, 1, 0, 1);
    list->AddControlRow({box});
    return box;
}

// Four pixels of the control's width stay free. The width is read at the call, so the control must
// have its final size first, and the text has to be made again after a resize.
QString Shortened(const std::string& path, const QWidget* control) {
    return CompactPathToWidth(QString::fromStdString(path), control->width() - 4, UiFont);
}

void ShowPaths(BvArray* list, const std::vector<std::string>& paths) {
    list->Clear();
    list->AddPathRows(paths);
}

std::string GetFileDirectory(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// Needs the selected rows ascending and without duplicates: the cut at the end of the paths, the
// search for runs and the pass over the paths all rely on it. True tells that something was
// selected, even if those rows held no paths.
bool RemoveSelectedRows(BvArray& list, std::vector<std::string>& paths) {
    std::vector<int> rows = list.SelectedRows();
    if (rows.empty()) return false;
    // Rows past the paths hold none and stay.
    rows.erase(std::lower_bound(rows.begin(), rows.end(), static_cast<int>(paths.size())), rows.end());
    // Each run of adjacent rows goes at once, from the last run to the
    // first, so the rows before a run keep their numbers.
    for (std::size_t end = rows.size(); end > 0;) {
        // With rows 2, 3, 4 and 7 the first pass removes row 7 alone; the second walks back from 4
        // to 2 and removes three rows from row 2.
        std::size_t begin = end - 1;
        while (begin > 0 && rows[begin - 1] + 1 == rows[begin])
            --begin;
        list.RemoveRows(rows[begin], static_cast<int>(end - begin));
        end = begin;
    }
    // The paths in one pass, whatever the number of rows removed.
    std::size_t kept = 0;
    // kept is where the next surviving path goes, next the selected row still to be met. Of five
    // paths with rows 1 and 3 selected, paths 2 and 4 move to places 1 and 2, and the size becomes
    // 3.
    std::size_t next = 0;
    for (std::size_t index = 0; index < paths.size(); ++index) {
        if (next < rows.size() && rows[next] == static_cast<int>(index)) {
            ++next;
            continue;
        }
        // Moving a string onto itself could lose its text, so paths already in place are left
        // alone.
        if (kept != index) paths[kept] = std::move(paths[index]);
        ++kept;
    }
    paths.resize(kept);
    return true;
}

std::size_t AppendMissing(std::vector<std::string>& list, const std::vector<std::string>& added) {
    // No appending moves a string while the set looks at it.
    list.reserve(list.size() + added.size());
    // The set holds views, not copies, so the strings of both vectors must stay where they are
    // until the loop ends.
    std::unordered_set<std::string_view> held(list.begin(), list.end());
    const std::size_t before = list.size();
    for (const std::string& path : added) {
        // Paths are compared byte for byte, so a difference in case makes another path. Adding a,
        // b, b to a list holding a appends one b and returns 1.
        if (held.insert(path).second) list.push_back(path);
    }
    return list.size() - before;
}

} // namespace CfgControls
