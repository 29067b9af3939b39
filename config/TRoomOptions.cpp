/*
 * Edits the room settings that the engine holds as a block of raw bytes. The constructor builds
 * the controls box by box, fits them to the interface size and colour scheme, loads them from the
 * block and then binds the handlers. Apart from one repair during loading, the block stays as it
 * was until SaveAndClose turns the controls back into bytes and marks the block as changed.
 * LoadControls and SaveAndClose mirror each other, so a new list entry or code has to be handled
 * in both.
 */
#include "config/TRoomOptions.h"

#include "config/DialogCancel.h"
#include "config/DialogPlacing.h"
#include "controls/BvFrame.h"
#include "controls/UiLook.h"
#include "engine/RoomOptsLayout.h"
#include "engine/TEngine.h"
#include "platform/LeBytes.h"
#include "platform/UiStyle.h"

#include <QPainter>

namespace {

using Room = RoomOptsLayout;

constexpr int kWidth = 434;
constexpr int kHeight = 372;
const QColor kLabelInk(192, 192, 192);
const QColor kInnerPaper(11, 18, 26);

// Built at each call rather than kept as a constant, so it follows UiFont as it is at that moment;
// ApplyInterfaceSize relies on this.
QFont Bold() {
    QFont font = UiFont;
    font.setBold(true);
    return font;
}

// Callers give the horizontal alignment alone, since vertical centring is added here. The position
// counts from the parent box, not from the dialog.
void PlaceText(BvText& text, QWidget* parent, int x, int y, int cx, int cy, const QString& caption,
               Qt::Alignment alignment = Qt::AlignLeft, bool bold = false) {
    text.setParent(parent);
    text.SetDesignRect(x, y, cx, cy);
    text.setText(caption);
    text.setAlignment(alignment | Qt::AlignVCenter);
    text.ink = kLabelInk;
    text.SetInk(kLabelInk);
    if (bold) text.setFont(Bold());
}

void PlaceOpt(BvOpt& opt, QWidget* parent, int x, int y, int cx, int cy, const QString& caption,
              bool switchLook = false) {
    opt.setParent(parent);
    opt.SetDesignRect(x, y, cx, cy);
    opt.setText(caption);
    opt.SetSwitchLook(switchLook);
}

void PlaceDrop(BvDrop& drop, QWidget* parent, int x, int y, int cx, int cy, const QStringList& items) {
    DialogPlacing::PlaceDrop(drop, parent, x, y, cx, cy, items, UiGrey, UiFont);
}

void PlaceOuterBox(BvTitleBox& box, QWidget* parent, int x, int y, int cx, int cy, const QString& caption,
                   const QColor& ink) {
    box.setParent(parent);
    box.SetDesignRect(x, y, cx, cy);
    box.SetFrameKind(kBvThinRaised);
    box.SetTitle(caption, QColor(22, 22, 22), ink, 1, 1);
}

void PlaceInnerBox(BvTitleBox& box, QWidget* parent, int x, int y, int cx, int cy, const QString& caption) {
    box.setParent(parent);
    box.SetDesignRect(x, y, cx, cy);
    box.SetFrameKind(kBvThinSunken);
    box.SetTitle(caption, UiGrey, Qt::black, 0, 0);
    box.paper = box.normalPaper = kInnerPaper;
}

void PlaceButton(BvButton& button, QWidget* parent, int x, int y, const QString& caption, const QColor& ink) {
    DialogPlacing::PlaceButton(button, parent, x, y, 60, 20, caption, ink);
}

// The row a list shows; the first when it shows none, so a save never
// stores a value outside the list.
int Shown(const BvDrop& drop) {
    return drop.currentIndex() < 0 ? 0 : drop.currentIndex();
}

// Both ends are included, so Numbers(1, 20) gives 20 entries and the entry at index 4 reads "5".
// Loading subtracts 1 and saving adds 1 because of this.
QStringList Numbers(int first, int last) {
    QStringList list;
    for (int n = first; n <= last; ++n)
        list << QString::number(n);
    return list;
}

} // namespace

// The order matters: sizes and colours need finished controls, and the handlers come last so that
// loading does not set them off. That is why LoadControls fills the two number labels itself.
TRoomOptions::TRoomOptions(TEngine* owner, QWidget* parent) : QDialog(parent), engine(owner) {
    setWindowTitle("Room Options");
    setFixedSize(kWidth, kHeight);
    BuildEngineBox();
    BuildViewBox();
    BuildStructureBox();
    BuildRoamingBox();
    BuildButtons();
    if (UiSizeLetter != 'n') ApplyInterfaceSize();
    if (UiColorScheme == 'S') ApplySchemeS();
    LoadControls();
    BindHandlers();
}

