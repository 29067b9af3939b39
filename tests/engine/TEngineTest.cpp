#include "engine/TEngine.h"

#include "EngineTestEnv.h"
#include "data/LeBytes.h"
#include "data/TBinFile.h"
#include "engine/TEffView.h"
#include "platform/RegistryStore.h"

#include <QFile>
#include <QOpenGLContext>
#include <QPointer>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override { engine_ = std::make_unique<TEngine>(nullptr, kEditionName); }
    void TearDown() override { engine_.reset(); }

    ScopedXdgFolders folders_;
    std::unique_ptr<TEngine> engine_;
};

TEST_F(EngineTest, NewEngineState) {
    const std::uint8_t expected[14] = {'Q', 'u', 'o', 'r', 'e', 'l', 'l', 'a', '0', '5', '.', '7', 0, 0};
    EXPECT_EQ(std::memcmp(engine_->versionHeader, expected, 13), 0);
    EXPECT_EQ(engine_->versionByte, 57);
    EXPECT_EQ(engine_->versionNumber, 57);
    TOptBlock& opt = *engine_->optBlock;
    EXPECT_EQ(opt.outputWidth, -1);
    ASSERT_EQ(opt.views.size(), 1u);
    EXPECT_EQ(engine_->currentView, opt.views[0]);
    EXPECT_EQ(engine_->currentView->viewId, 1);
    EXPECT_EQ(opt.currentViewIndex, 0);
    EXPECT_EQ(engine_->ticksAllowed, 1);
    EXPECT_EQ(engine_->defaultEffectMeasure, 444);
    EXPECT_EQ(TileStepSize, 20);
    EXPECT_EQ(engine_->sharedFolder, folders_.SharedFolder());
    EXPECT_EQ(engine_->pictureFolder, folders_.SharedFolder() + "Images");
    EXPECT_EQ(engine_->catalogue.mainCount, 223);
    // The first scene takes the display flags and edge reflection.
    EXPECT_EQ(engine_->currentView->scene->reflect, opt.quoOpts[QuoOptsLayout::kEdgeReflect]);
    EXPECT_EQ(engine_->currentView->scene->displayFlags[0], opt.quoOpts[QuoOptsLayout::kDisplayFlagA]);
    // New scenes take the pattern options and colour-animation defaults.
    EXPECT_EQ(engine_->currentView->scene->patternOpts.Int16(8), 10000);
    EXPECT_EQ(engine_->currentView->scene->colorAnim.StepsPerCycle(), 256);
    std::string title;
    engine_->MakeEffectTitle(30, title, true);
    EXPECT_EQ(title, "Quorel - Rectangle");
    // The user's effect library is made and left open read-only.
    EXPECT_EQ(engine_->library.path, engine_->userFolder + "QuoLib.qlb");
    EXPECT_TRUE(QFile::exists(QString::fromStdString(engine_->library.path)));
    ASSERT_TRUE(engine_->library.file);
    EXPECT_TRUE(engine_->library.file->IsOpen());
}

TEST_F(EngineTest, RecordSizeTable) {
    const std::vector<std::int32_t> sizes(engine_->optBlock->recordSizes.begin(),
                                          engine_->optBlock->recordSizes.end());
    EXPECT_EQ(sizes, (std::vector<std::int32_t>{4,  2,  32, 76, 32, 206, 28, 136, 48, 32, 32,
                                                52, 16, 64, 44, 48, 56,  76, 60,  84, 8}));
}

TEST_F(EngineTest, SubPixelTablesInSamplingOrder) {
    const TOptBlock& opt = *engine_->optBlock;
    const float t = 1.0f / 3.0f;
    const float xs[9] = {0, -t, t, -t, t, 0, -t, t, 0};
    const float ys[9] = {0, -t, -t, t, t, -t, 0, 0, t};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(opt.subPixelX[std::size_t(i)], xs[i]) << i;
        EXPECT_EQ(opt.subPixelY[std::size_t(i)], ys[i]) << i;
    }
    // Five samples: the centre and the four diagonal corners.
    for (int i = 1; i < 5; ++i) {
        EXPECT_NE(opt.subPixelX[std::size_t(i)], 0.0f);
        EXPECT_NE(opt.subPixelY[std::size_t(i)], 0.0f);
    }
    EXPECT_EQ(opt.reciprocals[0], 1.0f);
    EXPECT_EQ(opt.reciprocals[5], 1.0f / 5.0f);
    EXPECT_EQ(opt.reciprocals[9], 1.0f / 9.0f);
    EXPECT_EQ(opt.colorDiffThreshold, 30);
}

TEST_F(EngineTest, SelectViewOutsideTheListAddsAView) {
    engine_->SelectView(-1);
    ASSERT_EQ(engine_->optBlock->views.size(), 2u);
    EXPECT_EQ(engine_->currentView, engine_->optBlock->views[1]);
    EXPECT_EQ(engine_->currentView->viewId, 2);
    engine_->SelectView(2);
    ASSERT_EQ(engine_->optBlock->views.size(), 3u);
    EXPECT_EQ(engine_->optBlock->currentViewIndex, 2);
    engine_->SelectView(0);
    EXPECT_EQ(engine_->currentView, engine_->optBlock->views[0]);
    EXPECT_EQ(engine_->optBlock->views.size(), 3u);
}

