/*
 * Edits the colour animation settings of the current scene on a private copy, working, so nothing
 * outside the dialog changes before Save. The constructor fills that copy and the cycle position
 * from the engine's current view, and LoadControls shows the settings. Edits go through
 * OnFieldChange, which checks the fields, writes them into working and lets ClampSteps bring the
 * position back into the cycle. Save checks the numbers once more and ApplyToEngine writes the
 * copy out. Two flags, fieldsReady and validating, keep signals raised by the dialog's own work
 * from being taken for edits.
 */
#include "config/TAniColOpts.h"

#include "config/DialogCancel.h"
#include "config/DialogPlacing.h"
#include "controls/BvFrame.h"
#include "controls/PromptOK.h"
#include "controls/UiLook.h"
#include "engine/AnClOptsLayout.h"
#include "engine/TEffStr.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TScene.h"
#include "platform/UiStyle.h"

#include <QPainter>

using DialogPlacing::PlaceButton;
using DialogPlacing::PlaceText;
using DialogPlacing::Scaled;

namespace {

constexpr int kWidth = 212;
constexpr int kHeight = 347;
// This limit and the next are also spelled out in the messages of TakeShifts and TakeSteps, so a
// change here needs one there.
constexpr int kMaxShift = 32;
constexpr int kMaxSteps = 256;
// The row of "Forward/Reverse" in cycleDrop, since the cycle type is stored as its row number.
constexpr int kForwardReverse = 1;

const QColor kBoxPaper(11, 18, 26);

void PlaceDrop(BvDrop& drop, QWidget* parent, int x, int y, int cx, int cy, const QStringList& items) {
    DialogPlacing::PlaceDrop(drop, parent, x, y, cx, cy, items, UiGrey, UiFont);
}

} // namespace

TAniColOpts::TAniColOpts(TEngine* owner, QWidget* parent) : QDialog(parent), engine(owner) {
    TEffView* view = engine ? engine->currentView : nullptr;
    TScene* scene = view ? view->scene.get() : nullptr;
    if (scene) {
        // The position belongs to the current effect if there is one, else to the scene.
        // positionFromEffect remembers which, so that ApplyToEngine can return it to the same
        // place.
        if (scene->currentIndex >= 0 && view->currentRecord) {
            cyclePosition = view->currentRecord->colorPhase;
            positionFromEffect = true;
        } else {
            cyclePosition = scene->colorPhase;
        }
        working = scene->colorAnim;
    }
    BuildLayout();
    if (UiSizeLetter != 'n') {
        setFixedSize(Scaled(kWidth, UiScaleX), Scaled(kHeight, UiScaleY));
        optionsPanel.Rescale(true);
        shiftsBox.Rescale(true);
        buttonPanel.Rescale(true);
    }
    if (UiColorScheme == 'S') {
        background = UiSystemPaper;
        optionsPanel.ApplySystemColors(UiSystemFace);
        shiftsBox.ApplySystemColors(UiSystemFace);
        buttonPanel.ApplySystemColors(UiSystemFace);
        shiftsBox.Caption()->SetPaper(UiSystemPaper, false);
    }
    // The signals that LoadControls sets off find fieldsReady false and are ignored. ClampSteps
    // has to come first, because LoadControls shows the steps as they stand in working.
    BindHandlers();
    ClampSteps();
    LoadControls();
}

TAniColOpts::~TAniColOpts() = default;