// The controls are members that also have Qt parents. Each box is declared before the controls
// inside it, so members are destroyed child first and each child leaves its parent before the
// parent goes. Declaring a child ahead of its box would make the box delete a member.
TRoomOptions::~TRoomOptions() = default;

void TRoomOptions::BuildEngineBox() {
    PlaceOuterBox(engineBox, this, 25, 10, 216, 52, " 3D Engine ", QColor(88, 181, 181));
    PlaceOpt(directXSwitch, &engineBox, 20, 24, 68, 17, "DirectX 9", true);
    PlaceText(engineOr, &engineBox, 105, 25, 12, 14, "or", Qt::AlignLeft, true);
    PlaceOpt(openGlSwitch, &engineBox, 137, 24, 64, 17, "OpenGL", true);
}

void TRoomOptions::BuildViewBox() {
    PlaceOuterBox(viewBox, this, 8, 72, 250, 148, " View Options ", QColor(202, 121, 121));
    PlaceText(roomLabel, &viewBox, 27, 24, 57, 14, "Initial Room", Qt::AlignRight);
    // "Random" takes index 0, which puts catalogue room n at index n + 1. Without an engine it is
    // the sole entry.
    QStringList rooms{"Random"};
    if (engine)
        for (const std::string& name : engine->catalogue.roomNames)
            rooms << QString::fromStdString(name);
    PlaceDrop(roomDrop, &viewBox, 11, 39, 89, 21, rooms);
    PlaceText(viewsLabel, &viewBox, 120, 24, 31, 14, "Views", Qt::AlignRight);
    PlaceDrop(viewsDrop, &viewBox, 108, 39, 55, 21, {"Single", "Dual", "Quad"});
    PlaceText(fovLabel, &viewBox, 171, 24, 66, 14, "Field of View", Qt::AlignRight);
    PlaceDrop(fovDrop, &viewBox, 171, 39, 66, 21, {"30 deg", "45 deg", "50 deg", "60 deg"});
    PlaceText(resolutionLabel, &viewBox, 37, 74, 54, 14, "Resolution", Qt::AlignRight);
    PlaceDrop(resolutionDrop, &viewBox, 11, 89, 106, 21, {"Low", "Medium", "High"});
    PlaceText(qualityLabel, &viewBox, 132, 74, 100, 14, "Quality/Smoothness", Qt::AlignRight);
    PlaceDrop(qualityDrop, &viewBox, 127, 89, 110, 21,
              {"Grainy", "Mediocre", "Okay", "Good", "Better", "Smooth"});
    PlaceOpt(maskingCheck, &viewBox, 58, 122, 144, 17, "Apply Masking to Rooms");
}

void TRoomOptions::BuildStructureBox() {
    PlaceOuterBox(structureBox, this, 268, 10, 158, 296, " Structure ", QColor(212, 161, 141));
    PlaceInnerBox(tilingBox, &structureBox, 8, 23, 140, 111, " Tiling ");
    PlaceOpt(scaleSwitch, &tilingBox, 29, 22, 80, 17, "Scale Tiles", true);
    PlaceText(tilingOr, &tilingBox, 61, 40, 14, 14, "or", Qt::AlignLeft, true);
    PlaceOpt(repeatSwitch, &tilingBox, 29, 56, 88, 17, "Repeat Tiles", true);
    PlaceText(densityLabel, &tilingBox, 19, 84, 58, 15, "Tile Density");
    PlaceDrop(densityDrop, &tilingBox, 82, 81, 36, 21, Numbers(1, 20));
    PlaceOpt(shadingCheck, &structureBox, 39, 143, 86, 17, "Use Shading");
    PlaceInnerBox(bubblesBox, &structureBox, 8, 167, 140, 119, " Bubbles ");
    PlaceOpt(bubblesCheck, &bubblesBox, 23, 22, 92, 17, "Include Bubbles");
    PlaceText(bubblesTilingLabel, &bubblesBox, 29, 45, 81, 14, "Bubbles Tiling", Qt::AlignRight);
    PlaceDrop(bubblesTilingDrop, &bubblesBox, 10, 60, 119, 21,
              {"Match Room Tiling", "Use Prior Effect", "Lag One Step"});
    PlaceText(bubblesDensityLabel, &bubblesBox, 6, 92, 83, 15, "Bubbles Density", Qt::AlignHCenter);
    PlaceDrop(bubblesDensityDrop, &bubblesBox, 94, 89, 35, 21, Numbers(1, 10));
}

