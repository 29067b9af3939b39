#pragma once
// The "Room Options" dialog: the 3D engine, the starting room, views, field
// of view, texture resolution and quality, masking, tiling, bubbles and
// roaming, edited in the registry block RoomOpts of the engine's options.
// "Save" writes every control into the block and marks it changed; the
// engine writes it to the registry when it goes.
#include "controls/BvButton.h"
#include "controls/BvDrop.h"
#include "controls/BvOpt.h"
#include "controls/BvPanel.h"
#include "controls/BvSlider.h"
#include "controls/BvText.h"
#include "controls/BvTitleBox.h"

#include <QDialog>

class TEngine;

class TRoomOptions : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kRandomRoom = 99;

    TRoomOptions(TEngine* engine, QWidget* parent = nullptr);
    ~TRoomOptions() override;

    void SelectEngine(bool openGl);
    void SelectTiling(bool repeat);
    void ShowMotionVelocity();
    void ShowRotationSpeed();
    void SaveAndClose();
    void ShowHelp();

    TEngine* engine;
    QColor background{36, 36, 36};

    BvTitleBox engineBox;
    BvOpt directXSwitch, openGlSwitch;
    BvText engineOr;
    BvTitleBox viewBox;
    BvText roomLabel, viewsLabel, fovLabel, resolutionLabel, qualityLabel;
    BvDrop roomDrop, viewsDrop, fovDrop, resolutionDrop, qualityDrop;
    BvOpt maskingCheck;
    BvTitleBox structureBox;
    BvTitleBox tilingBox;
    BvOpt scaleSwitch, repeatSwitch;
    BvText tilingOr, densityLabel;
    BvDrop densityDrop;
    BvOpt shadingCheck;
    BvTitleBox bubblesBox;
    BvOpt bubblesCheck;
    BvText bubblesTilingLabel, bubblesDensityLabel;
    BvDrop bubblesTilingDrop, bubblesDensityDrop;
    BvTitleBox roamingBox;
    BvText motionLabel, rotationLabel, motionValue, rotationValue;
    BvSlider motionSlider, rotationSlider;
    BvOpt observerCheck, rotationsCheck, bubblesMotionCheck, bubblesSpinCheck;
    BvPanel buttonPanel;
    BvButton saveButton, cancelButton, helpButton;

  protected:
    void paintEvent(QPaintEvent* event) override;
    // Escape and the close box end as "Cancel" does.
    void reject() override;

  private:
    void BuildEngineBox();
    void BuildViewBox();
    void BuildStructureBox();
    void BuildRoamingBox();
    void BuildButtons();
    void ApplyInterfaceSize();
    void ApplySchemeS();
    void LoadControls();
    void BindHandlers();
};
