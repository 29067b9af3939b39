// The configuration window driven as a user drives it: pages, controls,
// Save, Save As, Load, New and every check before a save.
#include "config/ACImgBox.h"
#include "config/TAutoCfg.h"
#include "controls/BvArray.h"
#include "controls/BvButton.h"
#include "controls/BvDrop.h"
#include "controls/BvEditNo.h"
#include "controls/BvOpt.h"
#include "controls/BvPanel.h"
#include "controls/BvSlider.h"
#include "controls/BvText.h"
#include "controls/BvTitleBox.h"
#include "controls/PromptOK.h"
#include "data/TCfgFile.h"
#include "data/TCfgRec.h"
#include "engine/EngineTestEnv.h"
#include "engine/TEngine.h"
#include "imagelib/DialogDriver.h"
#include "platform/LeBytes.h"
#include "platform/UiStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

namespace {

std::vector<char> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class AutoCfgTest : public testing::Test {
  protected:
    void SetUp() override {
        ApplyUiStyle('W', 'n', false);
        SetPromptReceiver([this](const QString& text) { messages.push_back(text); });
        window = std::make_unique<TAutoCfg>(nullptr, nullptr);
        window->show();
    }
    void TearDown() override {
        window.reset();
        SetPromptReceiver({});
        ApplyUiStyle('W', 'n', false);
    }

    std::string Path(const QString& name) const { return folders.Path(name).toStdString(); }

    // A state every check passes: defaults of a new configuration, the
    // desktop as the picture source, no audio.
    void MakeValid() {
        TCfgRec fresh(window->engine);
        fresh.SetNewDefaults();
        fresh.configPath = window->configPath;
        window->LoadControls(&fresh, true);
        window->imageSource->SetKey(0);
        window->playAudio->setChecked(false);
        messages.clear();
    }

    // Runs `act` on the file dialog the next command opens, then runs the
    // command; the dialog is answered from inside its own modal loop.
    void WithFileDialog(const std::function<void(QFileDialog&)>& act, const std::function<void()>& command) {
        bool answered = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                poll.stop();
                answered = true;
                act(*dialog);
            }
        });
        poll.start();
        command();
        EXPECT_TRUE(answered) << "no file dialog opened";
    }
    // Chooses path through the dialog's own interface, as a user would, once
    // the dialog has listed the configuration files of its folder (so a
    // listing that comes late cannot select another file under the
    // choice): the file's row is clicked when it exists, else its name is
    // typed; then the dialog's accept button is pressed.
    static std::function<void(QFileDialog&)> Choose(const std::string& path) {
        return [path](QFileDialog& dialog) {
            const QFileInfo file(QString::fromStdString(path));
            auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(list && name);
            if (QFileInfo(file.absolutePath()).isDir()) {
                dialog.setDirectory(file.absolutePath());
                const int files = QDir(file.absolutePath()).entryList({"*.qfg"}, QDir::Files).size();
                const bool listed = DialogDriver::WaitFor([&] { return ListedFiles(*list) == files; });
                EXPECT_TRUE(listed) << "the dialog did not list " << file.absolutePath().toStdString();
            }
            const QModelIndexList rows =
                list->model()->match(list->model()->index(0, 0, list->rootIndex()), Qt::DisplayRole,
                                     file.fileName(), 1, Qt::MatchExactly);
            if (file.exists() && !rows.isEmpty()) {
                list->selectionModel()->setCurrentIndex(rows.first(), QItemSelectionModel::ClearAndSelect |
                                                                          QItemSelectionModel::Rows);
            } else {
                list->clearSelection();
                name->setText(QString::fromStdString(path));
            }
            EXPECT_EQ(dialog.selectedFiles().value(0).toStdString(), path);
            AcceptButton(dialog)->click();
            EXPECT_EQ(dialog.result(), QDialog::Accepted) << "the dialog did not take " << path;
        };
    }
    // Files (not folders) the dialog's list shows for the folder it is in.
    static int ListedFiles(const QListView& list) {
        const QModelIndex root = list.rootIndex();
        int count = 0;
        for (int row = 0; row < list.model()->rowCount(root); ++row)
            if (!list.model()->hasChildren(list.model()->index(row, 0, root)) &&
                QFileInfo(list.model()->index(row, 0, root).data(QFileSystemModel::FilePathRole).toString())
                    .isFile())
                ++count;
        return count;
    }
    static QAbstractButton* AcceptButton(QFileDialog& dialog) {
        auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        for (QAbstractButton* button : box->buttons())
            if (box->buttonRole(button) == QDialogButtonBox::AcceptRole) return button;
        return nullptr;
    }

    ScopedXdgFolders folders;
    std::vector<QString> messages;
    std::unique_ptr<TAutoCfg> window;
};

