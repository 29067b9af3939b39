#include "config/TAutoCfg.h"

#include "config/ACImgBox.h"
#include "controls/BrvPix.h"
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
#include "controls/THelpWindow.h"
#include "controls/UiLook.h"
#include "data/TCfgRec.h"
#include "data/TEngineLibrary.h"
#include "engine/TEngine.h"
#include "imagelib/TDibImg.h"
#include "platform/UiStyle.h"

#include <QCheckBox>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace {

const QColor kBlack(0, 0, 0);
const QColor kGrey(171, 171, 171);
const QColor kWindowPaper(36, 36, 36);
const QColor kButtonSelected(111, 44, 44);
const QColor kButtonHot(33, 66, 101);
const QColor kSelectAllInk(51, 136, 170);
const QColor kSelectNoneInk(204, 102, 102);
const QColor kOptionsInk(187, 187, 102);
const QColor kHeadingPaper(0, 0, 28);
const QColor kHeadingInk(187, 170, 136);

constexpr int kDesignWidth = 844;
constexpr int kDesignHeight = 398;

// --- builders: one control of each kind, placed at its design rectangle ---

BvText* Label(QWidget* parent, const QString& text, int x, int y, int cx, int cy) {
    auto* label = new BvText(parent);
    label->SetDesignRect(x, y, cx, cy);
    label->setText(text);
    return label;
}

BvText* ValueLabel(QWidget* parent, int x, int y, int cx, int cy) {
    BvText* label = Label(parent, QString(), x, y, cx, cy);
    QFont bold = UiFont;
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

BvOpt* Check(QWidget* parent, const QString& text, int x, int y, int cx, int cy) {
    auto* opt = new BvOpt(text, parent);
    opt->SetDesignRect(x, y, cx, cy);
    return opt;
}

// A check box on one of the light grey panels reads in black.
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

BvTitleBox* GroupBox(QWidget* parent, const QString& caption, const QColor& ink, int x, int y, int cx,
                     int cy) {
    auto* box = new BvTitleBox(parent);
    box->SetDesignRect(x, y, cx, cy);
    box->SetFrameKind(kBvThinRaised);
    box->SetTitle(caption, kBlack, ink, 1, 1);
    return box;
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

} // namespace

TAutoCfg::TAutoCfg(TCfgRec* givenRecord, TEngine* givenEngine, QWidget* parent)
    : QDialog(parent), record(givenRecord), engine(givenEngine) {
    if (!engine) {
        engine = new TEngine(this, "QuorelSS");
        ownsEngine = true;
        ownLibrary = std::make_unique<TEngineLibrary>(*engine);
        ownLibrary->OpenEffectLibrary();
    }
    // The help of the window and its dialogs shows in one window of ours.
    if (!engine->helpView) engine->SetHelpView(std::make_unique<THelpWindow>());
    if (!record) {
        record = new TCfgRec(engine);
        ownsRecord = true;
        record->ReadConfigFile(engine->cfgFilePath);
        engine->cfgRec = record;
    }
    setWindowIcon(QIcon(QPixmap::fromImage(BrvPix::Get(BrvPix::QuoIcon32))));
    setWindowTitle(QStringLiteral("Quorella Configuration"));
    pictureDialogFolder = engine->sharedFolder + "Images";
    background = kWindowPaper;
    setFixedSize(kDesignWidth, kDesignHeight);

    BuildLeftBlock();
    BuildTabBar();
    BuildEffectsControlPage(pages[0]);
    BuildTypePages();
    BuildWanderingPage(pages[5]);
    BuildMasksPage(pages[6]);
    BuildRoomsPage(pages[7]);
    BuildSurfacesPage(pages[8]);
    BuildMapsPage(pages[9]);
    BuildColorsPage(pages[10]);
    BuildScriptsPage(pages[11]);
    BuildGroupBoxes();
    BuildBottomButtons();

    if (UiSizeLetter != 'n') RescaleWindow();
    if (UiColorScheme == 'S') ApplySystemScheme();
    previewSize = previewBox->size();
    LoadControls(record);
    controlsFilled = true;
    BindHandlers();
}

TAutoCfg::~TAutoCfg() {
    previewBox->SetPicture(nullptr);
    gallery.clear();
    scripts.clear();
    if (ownsRecord) {
        if (engine && engine->cfgRec == record) engine->cfgRec = nullptr;
        delete record;
    }
    record = nullptr;
    if (ownLibrary) ownLibrary->CloseEffectLibrary();
    ownLibrary.reset();
    if (ownsEngine) delete engine;
    engine = nullptr;
}

void TAutoCfg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background);
}