void TRoomOptions::BuildRoamingBox() {
    PlaceOuterBox(roamingBox, this, 8, 230, 250, 132, " Roaming ", QColor(88, 171, 151));
    PlaceText(motionLabel, &roamingBox, 16, 26, 85, 14, "Motion Velocity", Qt::AlignHCenter);
    // The range is set before any value is loaded, because QSlider pulls values into its range: a
    // stored 0 would show as 1 and a stored 20 as 11.
    for (BvSlider* slider : {&motionSlider, &rotationSlider}) {
        slider->setParent(&roamingBox);
        slider->setRange(1, 11);
    }
    motionSlider.SetDesignRect(106, 22, 104, 24);
    PlaceText(motionValue, &roamingBox, 216, 26, 16, 14, "", Qt::AlignLeft, true);
    PlaceText(rotationLabel, &roamingBox, 16, 55, 85, 14, "Rotation Speed", Qt::AlignHCenter);
    rotationSlider.SetDesignRect(106, 51, 104, 24);
    PlaceText(rotationValue, &roamingBox, 216, 55, 16, 14, "", Qt::AlignLeft, true);
    PlaceOpt(observerCheck, &roamingBox, 16, 82, 102, 17, "Observer Motion");
    PlaceOpt(rotationsCheck, &roamingBox, 16, 106, 104, 17, "Enable Rotations");
    PlaceOpt(bubblesMotionCheck, &roamingBox, 140, 82, 98, 17, "Bubbles Motion");
    PlaceOpt(bubblesSpinCheck, &roamingBox, 140, 106, 88, 17, "Bubbles Spin");
}

void TRoomOptions::BuildButtons() {
    buttonPanel.setParent(this);
    buttonPanel.SetDesignRect(279, 316, 140, 46);
    buttonPanel.opaque = false;
    PlaceButton(saveButton, &buttonPanel, 0, 0, "Save", QColor(102, 136, 221));
    PlaceButton(cancelButton, &buttonPanel, 80, 0, "Cancel", QColor(221, 102, 102));
    PlaceButton(helpButton, &buttonPanel, 40, 26, "Help", QColor(102, 221, 136));
}

void TRoomOptions::ApplyInterfaceSize() {
    // The window has a fixed size, so it must be scaled by the same factors as the interface, or
    // larger panels would be cut off at its edge.
    setFixedSize(DialogPlacing::Scaled(kWidth, UiScaleX), DialogPlacing::Scaled(kHeight, UiScaleY));
    for (BvPanel* panel : std::initializer_list<BvPanel*>{&engineBox, &viewBox, &structureBox, &tilingBox,
                                                          &bubblesBox, &roamingBox, &buttonPanel})
        panel->Rescale(true);
    // The bold texts are set again after the panels have been rescaled, with a bold font made from
    // the present UiFont.
    for (BvText* text : {&engineOr, &tilingOr, &motionValue, &rotationValue})
        text->setFont(Bold());
}

void TRoomOptions::ApplySchemeS() {
    background = UiSystemPaper;
    for (BvPanel* panel : std::initializer_list<BvPanel*>{&engineBox, &viewBox, &structureBox, &tilingBox,
                                                          &bubblesBox, &roamingBox, &buttonPanel})
        panel->ApplySystemColors(UiSystemFace);
    // The two inner boxes stand on structureBox, and their captions get the paper colour after the
    // loop, which would otherwise have the last word.
    tilingBox.Caption()->SetPaper(UiSystemPaper, false);
    bubblesBox.Caption()->SetPaper(UiSystemPaper, false);
}