// --- window and pages ----------------------------------------------------------

TEST_F(AutoCfgTest, OpensAtTheDesignSizeOnTheFirstPage) {
    EXPECT_EQ(window->size(), QSize(844, 398));
    EXPECT_EQ(window->windowTitle(), "Quorella Configuration");
    EXPECT_TRUE(window->ownsEngine);
    EXPECT_TRUE(window->ownsRecord);
    EXPECT_EQ(window->CurrentPage(), 0);
    EXPECT_TRUE(window->pages[0]->isVisible());
    EXPECT_TRUE(window->tabs[0]->IsSelected());
    EXPECT_EQ(window->leftBlock->geometry(), QRect(8, 8, 364, 198));
    EXPECT_EQ(window->imageBox->geometry(), QRect(381, 8, 454, 224));
    // No file yet: the window will save to the per-user "Quorella.qfg".
    EXPECT_EQ(window->configPath, window->engine->userFolder + "Quorella.qfg");
    EXPECT_EQ(window->configPathLabel->text().isEmpty(), false);
}

TEST_F(AutoCfgTest, TabsSwitchPagesAndTheirMarks) {
    for (int index = 0; index < TAutoCfg::kPageCount; ++index) {
        QTest::mouseClick(window->tabs[index], Qt::LeftButton);
        EXPECT_EQ(window->CurrentPage(), index);
        for (int other = 0; other < TAutoCfg::kPageCount; ++other) {
            EXPECT_EQ(window->pages[other]->isVisible(), other == index) << index << " " << other;
            EXPECT_EQ(window->tabs[other]->IsSelected(), other == index);
        }
    }
    window->SelectPage(TAutoCfg::kPageCount);
    window->SelectPage(-1);
    window->SelectPage(11);
    EXPECT_EQ(window->CurrentPage(), 11);
    EXPECT_TRUE(window->pages[11]->isVisible());
}

TEST_F(AutoCfgTest, SelectNoneClearsOnlyItsOwnList) {
    MakeValid();
    auto& kaleidos = window->typeOpts[TAutoCfg::kKaleidoList];
    auto& mirrors = window->typeOpts[TAutoCfg::kMirrorList];
    ASSERT_FALSE(kaleidos.empty());
    ASSERT_FALSE(mirrors.empty());
    window->SelectPage(1);
    QTest::mouseClick(window->selectNone[TAutoCfg::kKaleidoList], Qt::LeftButton);
    for (QCheckBox* box : kaleidos)
        EXPECT_FALSE(box->isChecked());
    for (QCheckBox* box : mirrors)
        EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(window->familyOpts[TAutoCfg::kKaleidoscopes]->isChecked());
    QTest::mouseClick(window->selectAll[TAutoCfg::kKaleidoList], Qt::LeftButton);
    for (QCheckBox* box : kaleidos)
        EXPECT_TRUE(box->isChecked());
}

TEST_F(AutoCfgTest, EveryCatalogueMapHasItsRowAndEachSliderItsOwnLabel) {
    const auto& maps = window->engine->catalogue.mapNames;
    ASSERT_EQ(window->mapOpts.size(), maps.size());
    ASSERT_GE(maps.size(), 2u);
    window->mapSliders[0]->setValue(1);
    window->mapSliders[1]->setValue(1);
    window->mapSliders[1]->setValue(7);
    EXPECT_EQ(window->mapValues[1]->text(), "7");
    EXPECT_EQ(window->mapValues[0]->text(), "1");
    window->maskSlider->setValue(42);
    EXPECT_EQ(window->maskValue->text(), "42");
}

