/*
 * Each test gets a new TEngine built on the folders that ScopedXdgFolders provides, then reads and
 * writes the engine's public fields directly. The tests follow an option or flag from the engine
 * to the current view and on to that view's scene, and check what the toggles return. Destruction
 * is part of the behaviour under test: saving the option blocks and deleting the GL context both
 * happen there, so some tests reset engine_ themselves and look at what is left. One of them then
 * builds a second engine on the same stored settings to prove the round trip.
 */
#include "engine/TEngine.h"

#include "EngineTestEnv.h"
#include "engine/TBinFile.h"
#include "engine/TEffView.h"
#include "engine/TScene.h"
#include "platform/LeBytes.h"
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
    // The fixture's members exist before SetUp runs, so folders_ is already in force when the
    // engine looks up its folders and stored options.
    void SetUp() override { engine_ = std::make_unique<TEngine>(nullptr, kEditionName); }
    // Resetting an empty pointer does nothing, so tests that have already destroyed the engine
    // need no special case here.
    void TearDown() override { engine_.reset(); }

    // Declared before engine_ because members are destroyed in reverse order: the folders must
    // outlast the engine, whose destructor may still save to them.
    ScopedXdgFolders folders_;
    std::unique_ptr<TEngine> engine_;
};

TEST_F(EngineTest, NewEngineState) {
    const std::uint8_t expected[14] = {'Q', 'u', 'o', 'r', 'e', 'l', 'l', 'a', '0', '5', '.', '7', 0, 0};
    // Thirteen bytes are the twelve characters and their closing zero; the fourteenth entry of the
    // array is not compared.
    EXPECT_EQ(std::memcmp(engine_->versionHeader, expected, 13), 0);
    EXPECT_EQ(engine_->versionByte, 57);
    EXPECT_EQ(engine_->versionNumber, 57);
    TOptBlock& opt = *engine_->optBlock;
    // No SetOutputSize call has been made yet, so the width is still -1 and the measure of 444
    // below is a starting value, not one worked out from an output size.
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
    // The effect library is its owner's: the engine alone leaves it alone.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(engine_->userFolder + "QuoLib.qlb")));
}

TEST_F(EngineTest, RecordSizeTable) {
    // Copied into a vector so that one comparison covers the length, the values and their order;
    // the position of a size in the table is its meaning.
    const std::vector<std::int32_t> sizes(engine_->optBlock->recordSizes.begin(),
                                          engine_->optBlock->recordSizes.end());
    EXPECT_EQ(sizes, (std::vector<std::int32_t>{4,  2,  32, 76, 32, 206, 28, 136, 48, 32, 32,
                                                52, 16, 64, 44, 48, 56,  76, 60,  84, 8}));
}

TEST_F(EngineTest, SubPixelTablesInSamplingOrder) {
    const TOptBlock& opt = *engine_->optBlock;
    // Offsets are thirds of a pixel. The x and y tables pair up by index: entry 1 is (-t, -t),
    // entry 5 is (0, -t). The corners come before the edge midpoints so that a five-sample pass
    // can use the first five entries alone.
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
    // Entry n is 1 / n, so an average is a multiplication by the entry for its sample count. Entry
    // 0 holds 1, as there is no reciprocal of zero.
    EXPECT_EQ(opt.reciprocals[0], 1.0f);
    EXPECT_EQ(opt.reciprocals[5], 1.0f / 5.0f);
    EXPECT_EQ(opt.reciprocals[9], 1.0f / 9.0f);
    EXPECT_EQ(opt.colorDiffThreshold, 30);
}

TEST_F(EngineTest, SelectViewOutsideTheListAddsAView) {
    // An index outside the list appends a view, makes it current and gives it the next id, here 2.
    engine_->SelectView(-1);
    ASSERT_EQ(engine_->optBlock->views.size(), 2u);
    EXPECT_EQ(engine_->currentView, engine_->optBlock->views[1]);
    EXPECT_EQ(engine_->currentView->viewId, 2);
    // With two views the valid indexes are 0 and 1, so 2 is one past the end and also appends.
    engine_->SelectView(2);
    ASSERT_EQ(engine_->optBlock->views.size(), 3u);
    EXPECT_EQ(engine_->optBlock->currentViewIndex, 2);
    engine_->SelectView(0);
    EXPECT_EQ(engine_->currentView, engine_->optBlock->views[0]);
    EXPECT_EQ(engine_->optBlock->views.size(), 3u);
}