// Escape and the window's close button cancel, as the Cancel button does.
void TAutoCfg::reject() {
    DialogCancel(this);
}

// --- left block and tab bar --------------------------------------------------

void TAutoCfg::BuildLeftBlock() {
    leftBlock = Panel(this, 8, 8, 364, 198, kBlack, kBvThinRaised);
    tabBar = Panel(leftBlock, 0, 0, 364, 42, kGrey, kBvThinSunken);
    pageArea = Panel(leftBlock, 0, 40, 364, 156, kBlack, kBvThinSunken);
    for (int index = 0; index < kPageCount; ++index) {
        BvPanel* page = Panel(pageArea, 0, 0, 364, 156, kBlack, kBvNoFrame);
        page->setVisible(index == 0);
        pages[index] = page;
    }
}

void TAutoCfg::BuildTabBar() {
    struct Tab {
        const char* caption;
        int x, y, cx;
    };
    static constexpr Tab kTabs[kPageCount] = {
        {"Effects Control", 0, 0, 93}, {"Kaleidoscopes", 93, 0, 89}, {"Mirrors", 182, 0, 53},
        {"3D Mirrors", 235, 0, 68},    {"Funnels", 303, 0, 57},      {"Wandering", 0, 20, 68},
        {"Masks", 68, 20, 47},         {"Rooms", 115, 20, 49},       {"Surfaces", 164, 20, 60},
        {"Maps", 224, 20, 40},         {"Colors", 264, 20, 46},      {"Scripts", 310, 20, 50},
    };
    for (int index = 0; index < kPageCount; ++index) {
        const Tab& tab = kTabs[index];
        auto* button = new BvButton(QString::fromLatin1(tab.caption), tabBar);
        button->SetDesignRect(tab.x, tab.y, tab.cx, 20);
        button->SetColors(kBlack, kGrey, QColor(188, 56, 56), QColor(40, 92, 138));
        button->setProperty("page", index);
        button->SetSelected(index == 0);
        button->SetFrameKind(index == 0 ? kBvRaised : kBvThinSunken);
        tabs[index] = button;
    }
}

void TAutoCfg::SelectPage(int index) {
    if (index < 0 || index == currentPage || index >= kPageCount) return;
    BvButton* newTab = tabs[index];
    newTab->SetSelected(true);
    newTab->SetFrameKind(kBvRaised);
    BvButton* oldTab = tabs[currentPage];
    oldTab->SetSelected(false);
    oldTab->SetFrameKind(kBvThinSunken);
    pages[index]->show();
    pages[currentPage]->hide();
    currentPage = index;
}

// --- pages ---------------------------------------------------------------------

void TAutoCfg::BuildEffectsControlPage(BvPanel* page) {
    randomEffects = Check(page, "Random Effects", 20, 17, 100, 17);
    Label(page, "Relative Frequencies", 150, 2, 112, 14);
    effectsSlider = Slider(page, 1, 8, 144, 17, 110, 18);
    effectsValue = ValueLabel(page, 260, 18, 14, 15);

    familyPanel = Panel(page, 40, 40, 240, 82, QColor(11, 18, 26), kBvThinSunken);
    static constexpr const char* kFamilies[kFamilyCount] = {"Kaleidoscopes", "Mirrors", "3D Mirrors",
                                                            "Funnels"};
    static constexpr int kFamilyWidths[kFamilyCount] = {90, 56, 70, 58};
    for (int family = 0; family < kFamilyCount; ++family) {
        const int y = 6 + 18 * family;
        familyOpts[family] = Check(familyPanel, kFamilies[family], 10, y, kFamilyWidths[family], 17);
        familySliders[family] = Slider(familyPanel, 1, 8, 104, y, 110, 17);
        familyValues[family] = ValueLabel(familyPanel, 220, y + 1, 14, 15);
    }

    Label(page, " Random\n Renders\nPer Group", 290, 14, 60, 42);
    rendersPerGroup = NumberEdit(page, 309, 57, 22, 21);
    Label(page, "   Use\nSequons", 298, 88, 48, 28);
    libraryPercent = NumberEdit(page, 303, 117, 28, 21);
    Label(page, "%", 332, 120, 10, 15);
    scriptedSequences = Check(page, "Scripted Sequences", 20, 130, 118, 17);
    scriptsSlider = Slider(page, 1, 8, 144, 130, 110, 18);
    scriptsValue = ValueLabel(page, 260, 131, 14, 15);
}