TEST_F(AutoCfgTest, PreviewBoxCountsTheGallery) {
    window->SetGallery({});
    EXPECT_EQ(window->previewBox->imageCount, 0);
    window->SetGallery({"/b/two.jpg", "/a/one.jpg"});
    EXPECT_EQ(window->previewBox->imageCount, 2);
    EXPECT_EQ(window->gallery.front(), "/a/one.jpg") << "the gallery is kept sorted";
}

TEST_F(AutoCfgTest, RescaledWindowKeepsPagesFillingThePageArea) {
    window.reset();
    // The engine applies the user's style when it starts; the size letter
    // is chosen after that, before the window lays itself out.
    TEngine engine(nullptr, "QuorelSS");
    ApplyUiStyle('W', 'h', false);
    window = std::make_unique<TAutoCfg>(nullptr, &engine);
    EXPECT_EQ(window->size(), QSize(1381, 672));
    EXPECT_EQ(window->leftBlock->geometry(), QRect(13, 14, 596, 334));
    for (BvPanel* page : window->pages)
        EXPECT_EQ(page->geometry(), window->pageArea->rect());
}

// --- controls and the record ------------------------------------------------------

// Records that the controls must give back byte for byte: the defaults of
// a new configuration, and one with the random colour method off (the
// "Use current Animate Colors Options" switch then shows on).
struct UnchangedCase {
    const char* name;
    std::function<void(TCfgRec&)> arrange;
};

class AutoCfgUnchanged : public AutoCfgTest, public testing::WithParamInterface<UnchangedCase> {};

TEST_P(AutoCfgUnchanged, FillingAndStoringKeepsEveryOptionByte) {
    TCfgRec source(window->engine);
    source.SetNewDefaults();
    source.blockA[kAAlwaysOne] = 0;
    source.blockA[9] = 0;
    source.blockA[kAByte24] = 0;
    source.blockA[kAByte13] = 0x5A; // shown by no control
    source.blockB[40] = 0x77;
    GetParam().arrange(source);
    const auto a = source.blockA;
    const auto b = source.blockB;
    window->LoadControls(&source, true);
    window->StoreControls(&source);
    for (int i = 0; i < kCfgBlockSize; ++i) {
        if (i == kAAlwaysOne || i == 9 || i == kAByte24)
            EXPECT_EQ(source.blockA[i], 1) << "block A byte " << i;
        else
            EXPECT_EQ(source.blockA[i], a[i]) << "block A byte " << i;
        EXPECT_EQ(source.blockB[i], b[i]) << "block B byte " << i;
    }
}

const UnchangedCase kUnchangedCases[] = {
    {"Defaults", [](TCfgRec&) {}},
    {"RandomColorMethodOff", [](TCfgRec& r) { r.blockB[kBRandomColorMethod] = 0; }},
};

INSTANTIATE_TEST_SUITE_P(Records, AutoCfgUnchanged, testing::ValuesIn(kUnchangedCases),
                         [](const testing::TestParamInfo<UnchangedCase>& info) { return info.param.name; });

// A configuration with the random colour method off, opened and saved
// without an edit, comes back from its file with the method still off.
TEST_F(AutoCfgTest, SavingAnUneditedFileKeepsTheColorMethodOff) {
    TCfgRec source(window->engine);
    source.SetNewDefaults();
    source.blockA[kAImageSource] = 'D';
    source.blockB[kBRandomColorMethod] = 0;
    std::string path = Path("colors-off.qfg");
    ASSERT_TRUE(source.WriteConfigFile(path));
    window->engine->SaveQfgPath(path);
    window = std::make_unique<TAutoCfg>(nullptr, nullptr);
    ASSERT_EQ(window->configPath, path);
    EXPECT_FALSE(window->randomColorMethod->isChecked());
    EXPECT_TRUE(window->useCurrentColors->isChecked());
    window->playAudio->setChecked(false);
    QTest::mouseClick(window->saveButton, Qt::LeftButton);
    EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
    TCfgRec read(window->engine);
    ASSERT_TRUE(read.ReadConfigFile(path));
    EXPECT_EQ(read.blockB[kBRandomColorMethod], 0);
}