void TRoomOptions::LoadControls() {
    // Without an engine or its option block there is nothing to read, and the controls stay as
    // they were built.
    if (!engine || !engine->optBlock) return;
    std::uint8_t* opts = engine->optBlock->roomOpts.data();
    // Any byte other than 'O' selects DirectX, so exactly one of the two switches is lit whatever
    // the block holds.
    const bool openGl = opts[Room::kRenderer] == 'O';
    openGlSwitch.setChecked(openGl);
    directXSwitch.setChecked(!openGl);

    const int roomCount = int(engine->catalogue.roomNames.size());
    const std::int32_t room = LeGet32(opts, Room::kInitialRoom);
    // A number outside the catalogue shows as "Random". This covers kRandomRoom, 99, as long as
    // the catalogue has no room of that number; room 3 shows at index 4.
    roomDrop.setCurrentIndex(room >= 0 && room < roomCount ? room + 1 : 0);
    const int views = LeGet16(opts, Room::kViews);
    // The list offers 1, 2 and 4 views. A stored 3 counts as more than 2 and shows as "Quad",
    // while 0 or less shows as "Single".
    viewsDrop.setCurrentIndex(views > 2 ? 2 : views == 2 ? 1 : 0);
    const float fov = LeGetFloat(opts, Room::kFieldOfView);
    // Angles between two entries fall to the lower one: 47 degrees shows as "45 deg" and would be
    // saved as 45. Below 45 the first entry is taken, and from 60 up the last.
    fovDrop.setCurrentIndex(fov < 45.0f ? 0 : fov < 50.0f ? 1 : fov < 60.0f ? 2 : 3);
    const std::int32_t resolution = LeGet32(opts, Room::kResolution);
    // The steps are the sizes that saving writes, 256, 512 and 1024. A stored 700 shows as
    // "Medium" and is saved as 512.
    resolutionDrop.setCurrentIndex(resolution < 512 ? 0 : resolution < 1024 ? 1 : 2);
    // An index outside the list shows no item rather than a wrong one.
    qualityDrop.setCurrentIndex(LeGet32(opts, Room::kQuality) - 1);
    maskingCheck.setChecked(opts[Room::kMasking] != 0);
    motionSlider.setValue(LeGet16(opts, Room::kMotionSpeed));
    ShowMotionVelocity();
    rotationSlider.setValue(LeGet16(opts, Room::kRotationSpeed));
    ShowRotationSpeed();
    observerCheck.setChecked(opts[Room::kObserverMotion] != 0);
    rotationsCheck.setChecked(opts[Room::kRotations] != 0);
    bubblesMotionCheck.setChecked(opts[Room::kBubblesMotion] != 0);
    bubblesSpinCheck.setChecked(opts[Room::kBubblesSpin] != 0);
    // Just 's' means scaling; any other byte lights the repeat switch.
    const bool scale = opts[Room::kTiling] == 's';
    scaleSwitch.setChecked(scale);
    repeatSwitch.setChecked(!scale);
    int density = opts[Room::kTileDensity];
    // The byte may hold the number itself or the number plus 48: both 5 and 53 select the entry
    // "5". Saving writes the plain number.
    if (density > 48) density -= 48;
    densityDrop.setCurrentIndex(density - 1);
    shadingCheck.setChecked(opts[Room::kShading] != 0);
    bubblesCheck.setChecked(opts[Room::kBubbles] != 0);
    // The values 0 to 2 are list positions. Anything above clears the choice, and Shown then turns
    // that into 0 on saving.
    bubblesTilingDrop.setCurrentIndex(opts[Room::kBubblesTiling] < 3 ? opts[Room::kBubblesTiling] : -1);
    const std::int32_t bubbles = LeGet32(opts, Room::kBubblesDensity);
    // Repaired in the block itself, even when the dialog is then cancelled.
    if (bubbles < 1 || bubbles > 10) LePut32(opts, Room::kBubblesDensity, 5);
    // The value is read again so that a repair shows at once: a stored 0 has become 5 and selects
    // index 4, the entry "5".
    bubblesDensityDrop.setCurrentIndex(LeGet32(opts, Room::kBubblesDensity) - 1);
}

void TRoomOptions::BindHandlers() {
    // The switches are bound to clicked, which setChecked does not emit. SelectEngine and
    // SelectTiling can therefore set both switches of a pair without calling themselves again.
    connect(&directXSwitch, &QAbstractButton::clicked, this, [this] { SelectEngine(false); });
    connect(&openGlSwitch, &QAbstractButton::clicked, this, [this] { SelectEngine(true); });
    connect(&scaleSwitch, &QAbstractButton::clicked, this, [this] { SelectTiling(false); });
    connect(&repeatSwitch, &QAbstractButton::clicked, this, [this] { SelectTiling(true); });
    connect(&motionSlider, &QSlider::valueChanged, this, &TRoomOptions::ShowMotionVelocity);
    connect(&rotationSlider, &QSlider::valueChanged, this, &TRoomOptions::ShowRotationSpeed);
    connect(&saveButton, &QPushButton::clicked, this, &TRoomOptions::SaveAndClose);
    connect(&cancelButton, &QPushButton::clicked, this, [this] { DialogCancel(this); });
    connect(&helpButton, &QPushButton::clicked, this, &TRoomOptions::ShowHelp);
}