void TAutoCfg::BuildTypePages() {
    struct TypePage {
        const char* caption;
        QRect label, list;
        QPoint all, none;
    };
    static const TypePage kPages[4] = {
        {"Kaleidoscope Types", {73, 2, 102, 14}, {34, 16, 180, 130}, {244, 53}, {244, 92}},
        {"Mirror Pattern Types", {58, 2, 106, 14}, {8, 16, 200, 106}, {25, 129}, {115, 129}},
        {"3D Mirror Types", {86, 2, 90, 14}, {21, 16, 220, 130}, {260, 53}, {260, 92}},
        {"Funnel Types", {74, 2, 102, 14}, {34, 16, 182, 130}, {246, 53}, {246, 92}},
    };
    for (int list = 0; list < 4; ++list) {
        const TypePage& layout = kPages[list];
        BvPanel* page = pages[1 + list];
        Label(page, layout.caption, layout.label.x(), layout.label.y(), layout.label.width(),
              layout.label.height());
        typeLists[list] =
            List(page, layout.list.x(), layout.list.y(), layout.list.width(), layout.list.height());
        selectAll[list] = Button(page, "Select All", kSelectAllInk, layout.all.x(), layout.all.y(), 70, 18);
        selectNone[list] =
            Button(page, "Select None", kSelectNoneInk, layout.none.x(), layout.none.y(), 70, 18);
    }
    mirrorTransforms = InnerBox(pages[2], "Mirror Transforms", 220, 16, 126, 106);
    static constexpr const char* kDistortions[4] = {"Random Scales", "Random Wrinkles", "Random Zigzags",
                                                    "Random Curls"};
    for (int index = 0; index < 4; ++index)
        distortions[index] = DarkCheck(mirrorTransforms, kDistortions[index], 12, 22 + 20 * index, 106, 17);
}

void TAutoCfg::BuildWanderingPage(BvPanel* page) {
    Label(page, "Wander Patterns", 45, 2, 92, 14);
    wanderList = List(page, 10, 16, 162, 108);
    disableWandering = Check(page, "Disable Random Wandering", 16, 131, 158, 17);
    Label(page, "Seconds between\n Wander Patterns", 198, 6, 98, 27);
    wanderSeconds = NumberEdit(page, 301, 9, 33, 21);
    Label(page, "Shift Type", 184, 40, 60, 15);
    shiftType = Drop(page, {"Shift Tile", "Shift Image", "Random Choice"}, 249, 37, 100, 21);
    Label(page, "Centering", 184, 66, 60, 15);
    centering = Drop(page, {"Always Center", "Never Center", "Random Choice"}, 249, 63, 100, 21);
    Label(page, "Center Mode", 180, 92, 64, 15);
    centerMode = Drop(page, {"Horz and Vert", "Horz Only", "Vert Only", "Random Choice"}, 249, 89, 100, 21);
    tileZooming = Check(page, "Random Tile Zooming", 209, 115, 128, 17);
    randomRotations = Check(page, "Random Rotations", 217, 132, 110, 17);
}

void TAutoCfg::BuildMasksPage(BvPanel* page) {
    Label(page, "Percent Usage of Masking", 42, 11, 129, 14);
    maskSlider = Slider(page, 0, 100, 174, 10, 120, 20);
    maskValue = ValueLabel(page, 304, 11, 24, 14);
    Label(page, "Mask Background", 10, 45, 92, 13);
    maskBackground =
        Drop(page, {"Mask Color", "Original Image", "Last Set Image", "Random Choice"}, 104, 42, 113, 21);
    Label(page, "Mask Mode", 42, 77, 58, 13);
    maskMode = Drop(page, {"On/Off", "Blend", "Random"}, 104, 74, 69, 21);
    maskShapesBox = InnerBox(page, "Mask Shapes", 236, 42, 112, 104);
    static constexpr const char* kShapes[5] = {"Mandala", "Oval", "Diamond", "Hexagon", "Current Stencil"};
    for (int index = 0; index < 5; ++index)
        maskShapes[index] =
            DarkCheck(maskShapesBox, kShapes[index], 10, 19 + 16 * index, index == 4 ? 100 : 84, 16);
    maskRandomBackground = Check(page, "Randomly Set Mask Background Image", 10, 106, 218, 17);
    maskRandomStencils = Check(page, "Randomly Create Mask Stencils", 10, 129, 180, 17);
}

