#pragma once
// The "Animate Colors Options" dialog: the colour animation's initial
// shifts, steps per cycle, colorize method and cycle type, edited on a copy
// of the current scene's block. "Save" puts the edits into the scene (and,
// when asked, into the engine's defaults and the registry block AnClOpts);
// a shift out of range is reported as soon as it is typed, an empty shift
// field when it is left, and either again on "Save".
#include "controls/BvButton.h"
#include "controls/BvDrop.h"
#include "controls/BvEditNo.h"
#include "controls/BvOpt.h"
#include "controls/BvPanel.h"
#include "controls/BvText.h"
#include "controls/BvTitleBox.h"
#include "engine/TColorAnim.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <vector>

class TEngine;

class TAniColOpts : public QDialog {
    Q_OBJECT
  public:
    explicit TAniColOpts(TEngine* engine, QWidget* parent = nullptr);
    ~TAniColOpts() override;

    void OnFieldChange();
    void SetToDefaults();
    void SaveAndClose();
    void ShowHelp();
    void ClampSteps();
    void LoadControls();

    TEngine* engine;
    TColorAnim working;
    bool fieldsReady = false;
    bool positionFromEffect = false;
    std::int16_t cyclePosition = 1;
    std::int16_t cycleLength = 0;
    QColor background{36, 36, 36};
    std::vector<std::int16_t> stepValues;

    BvPanel optionsPanel;
    BvTitleBox shiftsBox;
    BvText redLabel, greenLabel, blueLabel, initialLabel;
    std::array<BvEditNo, 3> shiftEdits;
    BvText stepsLabel, methodLabel, cycleLabel;
    BvDrop stepsDrop, methodDrop, cycleDrop;
    BvButton defaultsButton;
    BvPanel buttonPanel;
    BvOpt defaultsCheck;
    BvButton saveButton, cancelButton, helpButton;

  protected:
    void paintEvent(QPaintEvent* event) override;
    // Escape and the close box end as "Cancel" does.
    void reject() override;

  private:
    void BuildLayout();
    void BindHandlers();
    // Reads the three shifts into the working block; on the first invalid
    // one shows the message, focuses that edit and returns false.
    bool TakeShifts(bool restoreInvalid);
    bool TakeSteps();
    void ApplyToEngine();

    bool validating = false;
};
