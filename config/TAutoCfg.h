#pragma once
// The configuration window: every choice of a configuration file on twelve
// pages under a two-row tab bar, five group boxes that stay whatever the
// page, and Save, Cancel, About and Help. The controls are the working copy;
// only Save writes them into the window's own record.
//
// The controls are public: the option dialogs opened from the pages and the
// tests work on them directly.
#include "config/DialogCancel.h"

#include <QColor>
#include <QDialog>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class TCfgRec;
class TEngine;
class BvArray;
class BvButton;
class BvDrop;
class BvEditNo;
class BvOpt;
class BvPanel;
class BvSlider;
class BvText;
class BvTitleBox;
class ACImgBox;
class TEngineLibrary;

class TAutoCfg : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kPageCount = 12;
    // The effect-type lists in the order of their pages, then the surfaces.
    enum TypeList : int {
        kKaleidoList,
        kMirrorList,
        k3DMirrorList,
        kFunnelList,
        kSurfaceList,
        kTypeListCount
    };
    // The family check boxes and sliders of "Effects Control".
    enum Family : int { kKaleidoscopes, kMirrors, k3DMirrors, kFunnels, kFamilyCount };

    // Either pointer may be null: the window then makes and owns its own
    // engine, and a record read from the engine's configuration file.
    TAutoCfg(TCfgRec* record, TEngine* engine, QWidget* parent = nullptr);
    ~TAutoCfg() override;

    void SelectPage(int index);
    int CurrentPage() const { return currentPage; }

    // Shows a record in the controls; the first call builds the catalogue
    // rows. keepPath leaves a path that names no file as it is ("New").
    void LoadControls(TCfgRec* source, bool keepPath = false);
    // Writes every control into the record; the checks run before.
    void StoreControls(TCfgRec* target);

    // --- configuration file commands ---
    bool ValidateSettings();
    void SaveAndClose();
    void LoadConfigFile();
    void NewConfigFile();
    void SaveConfigFileAs();

    // --- gallery, folders, scripts, help and about ---
    void AddGalleryImage();
    void AddImagesFromDirectory();
    void RemoveGalleryImages();
    void PreviewGalleryImage();
    void SelectImageDirectory();
    void SelectAudioDirectory();
    void AddScripts();
    void RemoveSelectedScripts();
    void ShowHelp();
    void ShowAbout();
    void OpenAnimateColorsOptions();
    void OpenRoomOptions();

    static void ShowSliderValue(BvSlider* slider, BvText* label);
    static void SetAllOptions(const std::vector<QCheckBox*>& list, bool value);

    // The window's lists and folders, shown in the lists and path labels.
    void SetGallery(std::vector<std::string> paths);
    void SetScripts(std::vector<std::string> paths);
    void SetPictureFolder(const std::string& folder);
    void SetAudioFolder(const std::string& folder);
    // Shows the window's configuration path in its label.
    void ShowConfigPath();

    TCfgRec* record = nullptr;
    TEngine* engine = nullptr;
    bool ownsEngine = false;
    // The effect library of an engine the window built itself: opened right
    // after the engine, closed before it goes.
    std::unique_ptr<TEngineLibrary> ownLibrary;
    bool ownsRecord = false;
    bool controlsFilled = false;
    std::string configPath;
    std::string pictureDialogFolder;
    std::string lastPreviewedPath;
    std::string pictureFolder;
    std::string audioFolder;
    std::vector<std::string> gallery;
    std::vector<std::string> scripts;
    QSize previewSize;

    // --- left block and tab bar ---
    BvPanel* leftBlock = nullptr;
    BvPanel* tabBar = nullptr;
    BvPanel* pageArea = nullptr;
    std::array<BvPanel*, kPageCount> pages{};
    std::array<BvButton*, kPageCount> tabs{};

    // --- "Effects Control" ---
    BvOpt* randomEffects = nullptr;
    BvSlider* effectsSlider = nullptr;
    BvText* effectsValue = nullptr;
    BvPanel* familyPanel = nullptr;
    std::array<BvOpt*, kFamilyCount> familyOpts{};
    std::array<BvSlider*, kFamilyCount> familySliders{};
    std::array<BvText*, kFamilyCount> familyValues{};
    BvEditNo* rendersPerGroup = nullptr;
    BvEditNo* libraryPercent = nullptr;
    BvOpt* scriptedSequences = nullptr;
    BvSlider* scriptsSlider = nullptr;
    BvText* scriptsValue = nullptr;

    // --- the effect-type pages and "Surfaces" ---
    std::array<BvArray*, kTypeListCount> typeLists{};
    std::array<std::vector<QCheckBox*>, kTypeListCount> typeOpts;
    std::array<BvButton*, kTypeListCount> selectAll{};
    std::array<BvButton*, kTypeListCount> selectNone{};
    BvTitleBox* mirrorTransforms = nullptr;
    std::array<BvOpt*, 4> distortions{};

    // --- "Wandering" ---
    BvArray* wanderList = nullptr;
    std::vector<QCheckBox*> wanderOpts;
    BvOpt* disableWandering = nullptr;
    BvEditNo* wanderSeconds = nullptr;
    BvDrop* shiftType = nullptr;
    BvDrop* centering = nullptr;
    BvDrop* centerMode = nullptr;
    BvOpt* tileZooming = nullptr;
    BvOpt* randomRotations = nullptr;

    // --- "Masks" ---
    BvSlider* maskSlider = nullptr;
    BvText* maskValue = nullptr;
    BvDrop* maskBackground = nullptr;
    BvDrop* maskMode = nullptr;
    BvTitleBox* maskShapesBox = nullptr;
    std::array<BvOpt*, 5> maskShapes{};
    BvOpt* maskRandomBackground = nullptr;
    BvOpt* maskRandomStencils = nullptr;

    // --- "Rooms" ---
    BvSlider* roomsSlider = nullptr;
    BvText* roomsValue = nullptr;
    BvArray* roomList = nullptr;
    std::vector<QCheckBox*> roomOpts;
    BvDrop* roomSelection = nullptr;
    BvEditNo* roomSeconds = nullptr;
    BvOpt* randomViews = nullptr;
    BvOpt* roamingMotion = nullptr;
    BvOpt* randomMotionChoice = nullptr;
    BvOpt* patternFreezes = nullptr;
    BvButton* roomOptionsButton = nullptr;

    // --- "Surfaces" and "Maps" ---
    BvSlider* surfacesSlider = nullptr;
    BvText* surfacesValue = nullptr;
    BvSlider* mappingSlider = nullptr;
    BvText* mappingValue = nullptr;
    BvArray* mapList = nullptr;
    std::vector<BvOpt*> mapOpts;
    std::vector<BvSlider*> mapSliders;
    std::vector<BvText*> mapValues;

    // --- "Colors" ---
    BvSlider* colorsSlider = nullptr;
    BvText* colorsValue = nullptr;
    BvOpt* randomColorMethod = nullptr;
    BvPanel* colorizePanel = nullptr;
    std::array<BvOpt*, 5> colorizeMethods{};
    BvPanel* cyclePanel = nullptr;
    BvOpt* switchColors = nullptr;
    BvOpt* forwardReverse = nullptr;
    BvOpt* useCurrentColors = nullptr;
    BvButton* animateColorsButton = nullptr;

    // --- "Scripts" ---
    BvArray* scriptList = nullptr;
    BvDrop* scriptSelection = nullptr;
    BvButton* addScriptsButton = nullptr;
    BvButton* removeScriptsButton = nullptr;

    // --- group boxes ---
    BvTitleBox* timingBox = nullptr;
    BvEditNo* imageMinutes = nullptr;
    BvEditNo* renderSeconds = nullptr;
    BvTitleBox* displayBox = nullptr;
    BvOpt* backgroundRevert = nullptr;
    BvTitleBox* imageBox = nullptr;
    BvDrop* imageSource = nullptr;
    BvDrop* imageSequence = nullptr;
    BvArray* galleryList = nullptr;
    BvButton* addImageButton = nullptr;
    BvButton* dirAddButton = nullptr;
    BvButton* removeImagesButton = nullptr;
    ACImgBox* previewBox = nullptr;
    BvText* imageFolderLabel = nullptr;
    BvButton* imageFolderButton = nullptr;
    BvOpt* imageSubfolders = nullptr;
    BvTitleBox* audioBox = nullptr;
    BvOpt* playAudio = nullptr;
    BvOpt* audioLoop = nullptr;
    BvOpt* showPlayer = nullptr;
    BvOpt* audioRandom = nullptr;
    BvDrop* audioSource = nullptr;
    BvText* audioFolderLabel = nullptr;
    BvButton* audioFolderButton = nullptr;
    BvOpt* audioSubfolders = nullptr;
    BvTitleBox* configBox = nullptr;
    BvText* configPathLabel = nullptr;
    BvButton* loadButton = nullptr;
    BvButton* newButton = nullptr;
    BvButton* saveAsButton = nullptr;

    // --- bottom buttons ---
    BvPanel* bottomPanel = nullptr;
    BvButton* saveButton = nullptr;
    BvButton* cancelButton = nullptr;
    BvButton* aboutButton = nullptr;
    BvButton* helpButton = nullptr;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void reject() override;

  private:
    void BuildLeftBlock();
    void BuildTabBar();
    void BuildEffectsControlPage(BvPanel* page);
    void BuildTypePages();
    void BuildWanderingPage(BvPanel* page);
    void BuildMasksPage(BvPanel* page);
    void BuildRoomsPage(BvPanel* page);
    void BuildSurfacesPage(BvPanel* page);
    void BuildMapsPage(BvPanel* page);
    void BuildColorsPage(BvPanel* page);
    void BuildScriptsPage(BvPanel* page);
    void BuildGroupBoxes();
    void BuildBottomButtons();
    void RescaleWindow();
    void ApplySystemScheme();
    void BindHandlers();
    void BuildCatalogueRows();
    void BindSlider(BvSlider* slider, BvText* label);
    std::vector<BvText*> BoldValueLabels() const;

    void LoadEffectsControl(const TCfgRec& source);
    void LoadTypeLists(const TCfgRec& source);
    void LoadWandering(const TCfgRec& source);
    void LoadMasks(const TCfgRec& source);
    void LoadRooms(const TCfgRec& source);
    void LoadSurfacesAndMaps(const TCfgRec& source);
    void LoadColors(const TCfgRec& source);
    void LoadGroupBoxes(const TCfgRec& source);
    void StoreEffectsControl(TCfgRec& target);
    std::vector<std::int16_t> CollectCheckedCodes() const;
    void StoreWandering(TCfgRec& target);
    void StoreMasksAndRooms(TCfgRec& target);
    void StoreSurfacesMapsColors(TCfgRec& target);
    void StoreGroupBoxes(TCfgRec& target);
    void StoreEnabledFlags(TCfgRec& target, const std::vector<std::int16_t>& codes);

    // The one place the window asks for a file name; the image library's
    // dialogs plug in here.
    bool RunOpenFileDialog(std::string& fileName, const QString& title, const std::string& folder,
                           const QString& description, const QString& pattern);
    bool RunSaveFileDialog(std::string& fileName, const QString& title, const std::string& folder,
                           const QString& description, const QString& pattern, const QString& extension);
    // Writes record to path; false with a message when nothing was written.
    bool WriteRecordTo(TCfgRec& target, std::string& path);

    int currentPage = 0;
    QColor background;
};