void TAutoCfg::BuildRoomsPage(BvPanel* page) {
    Label(page, "Percent Usage of Rooms", 20, 2, 130, 14);
    roomsSlider = Slider(page, 0, 100, 12, 16, 120, 20);
    roomsValue = ValueLabel(page, 134, 18, 24, 14);
    Label(page, "Room Varieties", 35, 40, 100, 14);
    roomList = List(page, 10, 54, 150, 94);
    Label(page, "Room Selection", 186, 10, 78, 14);
    roomSelection = Drop(page, {"Sequential", "Random"}, 270, 7, 76, 21);
    Label(page, "Seconds per Room", 197, 37, 94, 14);
    roomSeconds = NumberEdit(page, 296, 34, 33, 21);
    randomViews = Check(page, "Random Views", 197, 58, 96, 17);
    roamingMotion = Check(page, "Roaming Motion", 197, 75, 104, 17);
    randomMotionChoice = Check(page, "Random Motion Choice", 197, 92, 140, 17);
    patternFreezes = Check(page, "Random Pattern Freezes", 197, 109, 140, 17);
    roomOptionsButton = Button(page, "Room Options", kOptionsInk, 226, 130, 80, 18);
}

void TAutoCfg::BuildSurfacesPage(BvPanel* page) {
    Label(page, "Non-Flat Surfaces", 30, 2, 100, 14);
    typeLists[kSurfaceList] = List(page, 10, 16, 140, 129);
    Label(page, "Percent occurrence of randomly\n    selected Non-Flat Surfaces", 173, 42, 156, 27);
    surfacesSlider = Slider(page, 0, 100, 161, 70, 160, 24);
    surfacesValue = ValueLabel(page, 326, 74, 24, 14);
    selectAll[kSurfaceList] = Button(page, "Select All", kSelectAllInk, 174, 120, 70, 18);
    selectNone[kSurfaceList] = Button(page, "Select None", kSelectNoneInk, 256, 120, 70, 18);
}

void TAutoCfg::BuildMapsPage(BvPanel* page) {
    Label(page, "Percent Usage of Mapping", 41, 10, 130, 15);
    mappingSlider = Slider(page, 0, 100, 176, 8, 120, 21);
    mappingValue = ValueLabel(page, 307, 10, 24, 15);
    BvText* heading = Label(page, "Maps Relative Frequency of Occurrence", 40, 34, 280, 16);
    QFont headingFont = UiFont;
    headingFont.setBold(true);
    headingFont.setUnderline(true);
    heading->setFont(headingFont);
    heading->ink = QColor(202, 171, 141);
    heading->SetInk(heading->ink);
    mapList = List(page, 40, 50, 280, 96);
    mapList->SetColumnWidths({86, 100, 16});

    const QColor rowInk = UiColorScheme == 'W' ? QColor(141, 171, 202) : kBlack;
    mapList->rowPaper = kBlack;
    mapList->rowInk = rowInk;
    mapList->SetRowColors(kBlack, rowInk);
    const auto& catalogue = engine->catalogue;
    for (std::size_t entry = 0; entry < catalogue.mapNames.size(); ++entry) {
        auto* opt = new BvOpt(QString::fromStdString(catalogue.mapNames[entry]));
        opt->ink = opt->normalInk = rowInk;
        auto* slider = new BvSlider;
        slider->setRange(1, 8);
        slider->setValue(1);
        auto* value = new BvText;
        QFont bold = UiFont;
        bold.setBold(true);
        value->setFont(bold);
        value->ink = rowInk;
        value->SetInk(rowInk);
        mapList->AddControlRow({opt, slider, value});
        mapOpts.push_back(opt);
        mapSliders.push_back(slider);
        mapValues.push_back(value);
    }
    mapList->SetLineCy(20);
}