TEST_F(AutoCfgTest, RandomShiftChoiceKeepsTheTileOrImageByte) {
    TCfgRec source(window->engine);
    source.blockA[kAShiftType] = 1;
    source.blockA[kAShiftRandom] = 0;
    window->LoadControls(&source, true);
    window->shiftType->SetKey(2);
    window->StoreControls(&source);
    EXPECT_EQ(source.blockA[kAShiftType], 1);
    EXPECT_EQ(source.blockA[kAShiftRandom], 1);
    window->LoadControls(&source, true);
    EXPECT_EQ(window->shiftType->GetKey(), 2);
}

// The byte follows "Randomly choose from below:" alone; the other switch
// is never stored.
TEST_F(AutoCfgTest, ColorMethodByteFollowsTheRandomSwitchOnly) {
    TCfgRec target(window->engine);
    struct Case {
        bool random, current;
        int stored;
    };
    for (const Case c :
         {Case{false, false, 0}, Case{true, true, 1}, Case{true, false, 1}, Case{false, true, 0}}) {
        window->randomColorMethod->setChecked(c.random);
        window->useCurrentColors->setChecked(c.current);
        window->StoreControls(&target);
        EXPECT_EQ(target.blockB[kBRandomColorMethod], c.stored) << c.random << c.current;
    }
}

TEST_F(AutoCfgTest, FolderListIsDroppedOnlyWhenTheFolderOrItsSubfolderSwitchChanges) {
    TCfgRec target(window->engine);
    target.pictureFolder = "/pictures/";
    target.blockA[kASubfolders] = 'Y';
    target.folderFiles = {"a.jpg"};
    target.folderFileCount = 1;
    window->LoadControls(&target, true);
    window->StoreControls(&target);
    EXPECT_EQ(target.folderFileCount, 1);
    window->imageSubfolders->setChecked(false);
    window->StoreControls(&target);
    EXPECT_EQ(target.blockA[kASubfolders], ' ');
    EXPECT_EQ(target.folderFileCount, 0);
    EXPECT_TRUE(target.folderFiles.empty());
}

struct SecondsCase {
    const char* text;
    int stored;
};

class AutoCfgSeconds : public AutoCfgTest, public testing::WithParamInterface<SecondsCase> {};

