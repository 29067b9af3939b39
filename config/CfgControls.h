#pragma once
// What every part of the configuration window shares: the builders that
// place one control of each kind at its design rectangle with the window's
// look, and the small steps that move a value between a control and a
// record byte.
#include "controls/UiLook.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class QCheckBox;
class QWidget;
class BvArray;
class BvButton;
class BvDrop;
class BvEditNo;
class BvOpt;
class BvPanel;
class BvSlider;
class BvText;
class BvTitleBox;

namespace CfgControls {

inline const QColor kBlack{0, 0, 0};
inline const QColor kGrey = UiGrey;
inline const QColor kWindowPaper{36, 36, 36};
inline const QColor kSelectAllInk{51, 136, 170};
inline const QColor kSelectNoneInk{204, 102, 102};
inline const QColor kOptionsInk{187, 187, 102};

// --- builders ---------------------------------------------------------------
BvText* Label(QWidget* parent, const QString& text, int x, int y, int cx, int cy);
// A slider's value label, in the bold interface font.
BvText* ValueLabel(QWidget* parent, int x, int y, int cx, int cy);
BvOpt* Check(QWidget* parent, const QString& text, int x, int y, int cx, int cy);
// A check box on one of the light grey panels reads in black.
BvOpt* DarkCheck(QWidget* parent, const QString& text, int x, int y, int cx, int cy);
// A slider of range 1-8 starts at 1, the lowest weight it can show.
BvSlider* Slider(QWidget* parent, int low, int high, int x, int y, int cx, int cy);
BvEditNo* NumberEdit(QWidget* parent, int x, int y, int cx, int cy);
BvDrop* Drop(QWidget* parent, const QStringList& items, int x, int y, int cx, int cy);
BvButton* Button(QWidget* parent, const QString& text, const QColor& ink, int x, int y, int cx, int cy);
BvArray* List(QWidget* parent, int x, int y, int cx, int cy);
BvPanel* Panel(QWidget* parent, int x, int y, int cx, int cy, const QColor& paper, int frame);
// The look of the five boxes on the window: raised frame, black paper and
// a bold caption in the box's own ink centred in the top edge.
void GroupBoxLook(BvTitleBox* box, const QString& caption, const QColor& ink, int x, int y, int cx, int cy);
// A box inside a page: grey paper and a plain black caption.
BvTitleBox* InnerBox(QWidget* parent, const QString& caption, int x, int y, int cx, int cy);
// The labels over the gallery and the folders.
void HeadingLook(BvText* label);
// The labels that show a path.
void PathLook(BvText* label);
// The bold interface font of the value labels; a rescale sets every
// label's font back to the plain one, so the parts give it again after.
void Bold(BvText* label);

// --- values -------------------------------------------------------------------
std::uint8_t Flag(const QCheckBox* box);
void SetCheck(QCheckBox* box, int value);
// Sets the label to the slider's value in decimal.
void ShowSliderValue(BvSlider* slider, BvText* label);
// Sets the slider and shows its value at once.
void SetSlider(BvSlider* slider, BvText* label, int value);
// Keeps the label showing the slider's value as the user moves it.
void BindSlider(BvSlider* slider, BvText* label);
// Sets every check box of the list to value (Select All, Select None).
void SetAllOptions(const std::vector<QCheckBox*>& list, bool value);
bool AnyChecked(const std::vector<QCheckBox*>& list);
// An edit's value clamped into [low, high]; `empty` when it holds no number.
int EditValue(const BvEditNo* edit, int low, int high, int empty);
// A catalogue row: a check box looking as the window's others do, in the
// list's row ink.
QCheckBox* NewRow(BvArray* list, const std::string& caption);
// A path shortened to the width a label has for it.
QString Shortened(const std::string& path, const QWidget* control);
// Shows paths, one shortened row each, in the list; the rows follow the
// list's width.
void ShowPaths(BvArray* list, const std::vector<std::string>& paths);
// The folder part of a path, up to and including its last separator.
std::string GetFileDirectory(const std::string& path);
// Removes the selected rows, from the last to the first, with their paths;
// false when no row was selected.
bool RemoveSelectedRows(BvArray& list, std::vector<std::string>& paths);
// Appends each path of added that neither the list nor an earlier one of
// added holds, in their order; the number appended.
std::size_t AppendMissing(std::vector<std::string>& list, const std::vector<std::string>& added);

} // namespace CfgControls