void TAutoCfg::BuildColorsPage(BvPanel* page) {
    Label(page, "Percent Usage of Animate Colors", 24, 10, 164, 14);
    colorsSlider = Slider(page, 0, 100, 192, 8, 120, 20);
    colorsValue = ValueLabel(page, 321, 10, 24, 14);
    randomColorMethod = Check(page, "Randomly choose from below:", 16, 34, 177, 17);
    randomColorMethod->SetSwitchLook(true);
    Label(page, "Colorize\nMethods", 31, 73, 44, 27);
    colorizePanel = Panel(page, 80, 51, 84, 74, kGrey, kBvThinSunken);
    static constexpr const char* kMethods[5] = {"Garish", "Iridescent", "Neonic", "Opalescent", "Contusive"};
    static constexpr int kMethodWidths[5] = {66, 72, 70, 72, 72};
    for (int index = 0; index < 5; ++index)
        colorizeMethods[index] =
            DarkCheck(colorizePanel, kMethods[index], 4, 1 + 14 * index, kMethodWidths[index], 14);
    Label(page, "Cycle\nTypes", 184, 73, 30, 27);
    cyclePanel = Panel(page, 220, 71, 114, 32, kGrey, kBvThinSunken);
    switchColors = DarkCheck(cyclePanel, "Switch Colors", 4, 1, 92, 14);
    forwardReverse = DarkCheck(cyclePanel, "Forward/Reverse", 4, 15, 104, 14);
    useCurrentColors = Check(page, "Use current Animate Colors Options", 16, 130, 200, 17);
    useCurrentColors->SetSwitchLook(true);
    animateColorsButton = Button(page, "Animate Colors Options", kOptionsInk, 216, 128, 129, 20);
}

void TAutoCfg::BuildScriptsPage(BvPanel* page) {
    scriptList = List(page, 8, 6, 262, 114);
    scriptList->SetMultiSelect(true);
    scriptList->SetFrameKind(kBvThinSunken);
    Label(page, "Script Selection", 16, 130, 79, 13);
    scriptSelection =
        Drop(page, {"Random", "Sequential (begin first)", "Sequential (begin random)"}, 98, 126, 156, 21);
    addScriptsButton = Button(page, "Add...", kSelectAllInk, 282, 44, 60, 18);
    removeScriptsButton = Button(page, "Remove", kSelectNoneInk, 282, 78, 60, 18);
}

// --- group boxes and bottom buttons --------------------------------------------

