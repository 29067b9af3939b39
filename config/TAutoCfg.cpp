/*
 * Builds the configuration window around a configuration record and an engine, creating either one
 * itself if the caller passes none. The constructor lays out pages, group boxes and buttons,
 * adapts them to the size letter and colour scheme, fills the controls from the record and
 * connects the handlers last. The pages share one area: tabs, pages and currentPage go by the same
 * index, and SelectPage swaps the visible page. The destructor deletes the record, library and
 * engine only where the window created them.
 */
#include "config/TAutoCfg.h"

#include "config/ACImgBox.h"
#include "config/CfgControls.h"
#include "config/TAudioOptionsBox.h"
#include "config/TColorsPage.h"
#include "config/TConfigFileBox.h"
#include "config/TDisplayOptionsBox.h"
#include "config/TImageSelectionBox.h"
#include "config/TMapsPage.h"
#include "config/TMasksPage.h"
#include "config/TMirrorsPage.h"
#include "config/TRoomsPage.h"
#include "config/TScriptsPage.h"
#include "config/TSurfacesPage.h"
#include "config/TTimingBox.h"
#include "config/TWanderingPage.h"
#include "controls/BrvPix.h"
#include "controls/BvArray.h"
#include "controls/BvButton.h"
#include "controls/BvFrame.h"
#include "controls/BvPanel.h"
#include "controls/BvText.h"
#include "controls/BvTitleBox.h"
#include "controls/THelpWindow.h"
#include "controls/UiLook.h"
#include "data/TCfgRec.h"
#include "data/TEngineLibrary.h"
#include "engine/TEngine.h"
#include "imagelib/TDibImg.h"
#include "platform/UiStyle.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

using namespace CfgControls;

namespace {
// The audio box starts at x 381 and is 454 wide, so it ends at 835 and leaves a margin of 9.
constexpr int kDesignWidth = 844;
constexpr int kDesignHeight = 398;
} // namespace

TAutoCfg::TAutoCfg(TCfgRec* givenRecord, TEngine* givenEngine, QWidget* parent)
    : QDialog(parent), record(givenRecord), engine(givenEngine) {
    // The engine comes first because the help view, the record and the pages all need it.
    // ownsEngine tells the destructor to delete an engine created here.
    if (!engine) {
        engine = new TEngine(this, "QuorelSS");
        ownsEngine = true;
        ownLibrary = std::make_unique<TEngineLibrary>(*engine);
        ownLibrary->OpenEffectLibrary();
    }
    // The help of the window and its dialogs shows in one window of ours.
    if (!engine->helpView) engine->SetHelpView(std::make_unique<THelpWindow>());
    if (!record) {
        // Only a record created here is entered in engine->cfgRec; one given by the caller leaves
        // that pointer as it is.
        record = new TCfgRec(engine);
        ownsRecord = true;
        record->ReadConfigFile(engine->cfgFilePath);
        engine->cfgRec = record;
    }
    setWindowIcon(QIcon(QPixmap::fromImage(BrvPix::Get(BrvPix::QuoIcon32))));
    setWindowTitle(QStringLiteral("Quorella Configuration"));
    // No separator is added, so sharedFolder has to end in one.
    pictureDialogFolder = engine->sharedFolder + "Images";
    background = kWindowPaper;
    setFixedSize(kDesignWidth, kDesignHeight);

    BuildLeftBlock();
    BuildTabBar();
    BuildPages();
    BuildGroupBoxes();
    BuildBottomButtons();

    if (UiSizeLetter != 'n') RescaleWindow();
    if (UiColorScheme == 'S') ApplySystemScheme();
    // Taken after RescaleWindow, so that it is the size the preview really has in the window.
    previewSize = imageSelection->Preview()->size();
    // Filling comes before BindHandlers, so a selection change in the gallery list does not yet
    // set off PreviewGalleryImage.
    LoadControls(record);
    controlsFilled = true;
    BindHandlers();
}