TEST_F(EngineTest, AddViewWithAGivenId) {
    engine_->AddView(' ', true, 7);
    EXPECT_EQ(engine_->currentView->viewId, 7);
    EXPECT_EQ(engine_->optBlock->lastViewId, 1);
    engine_->AddView('t', true, 0);
    EXPECT_EQ(engine_->currentView->viewId, 2);
    EXPECT_EQ(engine_->currentView->viewFlags, 't');
    EXPECT_EQ(engine_->optBlock->currentViewIndex, 2);
}

TEST_F(EngineTest, SelectedViewTakesTheOptions) {
    engine_->optBlock->quoOpts[QuoOptsLayout::kWanderSpeed] = 5;
    engine_->optBlock->quoOpts[QuoOptsLayout::kStepScaleFlag] = 1;
    engine_->stepScaleFactor = 0.5f;
    engine_->randomRotations = 1;
    engine_->shiftingOn = 1;
    LePut16(engine_->optBlock->maskOpts.data(), MaskOptsLayout::kShape, 3);
    engine_->optBlock->maskOpts[MaskOptsLayout::kImageThreshold] = 77;
    engine_->AddView(' ', false, 0);
    TEffView& view = *engine_->currentView;
    EXPECT_EQ(view.motion.baseSpeed, 5);
    EXPECT_EQ(view.motion.stepScale, 1);
    EXPECT_EQ(view.motion.stepScaleFactor, 0.5f);
    EXPECT_EQ(view.motion.randomRotations, 1);
    EXPECT_EQ(view.scene->shiftFlag, 1);
    EXPECT_EQ(view.scene->maskRec->shape, 3);
    EXPECT_EQ(view.scene->maskRec->imageThreshold, 77);

    // With rooms on, the scene does not shift tiles.
    engine_->roomsOn = 1;
    engine_->SelectView(0);
    EXPECT_EQ(engine_->currentView->scene->shiftFlag, 0);
    EXPECT_EQ(engine_->currentView->scene->roomsView, 1);
}

TEST_F(EngineTest, ReflectEdgesReachesTheCurrentScene) {
    engine_->SetReflectEdges(0);
    EXPECT_EQ(engine_->currentView->scene->reflect, 0);
    engine_->SetReflectEdges(1);
    EXPECT_EQ(engine_->currentView->scene->reflect, 1);
}

TEST_F(EngineTest, UnchangedEngineWritesNoBlocks) {
    engine_.reset();
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(RegistryStore::ReadBinary(RegScope::CurrentUser, kProgramKey, "QuoOpts", bytes));
    EXPECT_FALSE(RegistryStore::ReadBinary(RegScope::CurrentUser, kProgramKey, "RoomOpts", bytes));
}

TEST_F(EngineTest, ChangedTrackedByteSavesQuoOptsOnDestruction) {
    QDir().mkpath(QString::fromStdString(engine_->pictureFolder));
    engine_->optBlock->quoOpts[QuoOptsLayout::kTracked + 1] = 0;
    const std::string pictures = engine_->pictureFolder;
    engine_.reset();
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(RegistryStore::ReadBinary(RegScope::CurrentUser, kProgramKey, "QuoOpts", bytes));
    ASSERT_EQ(bytes.size(), 48u);
    EXPECT_EQ(bytes[46], 0);
    EXPECT_EQ(bytes[43], 57);
    std::string openDir;
    ASSERT_TRUE(RegistryStore::ReadString(RegScope::CurrentUser, kProgramKey, "OpenDir", openDir));
    EXPECT_EQ(openDir, pictures);

    // The next engine reads it back.
    engine_ = std::make_unique<TEngine>(nullptr, kEditionName);
    EXPECT_EQ(engine_->optBlock->quoOpts[QuoOptsLayout::kTracked + 1], 0);
    EXPECT_EQ(engine_->loadedTrackedBytes[1], 0);
}

TEST_F(EngineTest, OwnedGlContextIsReleased) {
    auto* context = new QOpenGLContext;
    const QPointer<QOpenGLContext> watch(context);
    engine_->glContext = context;
    engine_.reset();
    EXPECT_TRUE(watch.isNull()) << "the engine deletes the context it owns";
}

TEST_F(EngineTest, LocatesMovedFilesUnderItsFolders) {
    QDir().mkpath(QString::fromStdString(engine_->userFolder + "Scripts"));
    QFile file(QString::fromStdString(engine_->userFolder + "Scripts/a.qsc"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    std::string path = "C:\\Users\\someone\\Scripts\\a.qsc";
    EXPECT_TRUE(engine_->LocateDataFile(path, "", false));
    EXPECT_EQ(path, engine_->userFolder + "Scripts/a.qsc");
}

} // namespace