void TAutoCfg::BuildGroupBoxes() {
    timingBox = GroupBox(this, " Timing ", QColor(212, 181, 141), 8, 215, 364, 58);
    Label(timingBox, "Minutes between images", 14, 28, 120, 15);
    imageMinutes = NumberEdit(timingBox, 139, 25, 30, 21);
    Label(timingBox, "Seconds between renders", 178, 28, 136, 15);
    renderSeconds = NumberEdit(timingBox, 319, 25, 30, 21);

    displayBox = GroupBox(this, " Display Options ", QColor(170, 136, 187), 106, 282, 170, 48);
    backgroundRevert = Check(displayBox, "Background Revert", 30, 23, 116, 17);

    imageBox = GroupBox(this, " Image Selection ", QColor(102, 187, 170), 381, 8, 454, 224);
    Label(imageBox, "Image Source", 8, 26, 72, 15);
    imageSource = Drop(imageBox, {"Desktop", "Image Gallery", "Image Directory"}, 85, 23, 106, 21);
    Label(imageBox, "Image Sequence", 202, 26, 85, 15);
    imageSequence = Drop(imageBox, {"Random", "Sequential (begin current)", "Sequential (begin random)"}, 292,
                         23, 150, 21);
    HeadingLook(Label(imageBox, "Image Gallery", 8, 54, 78, 16));
    galleryList = List(imageBox, 8, 70, 300, 101);
    galleryList->SetMultiSelect(true);
    galleryList->SetFrameKind(kBvThinSunken);
    addImageButton = Button(imageBox, "Add", QColor(85, 153, 136), 313, 52, 33, 18);
    dirAddButton = Button(imageBox, "Dir Add", kSelectAllInk, 348, 52, 45, 18);
    removeImagesButton = Button(imageBox, "Remove", kSelectNoneInk, 395, 52, 49, 18);
    previewBox = new ACImgBox(imageBox);
    previewBox->SetDesignRect(311, 70, 135, 101);
    previewBox->engine = engine;
    HeadingLook(Label(imageBox, "Image Directory", 8, 180, 84, 16));
    imageFolderLabel = Label(imageBox, QString(), 8, 196, 300, 18);
    PathLook(imageFolderLabel);
    imageFolderButton = Button(imageBox, "Select", QColor(202, 202, 111), 311, 196, 46, 18);
    imageSubfolders = Check(imageBox, "Inc Sub Dirs", 368, 198, 84, 17);

    audioBox = GroupBox(this, " Audio Options ", QColor(204, 119, 119), 381, 240, 454, 90);
    playAudio = Check(audioBox, "Play Audio", 16, 22, 76, 17);
    audioLoop = Check(audioBox, "Loop", 102, 22, 52, 17);
    showPlayer = Check(audioBox, "Show Player", 161, 22, 80, 17);
    audioRandom = Check(audioBox, "Random", 259, 22, 60, 17);
    Label(audioBox, "Audio Source", 349, 12, 72, 15);
    audioSource = Drop(audioBox, {"Audio Directory", "Audio CD"}, 335, 27, 100, 21);
    HeadingLook(Label(audioBox, "Audio Directory", 8, 46, 84, 16));
    audioFolderLabel = Label(audioBox, QString(), 8, 62, 300, 18);
    PathLook(audioFolderLabel);
    audioFolderButton = Button(audioBox, "Select", kOptionsInk, 311, 62, 46, 18);
    audioSubfolders = Check(audioBox, "Inc Sub Dirs", 368, 63, 84, 17);

    configBox = GroupBox(this, " Configuration File ", QColor(79, 191, 191), 8, 339, 484, 50);
    configPathLabel = Label(configBox, QString(), 8, 23, 341, 18);
    PathLook(configPathLabel);
    loadButton = Button(configBox, "Load", QColor(85, 153, 136), 353, 23, 35, 18);
    newButton = Button(configBox, "New", QColor(202, 122, 58), 390, 23, 33, 18);
    saveAsButton = Button(configBox, "Save As", kSelectAllInk, 425, 23, 51, 18);
}

void TAutoCfg::BuildBottomButtons() {
    bottomPanel = Panel(this, 514, 353, 300, 22, kWindowPaper, kBvNoFrame);
    saveButton = Button(bottomPanel, "Save", QColor(102, 136, 221), 0, 0, 60, 22);
    cancelButton = Button(bottomPanel, "Cancel", QColor(221, 102, 102), 80, 0, 60, 22);
    aboutButton = Button(bottomPanel, "About", kOptionsInk, 160, 0, 60, 22);
    helpButton = Button(bottomPanel, "Help", QColor(102, 221, 136), 240, 0, 60, 22);
}

// --- size letter and colour scheme -----------------------------------------------

std::vector<BvText*> TAutoCfg::BoldValueLabels() const {
    std::vector<BvText*> labels = {effectsValue,  scriptsValue, maskValue,  roomsValue,
                                   surfacesValue, mappingValue, colorsValue};
    labels.insert(labels.end(), familyValues.begin(), familyValues.end());
    return labels;
}

void TAutoCfg::RescaleWindow() {
    setFixedSize(BvDesignRect::ScaleX(kDesignWidth), BvDesignRect::ScaleY(kDesignHeight));
    for (BvPanel* panel : std::initializer_list<BvPanel*>{
             leftBlock, tabBar, pageArea, familyPanel, mirrorTransforms, maskShapesBox, colorizePanel,
             cyclePanel, timingBox, displayBox, imageBox, audioBox, configBox, previewBox, bottomPanel})
        panel->Rescale(true);
    for (BvPanel* page : pages) {
        page->Rescale(false);
        page->setGeometry(pageArea->rect());
    }
    QFont bold = UiFont;
    bold.setBold(true);
    for (BvText* label : BoldValueLabels())
        label->setFont(bold);
    for (std::size_t row = 0; row < mapOpts.size(); ++row) {
        mapOpts[row]->setFont(UiFont);
        mapValues[row]->setFont(bold);
    }
    mapList->SetLineCy(BvDesignRect::ScaleY(20));
}