// Both are 16-bit counts of seconds: a bigger number must not wrap and 0
// would never change the pattern or the room.
TEST_P(AutoCfgSeconds, WanderAndRoomSecondsStayInTheirShortRange) {
    TCfgRec target(window->engine);
    window->wanderSeconds->setText(GetParam().text);
    window->roomSeconds->setText(GetParam().text);
    window->StoreControls(&target);
    EXPECT_EQ(target.wanderInterval, GetParam().stored == -1 ? 8 : GetParam().stored);
    EXPECT_EQ(target.roomInterval, GetParam().stored == -1 ? 30 : GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Values, AutoCfgSeconds,
                         testing::Values(SecondsCase{"99999", 32767}, SecondsCase{"32768", 32767},
                                         SecondsCase{"0", 1}, SecondsCase{"-5", 1}, SecondsCase{"45", 45},
                                         SecondsCase{"", -1}));

TEST_F(AutoCfgTest, NumberEditsStoreTheirReplacementValues) {
    TCfgRec target(window->engine);
    window->rendersPerGroup->setText("-3");
    window->libraryPercent->setText("101");
    window->imageMinutes->setText("");
    window->renderSeconds->setText("-1");
    window->StoreControls(&target);
    EXPECT_EQ(LeGet16(target.blockA.data(), kARendersPerGroup), 1);
    EXPECT_EQ(LeGet16(target.blockB.data(), kBLibraryPercent), 22);
    EXPECT_EQ(LeGet32(target.blockA.data(), kAImageMinutes), 0);
    EXPECT_EQ(LeGet16(target.blockA.data(), kARenderSeconds), 0);
}

// --- every page changed, saved and read back ---------------------------------------

TEST_F(AutoCfgTest, SaveWritesWhatEveryPageShowsAndRecordsThePath) {
    MakeValid();
    const std::string script = Path("one.qsc");
    auto toggle = [](QCheckBox* box) { box->setChecked(!box->isChecked()); };
    for (int page = 0; page < TAutoCfg::kPageCount; ++page)
        QTest::mouseClick(window->tabs[page], Qt::LeftButton);

    window->effectsSlider->setValue(6);
    window->rendersPerGroup->setText("9");
    window->libraryPercent->setText("50");
    window->familySliders[TAutoCfg::kMirrors]->setValue(3);
    window->scriptedSequences->setChecked(true);
    toggle(window->typeOpts[TAutoCfg::kKaleidoList][0]);
    toggle(window->typeOpts[TAutoCfg::kMirrorList][1]);
    toggle(window->distortions[2]);
    toggle(window->typeOpts[TAutoCfg::k3DMirrorList][0]);
    toggle(window->typeOpts[TAutoCfg::kFunnelList][0]);
    toggle(window->wanderOpts[0]);
    window->wanderSeconds->setText("12");
    window->shiftType->SetKey(1);
    window->centering->SetKey(1);
    toggle(window->tileZooming);
    window->maskSlider->setValue(40);
    window->maskMode->SetKey(1);
    toggle(window->maskShapes[4]);
    window->roomsSlider->setValue(55);
    window->roomSelection->SetKey(1);
    window->roomSeconds->setText("44");
    toggle(window->roomOpts[3]);
    window->surfacesSlider->setValue(77);
    toggle(window->typeOpts[TAutoCfg::kSurfaceList][0]);
    window->mappingSlider->setValue(12);
    toggle(window->mapOpts[0]);
    window->mapSliders[0]->setValue(5);
    window->colorsSlider->setValue(66);
    toggle(window->colorizeMethods[0]);
    window->scriptSelection->SetKey(0);
    window->SetScripts({script});
    window->imageMinutes->setText("5");
    window->renderSeconds->setText("20");
    toggle(window->backgroundRevert);

    const std::string path = window->configPath;
    QTest::mouseClick(window->saveButton, Qt::LeftButton);
    EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
    EXPECT_EQ(window->result(), kDialogSave);
    EXPECT_EQ(window->engine->cfgFilePath, path);

    TCfgRec read(window->engine);
    ASSERT_TRUE(read.ReadConfigFile(path));
    const auto& a = read.blockA;
    const auto& b = read.blockB;
    EXPECT_EQ(a[kAEffectsWeight], 6);
    EXPECT_EQ(LeGet16(a.data(), kARendersPerGroup), 9);
    EXPECT_EQ(LeGet16(b.data(), kBLibraryPercent), 50);
    EXPECT_EQ(a[kAMirrorWeight], 3);
    EXPECT_EQ(a[kAScriptsOn], 1);
    EXPECT_EQ(read.wanderInterval, 12);
    EXPECT_EQ(a[kAShiftType], 1);
    EXPECT_EQ(a[kAShiftRandom], 0);
    EXPECT_EQ(a[kACentering], 1);
    EXPECT_EQ(LeGet16(b.data(), kBMaskPercent), 40);
    EXPECT_EQ(LeGet16(b.data(), kBMaskMode), 1);
    EXPECT_EQ(LeGet16(b.data(), kBRoomsPercent), 55);
    EXPECT_EQ(a[kARoomSelection], 'r');
    EXPECT_EQ(read.roomInterval, 44);
    EXPECT_EQ(a[kASurfacePercent], 77);
    EXPECT_EQ(LeGet16(b.data(), kBMappingPercent), 12);
    EXPECT_EQ(read.mapRecords[0].frequency, 5);
    EXPECT_EQ(LeGet16(b.data(), kBColorPercent), 66);
    EXPECT_EQ(a[kAScriptSelection], 0);
    EXPECT_EQ(read.scripts, std::vector<std::string>{script});
    EXPECT_EQ(LeGet32(a.data(), kAImageMinutes), 5);
    EXPECT_EQ(LeGet16(a.data(), kARenderSeconds), 20);
    EXPECT_EQ(a[kAImageSource], 'D');

    // The file holds the window's record exactly.
    std::string again = Path("again.qfg");
    ASSERT_TRUE(TCfgFile::Write(*window->record, again));
    EXPECT_EQ(FileBytes(path), FileBytes(again));

    // Reopened, the window shows what was saved.
    window = std::make_unique<TAutoCfg>(nullptr, nullptr);
    EXPECT_EQ(window->configPath, path);
    EXPECT_EQ(window->effectsSlider->value(), 6);
    EXPECT_EQ(window->roomSelection->GetKey(), 1);
    EXPECT_EQ(window->scripts, std::vector<std::string>{script});
}

// --- validation ---------------------------------------------------------------------

struct ValidationCase {
    const char* name;
    std::function<void(TAutoCfg&)> arrange;
    const char* message; // null: passes
};

class AutoCfgValidation : public AutoCfgTest, public testing::WithParamInterface<ValidationCase> {};

TEST_P(AutoCfgValidation, ShowsTheFirstProblemOnly) {
    MakeValid();
    GetParam().arrange(*window);
    const bool passed = window->ValidateSettings();
    if (!GetParam().message) {
        EXPECT_TRUE(passed);
        EXPECT_TRUE(messages.empty());
        return;
    }
    EXPECT_FALSE(passed);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front().toStdString(), GetParam().message);
}

