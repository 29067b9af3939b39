#pragma once
// The configuration window: every choice of a configuration file on twelve
// pages under a two-row tab bar, five group boxes that stay whatever the
// page, and Save, Cancel, About and Help. Each page and box is a part that
// owns its controls and moves them to and from a record; the window builds
// the parts, drives their loads, stores and checks in order, and runs the
// commands. The controls are the working copy: only Save writes them into
// the window's own record.
#include "config/DialogCancel.h"
#include "config/TEffectsControlPage.h"

#include <QColor>
#include <QDialog>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TCfgPart;
class TCfgRec;
class TEngine;
class TEngineLibrary;
class BvButton;
class BvPanel;
class TAudioOptionsBox;
class TColorsPage;
class TConfigFileBox;
class TDisplayOptionsBox;
class TEffectTypePage;
class TImageSelectionBox;
class TMapsPage;
class TMasksPage;
class TMirrorsPage;
class TRoomsPage;
class TScriptsPage;
class TSurfacesPage;
class TTimingBox;
class TWanderingPage;

class TAutoCfg : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kPageCount = 12;
    using Family = TEffectsControlPage::Family;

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

    // --- the window's parts ---
    BvPanel* LeftBlock() const { return leftBlock; }
    BvPanel* PageArea() const { return pageArea; }
    BvPanel* Page(int index) const { return pages[std::size_t(index)]; }
    BvButton* Tab(int index) const { return tabs[std::size_t(index)]; }
    TEffectsControlPage& EffectsControl() const { return *effectsControl; }
    // The effect-type page of a family (Kaleidoscopes, Mirrors, 3D Mirrors,
    // Funnels).
    TEffectTypePage& TypePage(Family family) const { return *typePages[std::size_t(family)]; }
    TMirrorsPage& Mirrors() const { return *mirrors; }
    TWanderingPage& Wandering() const { return *wandering; }
    TMasksPage& Masks() const { return *masks; }
    TRoomsPage& Rooms() const { return *rooms; }
    TSurfacesPage& Surfaces() const { return *surfaces; }
    TMapsPage& Maps() const { return *maps; }
    TColorsPage& Colors() const { return *colors; }
    TScriptsPage& Scripts() const { return *scripts; }
    TTimingBox& Timing() const { return *timing; }
    TDisplayOptionsBox& DisplayOptions() const { return *displayOptions; }
    TImageSelectionBox& ImageSelection() const { return *imageSelection; }
    TAudioOptionsBox& AudioOptions() const { return *audioOptions; }
    TConfigFileBox& ConfigFile() const { return *configFile; }
    BvButton* SaveButton() const { return saveButton; }
    BvButton* CancelButton() const { return cancelButton; }
    BvButton* AboutButton() const { return aboutButton; }
    BvButton* HelpButton() const { return helpButton; }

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
    QSize previewSize;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void reject() override;

  private:
    void BuildLeftBlock();
    void BuildTabBar();
    void BuildPages();
    void BuildGroupBoxes();
    void BuildBottomButtons();
    void RescaleWindow();
    void ApplySystemScheme();
    void BindHandlers();
    void BuildCatalogueRows();
    // Whether each family's type page has a checked row.
    std::array<bool, TEffectsControlPage::kFamilyCount> TypesChosen() const;
    // The codes of the checked type rows: kaleidoscopes, mirrors, funnels,
    // then 3D mirrors.
    std::vector<std::int16_t> CheckedTypeCodes() const;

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

    BvPanel* leftBlock = nullptr;
    BvPanel* tabBar = nullptr;
    BvPanel* pageArea = nullptr;
    std::array<BvPanel*, kPageCount> pages{};
    std::array<BvButton*, kPageCount> tabs{};

    TEffectsControlPage* effectsControl = nullptr;
    std::array<TEffectTypePage*, TEffectsControlPage::kFamilyCount> typePages{};
    TMirrorsPage* mirrors = nullptr;
    TWanderingPage* wandering = nullptr;
    TMasksPage* masks = nullptr;
    TRoomsPage* rooms = nullptr;
    TSurfacesPage* surfaces = nullptr;
    TMapsPage* maps = nullptr;
    TColorsPage* colors = nullptr;
    TScriptsPage* scripts = nullptr;
    TTimingBox* timing = nullptr;
    TDisplayOptionsBox* displayOptions = nullptr;
    TImageSelectionBox* imageSelection = nullptr;
    TAudioOptionsBox* audioOptions = nullptr;
    TConfigFileBox* configFile = nullptr;
    // Every part that shows and stores record values, in the order of the
    // loads and stores.
    std::vector<TCfgPart*> parts;

    BvPanel* bottomPanel = nullptr;
    BvButton* saveButton = nullptr;
    BvButton* cancelButton = nullptr;
    BvButton* aboutButton = nullptr;
    BvButton* helpButton = nullptr;
};