void TAniColOpts::BuildLayout() {
    setWindowTitle("Animate Colors Options");
    setFixedSize(kWidth, kHeight);

    optionsPanel.setParent(this);
    optionsPanel.SetDesignRect(8, 8, 196, 274);
    optionsPanel.SetFrameKind(kBvThinRaised);
    shiftsBox.setParent(&optionsPanel);
    shiftsBox.SetDesignRect(24, 11, 146, 121);
    shiftsBox.SetTitle(" Color Shifts ", UiGrey, kBoxPaper, 100, 0);
    shiftsBox.paper = shiftsBox.normalPaper = kBoxPaper;
    shiftsBox.SetFrameKind(kBvThinSunken);
    PlaceText(redLabel, &shiftsBox, 20, 36, 48, 14, "Red Shift", QColor(212, 101, 101));
    PlaceText(greenLabel, &shiftsBox, 20, 64, 57, 14, "Green Shift", QColor(88, 181, 141));
    PlaceText(blueLabel, &shiftsBox, 20, 92, 50, 14, "Blue Shift", QColor(55, 141, 181));
    PlaceText(initialLabel, &shiftsBox, 96, 16, 32, 14, "Initial");
    for (int i = 0; i < 3; ++i) {
        shiftEdits[std::size_t(i)].setParent(&shiftsBox);
        shiftEdits[std::size_t(i)].SetDesignRect(98, 32 + 28 * i, 28, 21);
        // Painted on the drop lists' grey: on the box's dark paper an edit
        // without a background of its own would hide its number.
        shiftEdits[std::size_t(i)].SetPaper(UiGrey, false);
    }

    PlaceText(stepsLabel, &optionsPanel, 30, 148, 80, 14, "Steps Per Cycle");
    PlaceDrop(stepsDrop, &optionsPanel, 112, 145, 50, 21, {"64", "128", "256"});
    // Row i of stepsDrop stands for stepValues[i], so the two lists must grow together, as they do
    // in LoadControls.
    stepValues = {64, 128, 256};
    PlaceText(methodLabel, &optionsPanel, 13, 182, 80, 14, "Colorize Method");
    // The row number itself is the stored method, so reordering these names would give saved
    // settings another meaning. The same holds for the cycle types below.
    PlaceDrop(methodDrop, &optionsPanel, 96, 179, 86, 21,
              {"Garish", "Iridescent", "Neonic", "Opalescent", "Contusive"});
    PlaceText(cycleLabel, &optionsPanel, 13, 216, 56, 14, "Cycle Type");
    PlaceDrop(cycleDrop, &optionsPanel, 73, 213, 109, 21, {"Switch Colors", "Forward/Reverse"});
    PlaceButton(defaultsButton, &optionsPanel, 56, 242, 82, 22, "Set to Defaults", QColor(191, 161, 121));

    buttonPanel.setParent(this);
    buttonPanel.SetDesignRect(8, 292, 196, 46);
    defaultsCheck.setParent(&buttonPanel);
    defaultsCheck.SetDesignRect(10, 3, 184, 17);
    defaultsCheck.setText("Set these Options as the Defaults");
    defaultsCheck.setChecked(false);
    PlaceButton(saveButton, &buttonPanel, 0, 26, 56, 20, "Save", QColor(102, 136, 221));
    PlaceButton(cancelButton, &buttonPanel, 70, 26, 56, 20, "Cancel", QColor(221, 102, 102));
    PlaceButton(helpButton, &buttonPanel, 140, 26, 56, 20, "Help", QColor(102, 221, 136));
}

void TAniColOpts::BindHandlers() {
    // A shift is checked at once as it is typed. A field that holds no
    // number yet (emptied, or a lone minus on the way to one) is checked
    // when it is left or confirmed with Enter, so clearing a field to type a
    // new value is not interrupted by a message.
    for (BvEditNo& edit : shiftEdits) {
        // textEdited comes from typing, not from a value set by code. Each keystroke that leaves a
        // number is checked: typing 40 into an empty field stores 4 first and is refused at the 0.
        connect(&edit, &QLineEdit::textEdited, this, [this, &edit] {
            if (edit.GetValue()) OnFieldChange();
        });
        connect(&edit, &QLineEdit::editingFinished, this, &TAniColOpts::OnFieldChange);
    }
    for (BvDrop* drop : {&stepsDrop, &methodDrop, &cycleDrop})
        connect(drop, &QComboBox::currentIndexChanged, this, &TAniColOpts::OnFieldChange);
    connect(&defaultsButton, &QPushButton::clicked, this, &TAniColOpts::SetToDefaults);
    connect(&saveButton, &QPushButton::clicked, this, &TAniColOpts::SaveAndClose);
    connect(&cancelButton, &QPushButton::clicked, this, &TAniColOpts::reject);
    connect(&helpButton, &QPushButton::clicked, this, &TAniColOpts::ShowHelp);
}

// Brings the steps into 1 to 256 and the position into 1 to cycleLength. Steps out of range become
// 256 on either side, so 0 gives 256 as well.
void TAniColOpts::ClampSteps() {
    int steps = working.StepsPerCycle();
    if (steps < 1 || steps > kMaxSteps) {
        steps = kMaxSteps;
        working.SetStepsPerCycle(steps);
    }
    // A forward/reverse cycle is twice the steps long, another type three times: 64 steps give 128
    // or 192.
    cycleLength = std::int16_t(working.CycleType() == kForwardReverse ? steps * 2 : steps * 3);
    // One cycle length is taken off before the position falls back to 1. With a length of 192, 200
    // becomes 8, but 400 becomes 208 and then 1.
    if (cyclePosition > cycleLength) {
        cyclePosition = std::int16_t(cyclePosition - cycleLength);
        if (cyclePosition > cycleLength) cyclePosition = 1;
    }
    if (cyclePosition < 1) cyclePosition = 1;
}

void TAniColOpts::LoadControls() {
    fieldsReady = false;
    for (int i = 0; i < 3; ++i)
        shiftEdits[std::size_t(i)].SetValue(working.Shift(i));
    const std::int16_t steps = working.StepsPerCycle();
    int row = -1;
    for (std::size_t i = 0; i < stepValues.size(); ++i)
        if (stepValues[i] == steps) row = int(i);
    // A step count that the list lacks gets a row of its own at the end, so 100 steps show as
    // "100" in row 3 instead of being changed to a listed value.
    if (row < 0) {
        row = int(stepValues.size());
        stepsDrop.AddItem(row, QString::number(steps));
        stepValues.push_back(steps);
    }
    stepsDrop.setCurrentIndex(row);
    // A method or cycle type beyond the list leaves nothing selected. OnFieldChange skips a row of
    // -1, so the stored byte survives edits of the other fields.
    methodDrop.setCurrentIndex(working.Colorize() < methodDrop.count() ? working.Colorize() : -1);
    cycleDrop.setCurrentIndex(working.CycleType() < cycleDrop.count() ? working.CycleType() : -1);
    fieldsReady = true;
}