TEST_F(EngineTest, AddViewWithAGivenId) {
    // An id given by the caller does not advance lastViewId. It stays at 1, which is why the next
    // view, added with id 0, gets 2 and not 8.
    engine_->AddView(' ', true, 7);
    EXPECT_EQ(engine_->currentView->viewId, 7);
    EXPECT_EQ(engine_->optBlock->lastViewId, 1);
    engine_->AddView('t', true, 0);
    EXPECT_EQ(engine_->currentView->viewId, 2);
    EXPECT_EQ(engine_->currentView->viewFlags, 't');
    EXPECT_EQ(engine_->optBlock->currentViewIndex, 2);
}

TEST_F(EngineTest, SelectedViewTakesTheOptions) {
    // The options are set before the view is added because the view takes its copies when it is
    // selected; this test does not expect later changes to reach it by themselves.
    engine_->optBlock->quoOpts[QuoOptsLayout::kWanderSpeed] = 5;
    engine_->optBlock->quoOpts[QuoOptsLayout::kStepScaleFlag] = 1;
    engine_->stepScaleFactor = 0.5f;
    engine_->randomRotations = 1;
    engine_->shiftingOn = 1;
    // The shape is a 16-bit field in the byte block and goes through LePut16, while the threshold
    // below is a single byte.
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
    // View 0 existed before the options changed, so this shows that selecting an old view
    // refreshes it too. shiftingOn is still 1 here; only roomsOn keeps the scene's flag at 0.
    engine_->SelectView(0);
    EXPECT_EQ(engine_->currentView->scene->shiftFlag, 0);
    EXPECT_EQ(engine_->currentView->scene->roomsView, 1);
}

TEST_F(EngineTest, ReflectEdgesReachesTheCurrentScene) {
    // Off and then on, so whatever value the scene started with, one of the two calls has to
    // change it.
    engine_->SetReflectEdges(0);
    EXPECT_EQ(engine_->currentView->scene->reflect, 0);
    engine_->SetReflectEdges(1);
    EXPECT_EQ(engine_->currentView->scene->reflect, 1);
}

// The show's ticks wait while an operation runs and come back as they were;
// a blocking hold also keeps ticks out until it ends.
TEST_F(EngineTest, HeldTicksComeBackAsTheyWere) {
    engine_->timerActive = 1;
    // The returned value is the timer state before the hold. The caller must keep it and pass it
    // to the matching ResumeTicks.
    const std::uint8_t wasActive = engine_->HoldTicks(true);
    EXPECT_EQ(wasActive, 1);
    EXPECT_EQ(engine_->timerActive, 0);
    EXPECT_EQ(engine_->ticksAllowed, 0);
    // A nested hold finds the timer already held and hands that back.
    const std::uint8_t nested = engine_->HoldTicks(false);
    EXPECT_EQ(nested, 0);
    // The second argument matches the one given to the hold. Passing false leaves ticksAllowed at
    // 0, so ending the inner hold cannot lift the outer blocking one.
    engine_->ResumeTicks(nested, false);
    EXPECT_EQ(engine_->timerActive, 0);
    EXPECT_EQ(engine_->ticksAllowed, 0);
    engine_->ResumeTicks(wasActive, true);
    EXPECT_EQ(engine_->timerActive, 1);
    EXPECT_EQ(engine_->ticksAllowed, 1);
}

TEST_F(EngineTest, ShiftingReachesTheSceneOnlyWhileRoomsAreOff) {
    TScene& scene = *engine_->currentView->scene;
    EXPECT_TRUE(engine_->ToggleShiftingFlag());
    EXPECT_EQ(scene.shiftFlag, 1);
    EXPECT_FALSE(engine_->ToggleShiftingFlag());
    EXPECT_EQ(scene.shiftFlag, 0);
    engine_->roomsOn = 1;
    // The toggle returns the engine's own new state, which goes on even with rooms on; the scene's
    // flag stays 0.
    EXPECT_TRUE(engine_->ToggleShiftingFlag());
    EXPECT_EQ(scene.shiftFlag, 0);
}