void NoRows(TAutoCfg& w, int list) {
    TAutoCfg::SetAllOptions(w.typeOpts[list], false);
}

const ValidationCase kValidationCases[] = {
    {"Valid", [](TAutoCfg&) {}, nullptr},
    {"NothingToShow",
     [](TAutoCfg& w) {
         w.randomEffects->setChecked(false);
         w.scriptedSequences->setChecked(false);
         w.familyOpts[0]->setChecked(false);
         w.imageSource->SetKey(2);
     },
     "Please check Random Effects and/or Scripted Sequences (Effects Control)!"},
    {"ScriptsWithoutFiles",
     [](TAutoCfg& w) {
         w.randomEffects->setChecked(false);
         w.scriptedSequences->setChecked(true);
     },
     "Please specify at least one Script File (Scripts)!"},
    {"ScriptsWithFiles",
     [](TAutoCfg& w) {
         w.randomEffects->setChecked(false);
         w.scriptedSequences->setChecked(true);
         w.SetScripts({"/s/a.qsc"});
     },
     nullptr},
    {"RandomEffectsIgnoreTheScriptList", [](TAutoCfg& w) { w.scriptedSequences->setChecked(true); }, nullptr},
    {"NoFamily",
     [](TAutoCfg& w) {
         for (BvOpt* opt : w.familyOpts)
             opt->setChecked(false);
     },
     "Please check at least one of Kaleidoscopes, Mirrors, 3D Mirrors or Funnels (Effects Control)!"},
    {"RendersEmpty", [](TAutoCfg& w) { w.rendersPerGroup->setText(""); },
     "Invalid Random Renders Per Group (Effects Control)!"},
    {"RendersZero", [](TAutoCfg& w) { w.rendersPerGroup->setText("0"); },
     "Invalid Random Renders Per Group (Effects Control)!"},
    {"RendersOne", [](TAutoCfg& w) { w.rendersPerGroup->setText("1"); }, nullptr},
    {"NoKaleidoscopeType", [](TAutoCfg& w) { NoRows(w, TAutoCfg::kKaleidoList); },
     "Please check at least one Kaleidoscope type (Kaleidoscopes)!"},
    {"NoKaleidoscopeTypeButFamilyOff",
     [](TAutoCfg& w) {
         NoRows(w, TAutoCfg::kKaleidoList);
         w.familyOpts[TAutoCfg::kKaleidoscopes]->setChecked(false);
     },
     nullptr},
    {"NoMirrorType", [](TAutoCfg& w) { NoRows(w, TAutoCfg::kMirrorList); },
     "Please check at least one Mirror Pattern type (Mirrors)!"},
    {"FunnelsBefore3DMirrors",
     [](TAutoCfg& w) {
         NoRows(w, TAutoCfg::kFunnelList);
         NoRows(w, TAutoCfg::k3DMirrorList);
     },
     "Please check at least one Funnel type (Funnels)!"},
    {"No3DMirrorType", [](TAutoCfg& w) { NoRows(w, TAutoCfg::k3DMirrorList); },
     "Please check at least one 3D Mirror type (3D Mirrors)!"},
    {"DirectoryWithoutFolder",
     [](TAutoCfg& w) {
         w.imageSource->SetKey(2);
         w.SetPictureFolder("");
         w.SetGallery({"/a.jpg"});
     },
     "Please specify an Image Directory!"},
    {"GalleryWithoutPictures",
     [](TAutoCfg& w) {
         w.imageSource->SetKey(1);
         w.SetGallery({});
     },
     "Please add at least 1 image to the Image Gallery!"},
    {"DesktopNeedsNothing",
     [](TAutoCfg& w) {
         w.SetGallery({});
         w.SetPictureFolder("");
     },
     nullptr},
    {"AudioWithoutFolder",
     [](TAutoCfg& w) {
         w.playAudio->setChecked(true);
         w.audioSource->SetKey(0);
         w.SetAudioFolder("");
     },
     "Please specify an Audio Directory!"},
    {"AudioCdNeedsNoFolder",
     [](TAutoCfg& w) {
         w.playAudio->setChecked(true);
         w.audioSource->SetKey(1);
         w.SetAudioFolder("");
     },
     nullptr},
    {"NoAudioNeedsNoFolder",
     [](TAutoCfg& w) {
         w.playAudio->setChecked(false);
         w.SetAudioFolder("");
     },
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Checks, AutoCfgValidation, testing::ValuesIn(kValidationCases),
                         [](const testing::TestParamInfo<ValidationCase>& info) { return info.param.name; });

TEST_F(AutoCfgTest, FailedCheckKeepsTheWindowOpenAndTheRecordUnchanged) {
    MakeValid();
    const auto before = window->record->blockA;
    window->rendersPerGroup->setText("0");
    QTest::mouseClick(window->saveButton, Qt::LeftButton);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->record->blockA, before);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(window->configPath)));
}