// Both switches are set, not just the other one, so a click on the lit switch cannot leave the
// pair without a choice.
void TRoomOptions::SelectEngine(bool openGl) {
    openGlSwitch.setChecked(openGl);
    directXSwitch.setChecked(!openGl);
}

// True stands for repeating and false for scaling; the pair is kept exclusive in the same way as
// the engine switches.
void TRoomOptions::SelectTiling(bool repeat) {
    repeatSwitch.setChecked(repeat);
    scaleSwitch.setChecked(!repeat);
}

void TRoomOptions::ShowMotionVelocity() {
    motionValue.setText(QString::number(motionSlider.value()));
}

void TRoomOptions::ShowRotationSpeed() {
    rotationValue.setText(QString::number(rotationSlider.value()));
}

void TRoomOptions::SaveAndClose() {
    if (!engine || !engine->optBlock) return;
    std::uint8_t* opts = engine->optBlock->roomOpts.data();
    opts[Room::kRenderer] = openGlSwitch.isChecked() ? 'O' : '9';
    const int room = roomDrop.currentIndex();
    // Index 0, or no choice at all, is stored as 99 for a random room. Otherwise the index is
    // moved back by one, so index 4 stores room 3.
    LePut32(opts, Room::kInitialRoom, room <= 0 ? kRandomRoom : room - 1);
    const int views = viewsDrop.currentIndex();
    // The positions 0, 1 and 2 become 1, 2 and 4 views, the numbers LoadControls tells apart.
    LePut16(opts, Room::kViews, views == 2 ? 4 : views == 1 ? 2 : 1);
    const int fov = fovDrop.currentIndex();
    LePutFloat(opts, Room::kFieldOfView, fov == 0 ? 30.0f : fov == 1 ? 45.0f : fov == 2 ? 50.0f : 60.0f);
    const int resolution = resolutionDrop.currentIndex();
    LePut32(opts, Room::kResolution, resolution == 0 ? 256 : resolution == 1 ? 512 : 1024);
    // Stored from 1 upwards: "Okay" at index 2 gives 3. With no entry shown, Shown gives 0 and the
    // lowest quality, 1, is stored.
    LePut32(opts, Room::kQuality, Shown(qualityDrop) + 1);
    opts[Room::kMasking] = maskingCheck.isChecked() ? 1 : 0;
    LePut16(opts, Room::kMotionSpeed, motionSlider.value());
    LePut16(opts, Room::kRotationSpeed, rotationSlider.value());
    opts[Room::kObserverMotion] = observerCheck.isChecked() ? 1 : 0;
    opts[Room::kRotations] = rotationsCheck.isChecked() ? 1 : 0;
    opts[Room::kBubblesMotion] = bubblesMotionCheck.isChecked() ? 1 : 0;
    opts[Room::kBubblesSpin] = bubblesSpinCheck.isChecked() ? 1 : 0;
    LePut32(opts, Room::kBubblesDensity, Shown(bubblesDensityDrop) + 1);
    opts[Room::kTiling] = scaleSwitch.isChecked() ? 's' : 'r';
    opts[Room::kTileDensity] = std::uint8_t(Shown(densityDrop) + 1);
    opts[Room::kShading] = shadingCheck.isChecked() ? 1 : 0;
    opts[Room::kBubbles] = bubblesCheck.isChecked() ? 1 : 0;
    opts[Room::kBubblesTiling] = std::uint8_t(Shown(bubblesTilingDrop));
    // The flag is set after the last write to the block, so it stands for a complete set of
    // values.
    engine->changedFlags[kChangedRoomOpts] = 1;
    done(1);
}

void TRoomOptions::ShowHelp() {
    if (engine) engine->ShowHelpTopic("Rms800.htm");
}

void TRoomOptions::reject() {
    DialogCancel(this);
}

void TRoomOptions::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The colour comes from the background field, which ApplySchemeS replaces under scheme 'S'.
    painter.fillRect(rect(), background);
}