TEST_F(EngineTest, RoamingStaysOffWhileRoomsAreOff) {
    // Refused, not merely hidden: with rooms off the toggle returns false and roamingOn stays 0.
    EXPECT_FALSE(engine_->ToggleRoamingFlag());
    EXPECT_EQ(engine_->roamingOn, 0);
    engine_->roomsOn = 1;
    EXPECT_TRUE(engine_->ToggleRoamingFlag());
    EXPECT_FALSE(engine_->ToggleRoamingFlag());
}

TEST_F(EngineTest, ASurfaceChangeRemembersTheLastNonFlatSurface) {
    TScene& scene = *engine_->currentView->scene;
    EXPECT_TRUE(engine_->SelectSurface(3));
    EXPECT_EQ(scene.surfaceIndex, 3);
    EXPECT_EQ(engine_->lastNonFlatSurface, 3);
    EXPECT_TRUE(engine_->SelectSurface(0));
    EXPECT_EQ(engine_->currentSurfaceIndex, 0);
    EXPECT_EQ(engine_->lastNonFlatSurface, 3) << "the flat surface is not remembered";
    // The result says whether the surface changed, so choosing the current one again gives false.
    EXPECT_FALSE(engine_->SelectSurface(0));
}

struct OutputSizeCase {
    int width, height, measure;
};

// Built from the fixture and WithParamInterface, because TestWithParam would bring in a second
// ::testing::Test base.
class EngineOutputSize : public EngineTest, public ::testing::WithParamInterface<OutputSizeCase> {};

TEST_P(EngineOutputSize, TheDefaultEffectMeasureFollows) {
    const OutputSizeCase& c = GetParam();
    engine_->SetOutputSize(c.width, c.height);
    EXPECT_EQ(engine_->optBlock->outputWidth, c.width);
    EXPECT_EQ(engine_->optBlock->outputHeight, c.height);
    // For 1280 x 1024 half the width, 640, is below 0.7 x 1024 = 716.8 and wins. For 1920 x 1080
    // the height limits it: 756 against 960. For 101 x 33 it is 23.1, cut to 23.
    EXPECT_EQ(engine_->defaultEffectMeasure, c.measure);
}

// Half the width, at most 0.7 of the height (truncated).
INSTANTIATE_TEST_SUITE_P(Sizes, EngineOutputSize,
                         ::testing::Values(OutputSizeCase{1280, 1024, 640}, OutputSizeCase{1920, 1080, 756},
                                           OutputSizeCase{101, 33, 23}, OutputSizeCase{1, 1, 0}));

TEST_F(EngineTest, UnchangedEngineWritesNoBlocks) {
    // Destroying the engine is what triggers saving, so the absence of both values can be checked
    // only afterwards.
    engine_.reset();
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(RegistryStore::ReadBinary(RegScope::CurrentUser, kProgramKey, "QuoOpts", bytes));
    EXPECT_FALSE(RegistryStore::ReadBinary(RegScope::CurrentUser, kProgramKey, "RoomOpts", bytes));
}

TEST_F(EngineTest, ChangedTrackedByteSavesQuoOptsOnDestruction) {
    QDir().mkpath(QString::fromStdString(engine_->pictureFolder));
    engine_->optBlock->quoOpts[QuoOptsLayout::kTracked + 1] = 0;
    // Copied because the engine that owns the string is gone when it is compared.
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
    // Index 1 here is the same byte as kTracked + 1 in quoOpts, kept as it was loaded.
    EXPECT_EQ(engine_->loadedTrackedBytes[1], 0);
}

TEST_F(EngineTest, OwnedGlContextIsReleased) {
    auto* context = new QOpenGLContext;
    // A QPointer turns null when its QObject is deleted, so the test can see the deletion without
    // touching the dead object. The engine owns the context once glContext is set; the test must
    // not delete it.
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
    // A path from another system, with backslashes and a folder that is not there. The file is
    // found by its Scripts\a.qsc ending under userFolder, and the string is rewritten in place.
    std::string path = "C:\\Users\\someone\\Scripts\\a.qsc";
    EXPECT_TRUE(engine_->LocateDataFile(path, "", false));
    EXPECT_EQ(path, engine_->userFolder + "Scripts/a.qsc");
}

} // namespace