// --- failed writes -------------------------------------------------------------------

// A path that no one can write, root included: its folder is a regular file.
std::string Unwritable(const ScopedXdgFolders& folders) {
    const std::string blocker = folders.Path("blocker").toStdString();
    WriteText(blocker, "not a folder");
    return blocker + "/cfg.qfg";
}

TEST_F(AutoCfgTest, SaveThatWritesNothingSaysSoAndStaysOpen) {
    MakeValid();
    window->engine->userFolder = Unwritable(folders) + "-user/";
    window->configPath = Unwritable(folders);
    const std::string enginePath = window->engine->cfgFilePath;
    QTest::mouseClick(window->saveButton, Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front(), "File not saved! (either canceled or an error occurred)");
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(window->result(), kDialogSave);
    EXPECT_EQ(window->engine->cfgFilePath, enginePath);
}

TEST_F(AutoCfgTest, SaveFallsBackToTheUserFolder) {
    MakeValid();
    window->configPath = Unwritable(folders);
    QTest::mouseClick(window->saveButton, Qt::LeftButton);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(window->result(), kDialogSave);
    EXPECT_EQ(window->configPath, window->engine->userFolder + "cfg.qfg");
    EXPECT_EQ(window->engine->cfgFilePath, window->configPath);
}

TEST_F(AutoCfgTest, SaveAsToAnUnwritablePlaceSaysSoAndLosesNothing) {
    MakeValid();
    window->engine->userFolder = Unwritable(folders) + "-user/";
    const std::string before = window->configPath;
    window->effectsSlider->setValue(5);
    WithFileDialog(Choose(Unwritable(folders)), [&] { window->SaveConfigFileAs(); });
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front(), "File not saved! (either canceled or an error occurred)");
    EXPECT_EQ(window->configPath, before);
    EXPECT_EQ(window->effectsSlider->value(), 5);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(AutoCfgTest, SaveAsCancelledSaysSoAndKeepsThePath) {
    MakeValid();
    const QString label = window->configPathLabel->text();
    WithFileDialog([](QFileDialog& dialog) { dialog.reject(); }, [&] { window->SaveConfigFileAs(); });
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front(), "File not saved! (either canceled or an error occurred)");
    EXPECT_EQ(window->configPathLabel->text(), label);
}