void TAutoCfg::ApplySystemScheme() {
    background = UiSystemPaper;
    for (BvPanel* panel :
         std::initializer_list<BvPanel*>{leftBlock, tabBar, pageArea, familyPanel, timingBox, displayBox,
                                         imageBox, audioBox, configBox, previewBox, bottomPanel})
        panel->ApplySystemColors(UiSystemFace);
    for (BvPanel* page : pages)
        page->ApplySystemColors(UiSystemFace);
    for (BvPanel* panel :
         std::initializer_list<BvPanel*>{mirrorTransforms, maskShapesBox, colorizePanel, cyclePanel})
        panel->ApplySystemColors(UiSystemPaper);
    for (BvTitleBox* box : {timingBox, displayBox, imageBox, audioBox, configBox})
        box->Caption()->SetPaper(UiSystemPaper, false);
    for (BvTitleBox* box : {mirrorTransforms, maskShapesBox})
        box->Caption()->SetPaper(UiSystemFace, false);
}

// --- handlers ------------------------------------------------------------------------

void TAutoCfg::ShowSliderValue(BvSlider* slider, BvText* label) {
    label->setText(QString::number(slider->value()));
}

void TAutoCfg::SetAllOptions(const std::vector<QCheckBox*>& list, bool value) {
    for (QCheckBox* opt : list)
        opt->setChecked(value);
}

void TAutoCfg::BindSlider(BvSlider* slider, BvText* label) {
    connect(slider, &QSlider::valueChanged, this, [slider, label] { ShowSliderValue(slider, label); });
}

void TAutoCfg::BindHandlers() {
    for (int index = 0; index < kPageCount; ++index)
        connect(tabs[index], &QPushButton::clicked, this, [this, index] { SelectPage(index); });
    connect(aboutButton, &QPushButton::clicked, this, &TAutoCfg::ShowAbout);
    connect(saveButton, &QPushButton::clicked, this, &TAutoCfg::SaveAndClose);
    connect(cancelButton, &QPushButton::clicked, this, [this] { DialogCancel(this); });
    connect(helpButton, &QPushButton::clicked, this, &TAutoCfg::ShowHelp);

    BindSlider(effectsSlider, effectsValue);
    BindSlider(scriptsSlider, scriptsValue);
    for (int family = 0; family < kFamilyCount; ++family)
        BindSlider(familySliders[family], familyValues[family]);
    BindSlider(maskSlider, maskValue);
    BindSlider(roomsSlider, roomsValue);
    BindSlider(surfacesSlider, surfacesValue);
    BindSlider(mappingSlider, mappingValue);
    BindSlider(colorsSlider, colorsValue);
    for (std::size_t row = 0; row < mapSliders.size(); ++row)
        BindSlider(mapSliders[row], mapValues[row]);

    for (int list = 0; list < kTypeListCount; ++list) {
        connect(selectAll[list], &QPushButton::clicked, this,
                [this, list] { SetAllOptions(typeOpts[list], true); });
        connect(selectNone[list], &QPushButton::clicked, this,
                [this, list] { SetAllOptions(typeOpts[list], false); });
    }

    connect(loadButton, &QPushButton::clicked, this, &TAutoCfg::LoadConfigFile);
    connect(newButton, &QPushButton::clicked, this, &TAutoCfg::NewConfigFile);
    connect(saveAsButton, &QPushButton::clicked, this, &TAutoCfg::SaveConfigFileAs);
    connect(addImageButton, &QPushButton::clicked, this, &TAutoCfg::AddGalleryImage);
    connect(dirAddButton, &QPushButton::clicked, this, &TAutoCfg::AddImagesFromDirectory);
    connect(removeImagesButton, &QPushButton::clicked, this, &TAutoCfg::RemoveGalleryImages);
    connect(galleryList, &QTableWidget::itemSelectionChanged, this, &TAutoCfg::PreviewGalleryImage);
    connect(imageFolderButton, &QPushButton::clicked, this, &TAutoCfg::SelectImageDirectory);
    connect(audioFolderButton, &QPushButton::clicked, this, &TAutoCfg::SelectAudioDirectory);
    connect(addScriptsButton, &QPushButton::clicked, this, &TAutoCfg::AddScripts);
    connect(removeScriptsButton, &QPushButton::clicked, this, &TAutoCfg::RemoveSelectedScripts);
    connect(animateColorsButton, &QPushButton::clicked, this, &TAutoCfg::OpenAnimateColorsOptions);
    connect(roomOptionsButton, &QPushButton::clicked, this, &TAutoCfg::OpenRoomOptions);
}