bool TAniColOpts::TakeShifts(bool restoreInvalid) {
    for (int i = 0; i < 3; ++i) {
        BvEditNo& edit = shiftEdits[std::size_t(i)];
        const std::optional<int> value = edit.GetValue();
        if (!value || *value < 0 || *value > kMaxShift) {
            PromptOK(this, "Invalid Shift (0 - 32)!");
            // working still holds the last accepted shift, so a refused 40 typed after a 4 goes
            // back to 4. OnFieldChange passes false and leaves the text to be corrected.
            if (restoreInvalid) edit.SetValue(working.Shift(i));
            edit.setFocus();
            return false;
        }
        working.SetShift(i, *value);
    }
    return true;
}

bool TAniColOpts::TakeSteps() {
    const int row = stepsDrop.currentIndex();
    const int steps = row >= 0 && row < int(stepValues.size()) ? stepValues[std::size_t(row)] : kMaxSteps;
    if (steps < 1 || steps > kMaxSteps) {
        PromptOK(this, "Invalid Color Set Steps (1 - 256)!");
        stepsDrop.setFocus();
        return false;
    }
    working.SetStepsPerCycle(steps);
    return true;
}

void TAniColOpts::OnFieldChange() {
    // The message box of a failed check takes the focus, which must not
    // check the same field again underneath it.
    if (!fieldsReady || validating) return;
    validating = true;
    // The copy shows whether anything changed and the position needs another check. Going from 256
    // to 64 steps with "Switch Colors", a position of 700 is past the new length of 192 and ends
    // at 1.
    const TColorAnim before = working;
    const bool valid = TakeShifts(false) && TakeSteps();
    validating = false;
    if (!valid) return;
    if (methodDrop.currentIndex() >= 0) working.SetColorize(std::uint8_t(methodDrop.currentIndex()));
    if (cycleDrop.currentIndex() >= 0) working.SetCycleType(std::uint8_t(cycleDrop.currentIndex()));
    if (working.bytes != before.bytes) ClampSteps();
}

void TAniColOpts::SetToDefaults() {
    cyclePosition = 1;
    // The defaults go into working only; the scene keeps its settings until Save.
    if (engine && engine->optBlock) working.Load(engine->optBlock->colorAnimDefaults.data());
    ClampSteps();
    LoadControls();
}

void TAniColOpts::SaveAndClose() {
    // The message box takes the focus, and the field that loses it sends editingFinished; without
    // this flag OnFieldChange would put up a second message.
    validating = true;
    const bool valid = TakeShifts(true) && TakeSteps();
    validating = false;
    if (!valid) return;
    ApplyToEngine();
    done(1);
}

void TAniColOpts::ApplyToEngine() {
    TEffView* view = engine ? engine->currentView : nullptr;
    TScene* scene = view ? view->scene.get() : nullptr;
    if (!scene) return;
    if (positionFromEffect && view->currentRecord)
        view->currentRecord->colorPhase = cyclePosition;
    else
        scene->colorPhase = cyclePosition;

    TColorAnim defaults;
    defaults.Load(engine->optBlock->colorAnimDefaults.data());
    // The six settings are compared one by one, so a difference elsewhere in the block, such as
    // the window flag, does not count.
    const bool differs = working.StepsPerCycle() != defaults.StepsPerCycle() ||
                         working.Shift(0) != defaults.Shift(0) || working.Shift(1) != defaults.Shift(1) ||
                         working.Shift(2) != defaults.Shift(2) || working.Colorize() != defaults.Colorize() ||
                         working.CycleType() != defaults.CycleType();
    if (defaultsCheck.isChecked() && differs) {
        // The flag is set in working itself, so the scene receives it too through the assignment
        // at the end.
        working.SetInt16(TColorAnim::kWindowFlag, 1);
        working.Store(engine->optBlock->colorAnimDefaults.data());
        std::uint8_t* anCl = engine->anClOpts.data();
        LePut32(anCl, AnClOptsLayout::kSteps, working.StepsPerCycle());
        for (int i = 0; i < AnClOptsLayout::kShiftCount; ++i)
            LePut32(anCl, AnClOptsLayout::kShifts + AnClOptsLayout::kShiftStride * i, working.Shift(i));
        anCl[AnClOptsLayout::kMethod] = working.Colorize();
        anCl[AnClOptsLayout::kCycleType] = working.CycleType();
        engine->changedFlags[kChangedAnClOpts] = 1;
    }
    // The edits reach the scene on show in every case, not only as defaults.
    scene->colorAnim = working;
}

void TAniColOpts::ShowHelp() {
    if (engine) engine->ShowHelpTopic("Vew700.htm");
}

// Cancel checks nothing: the field being left as the dialog closes must not
// report its value.
void TAniColOpts::reject() {
    fieldsReady = false;
    DialogCancel(this);
}

void TAniColOpts::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background);
}