TEST_F(AutoCfgTest, SaveAsKeepsWhatNoControlShowsAndLeavesTheRegistry) {
    MakeValid();
    window->record->blockA[kAByte13] = 0x5A;
    window->record->blockB[50] = 0x33;
    const std::string registryPath = window->engine->cfgFilePath;
    const std::string target = Path("copy.qfg");
    WithFileDialog(Choose(target), [&] { window->SaveConfigFileAs(); });
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(window->configPath, target);
    EXPECT_EQ(window->engine->cfgFilePath, registryPath);
    TCfgRec read(window->engine);
    ASSERT_TRUE(read.ReadConfigFile(target));
    EXPECT_EQ(read.blockA[kAByte13], 0x5A);
    EXPECT_EQ(read.blockB[50], 0x33);
}

// --- Load and New ---------------------------------------------------------------------

TEST_F(AutoCfgTest, LoadShowsTheFileAndADamagedFileChangesNothing) {
    TCfgRec other(window->engine);
    other.SetNewDefaults();
    other.blockA[kAEffectsWeight] = 8;
    std::string path = Path("other.qfg");
    ASSERT_TRUE(other.WriteConfigFile(path));
    WithFileDialog(Choose(path), [&] { window->LoadConfigFile(); });
    EXPECT_EQ(window->configPath, path);
    EXPECT_EQ(window->effectsSlider->value(), 8);

    const std::string damaged = Path("damaged.qfg");
    WriteText(damaged, "QFG");
    window->effectsSlider->setValue(2);
    WithFileDialog(Choose(damaged), [&] { window->LoadConfigFile(); });
    EXPECT_EQ(window->configPath, path);
    EXPECT_EQ(window->effectsSlider->value(), 2);
    EXPECT_TRUE(messages.empty());
}

TEST_F(AutoCfgTest, NewNamesTheFileBesideTheCurrentOneAndSaveCreatesIt) {
    window->configPath = Path("sub/current.qfg");
    window->NewConfigFile();
    const std::string expected = Path("sub/NewQuoCfg.qfg");
    EXPECT_EQ(window->configPath, expected);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(expected)));
    EXPECT_TRUE(window->configPathLabel->text().endsWith("NewQuoCfg.qfg"));
    window->imageSource->SetKey(0);
    window->playAudio->setChecked(false);
    QDir().mkpath(folders.Path("sub"));
    QTest::mouseClick(window->saveButton, Qt::LeftButton);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(expected)));
    EXPECT_EQ(window->engine->cfgFilePath, expected);
}

TEST_F(AutoCfgTest, CancelClosesWithoutWriting) {
    QTest::mouseClick(window->cancelButton, Qt::LeftButton);
    EXPECT_EQ(window->result(), kDialogCancel);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(window->configPath)));
}

TEST_F(AutoCfgTest, WindowOnAGivenRecordAndEngineLeavesThemAlive) {
    TEngine* engine = window->engine;
    TCfgRec record(engine);
    record.blockA[kAEffectsWeight] = 7;
    {
        TAutoCfg borrowed(&record, engine);
        EXPECT_FALSE(borrowed.ownsEngine);
        EXPECT_FALSE(borrowed.ownsRecord);
        EXPECT_EQ(borrowed.effectsSlider->value(), 7);
    }
    EXPECT_EQ(record.blockA[kAEffectsWeight], 7);
    EXPECT_EQ(engine->catalogue.mainCount > 0, true);
}

} // namespace