// Qt's base class destroys the child widgets after this body, when a record and engine owned by
// the window are already gone. A widget must therefore not use them in its destructor.
TAutoCfg::~TAutoCfg() {
    imageSelection->Preview()->SetPicture(nullptr);
    if (ownsRecord) {
        // The engine may be the caller's and live on, so its pointer to the record is cleared,
        // unless it points to another record by now.
        if (engine && engine->cfgRec == record) engine->cfgRec = nullptr;
        delete record;
    }
    record = nullptr;
    // The library was built on the engine, so it is closed and freed before the engine goes.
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

// --- left block, tab bar and pages ----------------------------------------------

void TAutoCfg::BuildLeftBlock() {
    leftBlock = Panel(this, 8, 8, 364, 198, kBlack, kBvThinRaised);
    tabBar = Panel(leftBlock, 0, 0, 364, 42, kGrey, kBvThinSunken);
    // The page area starts at 40, where the two rows of 20-pixel tabs end, and overlaps the last
    // two pixels of the tab bar.
    pageArea = Panel(leftBlock, 0, 40, 364, 156, kBlack, kBvThinSunken);
}

void TAutoCfg::BuildTabBar() {
    struct Tab {
        const char* caption;
        int x, y, cx;
    };
    // Two rows, five tabs at y 0 and seven at y 20. Each x is the sum of the widths before it in
    // its row, as 93 + 89 = 182 for Mirrors, and both rows end at 360. The order must match that
    // of pages in BuildPages.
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

// The pages in tab order, each filling the page area; page 0 shows first.
void TAutoCfg::BuildPages() {
    const TEffCatalogue& catalogue = engine->catalogue;
    effectsControl = new TEffectsControlPage(pageArea);
    typePages[TEffectsControlPage::kKaleidoscopes] =
        new TEffectTypePage(pageArea, TEffectsControlPage::kKaleidoscopes, catalogue);
    // Held twice, as mirrors and in typePages, so that the loop over typePages in BindHandlers
    // reaches it too.
    mirrors = new TMirrorsPage(pageArea, catalogue);
    typePages[TEffectsControlPage::kMirrors] = mirrors;
    typePages[TEffectsControlPage::k3DMirrors] =
        new TEffectTypePage(pageArea, TEffectsControlPage::k3DMirrors, catalogue);
    typePages[TEffectsControlPage::kFunnels] =
        new TEffectTypePage(pageArea, TEffectsControlPage::kFunnels, catalogue);
    wandering = new TWanderingPage(pageArea, catalogue);
    masks = new TMasksPage(pageArea);
    rooms = new TRoomsPage(pageArea, catalogue);
    surfaces = new TSurfacesPage(pageArea, catalogue);
    maps = new TMapsPage(pageArea, catalogue);
    colors = new TColorsPage(pageArea);
    scripts = new TScriptsPage(pageArea);
    // typePages was filled by named constants above but is read by number here, so those constants
    // have to run from 0 to 3 in tab order.
    pages = {effectsControl, typePages[0], typePages[1], typePages[2], typePages[3], wandering,
             masks,          rooms,        surfaces,     maps,         colors,       scripts};
    for (int index = 0; index < kPageCount; ++index) {
        BvPanel* page = pages[index];
        page->SetDesignRect(0, 0, 364, 156);
        page->SetFrameKind(kBvNoFrame);
        page->setVisible(index == 0);
    }
}

void TAutoCfg::SelectPage(int index) {
    // Selecting the current page again must stop here: the code below would show it and then hide
    // it, leaving the page area empty.
    if (index < 0 || index == currentPage || index >= kPageCount) return;
    BvButton* newTab = tabs[index];
    newTab->SetSelected(true);
    newTab->SetFrameKind(kBvRaised);
    // currentPage has to keep the old index until the last line; set earlier, it would make this
    // code deselect the new tab and hide the new page.
    BvButton* oldTab = tabs[currentPage];
    oldTab->SetSelected(false);
    oldTab->SetFrameKind(kBvThinSunken);
    pages[index]->show();
    pages[currentPage]->hide();
    currentPage = index;
}

// --- group boxes and bottom buttons --------------------------------------------

void TAutoCfg::BuildGroupBoxes() {
    timing = new TTimingBox(this);
    displayOptions = new TDisplayOptionsBox(this);
    imageSelection = new TImageSelectionBox(this, engine);
    audioOptions = new TAudioOptionsBox(this);
    configFile = new TConfigFileBox(this);
    // BuildPages must have run before this, since twelve of the sixteen entries are its pages. The
    // configuration file box is not among them.
    parts = {effectsControl, typePages[0],   mirrors,        typePages[2], typePages[3], wandering,
             masks,          rooms,          surfaces,       maps,         colors,       scripts,
             timing,         displayOptions, imageSelection, audioOptions};
}

void TAutoCfg::BuildBottomButtons() {
    bottomPanel = Panel(this, 514, 353, 300, 22, kWindowPaper, kBvNoFrame);
    // The buttons are 60 wide and start 80 apart, so the fourth ends at 300, the width of the
    // panel.
    saveButton = Button(bottomPanel, "Save", QColor(102, 136, 221), 0, 0, 60, 22);
    cancelButton = Button(bottomPanel, "Cancel", QColor(221, 102, 102), 80, 0, 60, 22);
    aboutButton = Button(bottomPanel, "About", kOptionsInk, 160, 0, 60, 22);
    helpButton = Button(bottomPanel, "Help", QColor(102, 221, 136), 240, 0, 60, 22);
}

// --- size letter and colour scheme -----------------------------------------------

// The pages fill the page area rather than being placed themselves.
void TAutoCfg::RescaleWindow() {
    setFixedSize(BvDesignRect::ScaleX(kDesignWidth), BvDesignRect::ScaleY(kDesignHeight));
    for (BvPanel* panel :
         std::initializer_list<BvPanel*>{leftBlock, tabBar, pageArea, timing, displayOptions, imageSelection,
                                         audioOptions, configFile, bottomPanel})
        panel->Rescale(true);
    // This has to follow the loop above, because pageArea->rect() must already have its scaled
    // size when the pages take it over.
    for (BvPanel* page : pages) {
        page->Rescale(false);
        page->setGeometry(pageArea->rect());
    }
}

void TAutoCfg::ApplySystemScheme() {
    background = UiSystemPaper;
    for (BvPanel* panel : std::initializer_list<BvPanel*>{leftBlock, tabBar, pageArea, bottomPanel})
        panel->ApplySystemColors(UiSystemFace);
    for (BvPanel* page : pages)
        page->ApplySystemColors(UiSystemFace);
    for (BvTitleBox* box : std::initializer_list<BvTitleBox*>{timing, displayOptions, imageSelection,
                                                              audioOptions, configFile}) {
        box->ApplySystemColors(UiSystemFace);
        // The caption gets the window's paper, while its box has the face colour.
        box->Caption()->SetPaper(UiSystemPaper, false);
    }
}

// --- handlers ------------------------------------------------------------------------

void TAutoCfg::BindHandlers() {
    // The index is captured by value, so each tab keeps its own page number after the loop has
    // moved on.
    for (int index = 0; index < kPageCount; ++index)
        connect(tabs[index], &QPushButton::clicked, this, [this, index] { SelectPage(index); });
    connect(aboutButton, &QPushButton::clicked, this, &TAutoCfg::ShowAbout);
    connect(saveButton, &QPushButton::clicked, this, &TAutoCfg::SaveAndClose);
    connect(cancelButton, &QPushButton::clicked, this, [this] { DialogCancel(this); });
    connect(helpButton, &QPushButton::clicked, this, &TAutoCfg::ShowHelp);

    effectsControl->BindValueLabels();
    masks->BindValueLabels();
    rooms->BindValueLabels();
    maps->BindValueLabels();
    colors->BindValueLabels();
    for (TEffectTypePage* page : typePages)
        page->BindSelectButtons();
    surfaces->BindHandlers();

    connect(configFile->LoadButton(), &QPushButton::clicked, this, &TAutoCfg::LoadConfigFile);
    connect(configFile->NewButton(), &QPushButton::clicked, this, &TAutoCfg::NewConfigFile);
    connect(configFile->SaveAsButton(), &QPushButton::clicked, this, &TAutoCfg::SaveConfigFileAs);
    connect(imageSelection->AddButton(), &QPushButton::clicked, this, &TAutoCfg::AddGalleryImage);
    connect(imageSelection->DirAddButton(), &QPushButton::clicked, this, &TAutoCfg::AddImagesFromDirectory);
    connect(imageSelection->RemoveButton(), &QPushButton::clicked, this, &TAutoCfg::RemoveGalleryImages);
    connect(imageSelection->GalleryList(), &QTableWidget::itemSelectionChanged, this,
            &TAutoCfg::PreviewGalleryImage);
    connect(imageSelection->FolderButton(), &QPushButton::clicked, this, &TAutoCfg::SelectImageDirectory);
    connect(audioOptions->FolderButton(), &QPushButton::clicked, this, &TAutoCfg::SelectAudioDirectory);
    connect(scripts->AddButton(), &QPushButton::clicked, this, &TAutoCfg::AddScripts);
    connect(scripts->RemoveButton(), &QPushButton::clicked, this, &TAutoCfg::RemoveSelectedScripts);
    connect(colors->AnimateColorsButton(), &QPushButton::clicked, this, &TAutoCfg::OpenAnimateColorsOptions);
    connect(rooms->RoomOptionsButton(), &QPushButton::clicked, this, &TAutoCfg::OpenRoomOptions);
}
