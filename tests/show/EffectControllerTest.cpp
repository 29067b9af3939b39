// The effect controller with the real engine and view and fake shapes: the
// discard, render, re-apply and resume paths, ownership of the pending
// record, and the masking actions.
#include "engine/EngineTestEnv.h"
#include "engine/MappingTables.h"
#include "engine/TEffView.h"
#include "engine/TEngine.h"
#include "engine/TFunStr.h"
#include "engine/TM3DStr.h"
#include "engine/TMirStr.h"
#include "engine/TOptBlock.h"
#include "engine/TScene.h"
#include "show/TEffCtl.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

// What the fake shapes did, shared by every shape a test makes.
struct ShapeLog {
    int made = 0;
    int builds = 0;
    int deleted = 0;
    int layouts = 0;
    int customLayouts = 0;
    int patternLoads = 0;
    // 255 is no antialias level, so it shows that no build has run yet.
    std::uint8_t lastAntialias = 255;
    // Kept to compare addresses; the log does not own the record, which may be gone by the time it
    // is read.
    TEffStr* lastRecord = nullptr;
};

// Builds a 4 x 4 single-plane cell whose table shows the picture as it is.
void BuildIdentityCell(TEffView* view, BrvImgUt::TDibImg* source, std::uint8_t antialias, ShapeLog& log) {
    // Logged before BeginEffect, so a build that gets no record or tables still counts. The
    // pending record too has to be read now, because after the build the view may no longer have
    // it pending.
    ++log.builds;
    log.lastAntialias = antialias;
    log.lastRecord = view->PendingRecord();
    TEffStr* record = view->BeginEffect(view->PendingRecord(), source, 4, 4, true, antialias);
    if (!record || !view->CurrentTables()) return;
    MappingTables& t = view->BaseTables();
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            // Rows run against the picture's y: table row 0 reads y 3 and row 3 reads y 0.
            t.CoordAt(col, row)[0] = float(col);
            t.CoordAt(col, row)[1] = float(3 - row);
        }
    // Zero offsets put each sub-sample on its main point, so the picture is the same at each
    // antialias level. Tables the level does not make are null and are skipped.
    for (std::int16_t* sub : {t.SubA(), t.SubB()})
        if (sub) std::fill(sub, sub + t.PixelCount() * MappingTables::kSubValues, std::int16_t(0));
}

class FakeFunnel : public TFunObj {
  public:
    FakeFunnel(TEngine* e, TEffView* v, ShapeLog& log) : TFunObj(e, v), log_(log) { ++log_.made; }
    // The destructor writes to the log, so the log must outlive the shape.
    ~FakeFunnel() override { ++log_.deleted; }
    void Layout() override { ++log_.layouts; }
    void Build(BrvImgUt::TDibImg* source, bool, std::uint8_t antialias) override {
        BuildIdentityCell(view, source, antialias, log_);
    }

  private:
    ShapeLog& log_;
};

class FakeMirror : public TMirObj {
  public:
    FakeMirror(TEngine* e, TEffView* v, ShapeLog& log) : TMirObj(e, v), log_(log) { ++log_.made; }
    ~FakeMirror() override { ++log_.deleted; }
    // Counted apart from patternLoads, so a test can tell which of the two ways a mirror was laid
    // out.
    void LayoutCustom() override { ++log_.customLayouts; }
    // A pattern reload rewrites the record's clip flags.
    void LoadPattern() override {
        ++log_.patternLoads;
        // The pending record may be null or of another family, as in the discard tests; the cast
        // then gives null and only the call is counted.
        if (auto* m = dynamic_cast<TMirStr*>(view->PendingRecord()))
            for (int p = 0; p < TMirParams::kPolygons; ++p)
                m->block.SetClipFlag(p, 0);
    }
    void Build(BrvImgUt::TDibImg* source, bool, std::uint8_t antialias) override {
        BuildIdentityCell(view, source, antialias, log_);
    }

  private:
    ShapeLog& log_;
};

// A controller whose funnel and mirror factories make fakes for codes
// below 9000; 3D mirrors keep the build's own factory (which makes none).
class TestController : public TEffCtl {
  public:
    TestController(TEngine* e, ShapeLog& log) : TEffCtl(e), log_(log) {}
    // The family is set even when no shape is made, and a code of 9000 or more leaves funShape as
    // it was. Unlike the real factory, this one records neither code nor title.
    void CreateFunnelShape(std::int16_t code) override {
        familyIndex = kFunnel;
        if (code < 9000) funShape = std::make_unique<FakeFunnel>(engine, engine->currentView, log_);
    }
    void CreateMirrorShape(char, std::int16_t code) override {
        familyIndex = kMirror;
        if (code < 9000) mirShape = std::make_unique<FakeMirror>(engine, engine->currentView, log_);
    }
    using TEffCtl::View;

  private:
    ShapeLog& log_;
};

// A funnel record that counts itself: each constructor adds one and the destructor takes one away,
// so alive is the number of records in being. The tests use it to see copies, deletions and leaks.
class CountedRecord : public TFunStr {
  public:
    explicit CountedRecord(std::int16_t type = 1101) : TFunStr(TFunParams{}, type, 1, false) { ++alive; }
    CountedRecord(const CountedRecord& src, bool deep) : TFunStr(src, deep) { ++alive; }
    ~CountedRecord() override { --alive; }
    // Without this override a copy made through Clone would be a plain TFunStr, and the count
    // would miss it.
    std::unique_ptr<TEffStr> Clone(bool deep) const override {
        return std::make_unique<CountedRecord>(*this, deep);
    }
    static inline int alive = 0;
};

// Holds a real engine and view on an 8 x 8 frame, with a controller that makes fake shapes.
// Refreshes are only counted, and TearDown fails a test that leaves a counted record alive.
class ControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        const QByteArray root = dir_.path().toUtf8();
        // These must be in place before the engine is made below, so that the paths it takes from
        // the environment lie in the temporary directory.
        env_.push_back(std::make_unique<EnvGuard>("XDG_CONFIG_HOME", root + "/config"));
        env_.push_back(std::make_unique<EnvGuard>("XDG_CONFIG_DIRS", root + "/sysconfig"));
        env_.push_back(std::make_unique<EnvGuard>("XDG_DATA_HOME", root + "/data"));
        env_.push_back(std::make_unique<EnvGuard>("XDG_DATA_DIRS", root + "/sysdata"));
        env_.push_back(std::make_unique<EnvGuard>("TMPDIR", root + "/tmp"));
        // The count is static and so shared by all tests; starting from 0 keeps a leak in one test
        // from failing the next.
        CountedRecord::alive = 0;
        engine = std::make_unique<TEngine>(nullptr, "QuorelSS");
        engine->optBlock->outputWidth = 8;
        engine->optBlock->outputHeight = 8;
        ctl = std::make_unique<TestController>(engine.get(), log);
        // Synchronous and plain refreshes are counted apart, because the tests expect one or the
        // other.
        ctl->refreshOwner = [this](bool sync) { (sync ? syncRefreshes : refreshes)++; };
        view = engine->currentView;
        ASSERT_NE(view, nullptr);
        view->frame = std::make_unique<BrvImgUt::TDibImg>();
        ASSERT_TRUE(view->frame->Create(8, 8, 0, 0));
        // With y below 8 no two pixels share a blue value: (5, 5) holds 55 and the largest, (7,
        // 7), holds 77.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                view->frame->PixelAt(x, y)[0] = std::uint8_t(10 * x + y);
    }
    void TearDown() override {
        // The controller goes first, since it works on the engine's view. Once both are gone no
        // owner is left, so a count above 0 is a leak.
        ctl.reset();
        engine.reset();
        EXPECT_EQ(CountedRecord::alive, 0);
        env_.clear();
    }
    TScene& Scene() { return *view->scene; }

    // Starts and builds a funnel effect as a family driver would.
    TEffStr* StartFunnel(std::int16_t type = 1101) {
        // Has to come first: a discard after the next line would delete the new pending record.
        // The build then hands the record to the scene, so the pointer returned is borrowed from
        // the history. Each call adds one effect.
        ctl->DiscardEffect();
        view->SetPendingRecord(std::make_unique<CountedRecord>(type));
        ctl->CreateFunnelShape(type);
        ctl->BuildFunnel();
        return view->currentRecord;
    }

    QTemporaryDir dir_;
    std::vector<std::unique_ptr<EnvGuard>> env_;
    // Declared before the engine and the controller, and so destroyed after them: fakes still
    // alive at that point can write to it.
    ShapeLog log;
    std::unique_ptr<TEngine> engine;
    std::unique_ptr<TestController> ctl;
    TEffView* view = nullptr;
    int refreshes = 0;
    int syncRefreshes = 0;
};

TEST_F(ControllerTest, NewControllerHasItsInitialFlags) {
    TEffCtl plain(engine.get());
    EXPECT_EQ(plain.optBlock, engine->optBlock.get());
    EXPECT_EQ(plain.refresh, 1);
    EXPECT_EQ(plain.doNotRefresh, 0);
    EXPECT_EQ(plain.reApplied, 0);
    EXPECT_EQ(plain.familyIndex, TEffCtl::kNoFamily);
    EXPECT_EQ(plain.needsFit, 0);
    EXPECT_EQ(plain.centreOption, 1);
    EXPECT_EQ(plain.stretchOption, 0);
    EXPECT_EQ(plain.backgroundRevert, 0);
    EXPECT_EQ(plain.revertNow, 0);
    EXPECT_EQ(plain.frameLink, nullptr);
    EXPECT_EQ(plain.quoShape, nullptr);
}

TEST_F(ControllerTest, BuildDriverAdoptsTheRecordAndShowsTheFirstFrame) {
    TEffStr* record = StartFunnel();
    EXPECT_EQ(log.builds, 1);
    // The driver frees the shape once the tables are built; only the record lives on, moved from
    // the pending place to the scene's history.
    EXPECT_EQ(log.deleted, 1);
    EXPECT_EQ(ctl->funShape, nullptr);
    EXPECT_EQ(view->PendingRecord(), nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(Scene().EffectAt(0), record);
    EXPECT_EQ(Scene().frameShown, 1);
    EXPECT_EQ(Scene().plainPicture, 0);
    EXPECT_EQ(Scene().renderCounter, 1);
    EXPECT_EQ(syncRefreshes, 1);
    // The fake is handed the level as an argument, so this shows that the driver reads the
    // funnels' own byte of the options.
    EXPECT_EQ(log.lastAntialias, engine->optBlock->qexOpts[QexOptsLayout::kFunnelAntialias]);
}

TEST_F(ControllerTest, DiscardDeletesShapesAndAnOwnedPendingRecord) {
    view->SetPendingRecord(std::make_unique<CountedRecord>());
    ctl->CreateFunnelShape(1101);
    ctl->CreateMirrorShape('R', 101);
    // The view owns a record given through SetPendingRecord, so the discard below has to bring
    // this count to 0.
    EXPECT_EQ(CountedRecord::alive, 1);
    ctl->DiscardEffect();
    EXPECT_EQ(ctl->funShape, nullptr);
    EXPECT_EQ(ctl->mirShape, nullptr);
    EXPECT_EQ(log.deleted, 2);
    EXPECT_EQ(view->PendingRecord(), nullptr);
    EXPECT_EQ(CountedRecord::alive, 0);
}

TEST_F(ControllerTest, PartialDiscardKeepsAMirrorBeingDrawn) {
    view->SetPendingRecord(std::make_unique<CountedRecord>());
    ctl->CreateFunnelShape(1101);
    ctl->CreateMirrorShape('R', 101);
    // With false, a mirror shape holds back the whole discard: the funnel shape and the pending
    // record stay as well. Once the mirror is gone, the same call clears them.
    ctl->DiscardEffect(false);
    EXPECT_NE(ctl->mirShape, nullptr);
    EXPECT_NE(ctl->funShape, nullptr);
    EXPECT_NE(view->PendingRecord(), nullptr);
    ctl->mirShape.reset();
    ctl->DiscardEffect(false);
    EXPECT_EQ(ctl->funShape, nullptr);
    EXPECT_EQ(view->PendingRecord(), nullptr);
}

TEST_F(ControllerTest, DiscardNeverDeletesABorrowedRecordOfTheHistory) {
    TEffStr* stored = StartFunnel();
    // The history still owns this record, and the view only points at it. The discard has to drop
    // the pointer and leave the count at 1.
    view->BorrowPendingRecord(stored);
    ctl->DiscardEffect();
    EXPECT_EQ(view->PendingRecord(), nullptr);
    EXPECT_EQ(Scene().EffectAt(0), stored);
    EXPECT_EQ(CountedRecord::alive, 1);
}

TEST_F(ControllerTest, RenderFrameCountsOneRenderAfterAReapply) {
    StartFunnel();
    const int before = Scene().renderCounter;
    // The flag holds back a single count. The first effect leaves the counter at 1, two renders
    // after the re-apply bring it to 2, and the third to 3.
    ctl->reApplied = 1;
    ctl->RenderFrame();
    ctl->RenderFrame();
    EXPECT_EQ(Scene().renderCounter, before + 1);
    ctl->RenderFrame();
    EXPECT_EQ(Scene().renderCounter, before + 2);
}

TEST_F(ControllerTest, RenderFrameTakesOverTheRecordsRotationAndZoom) {
    TEffStr* record = StartFunnel();
    record->rotation = 90;
    record->zoom = 1.5f;
    // Set beforehand to show that it lasts for one render: RenderFrame clears it.
    ctl->doNotRefresh = 1;
    ctl->RenderFrame();
    EXPECT_EQ(Scene().rotation, 90);
    EXPECT_FLOAT_EQ(Scene().zoomFactor, 1.5f);
    EXPECT_EQ(ctl->doNotRefresh, 0);
}

TEST_F(ControllerTest, RenderFrameWithoutAnEffectDoesNothing) {
    ctl->RenderFrame();
    EXPECT_EQ(Scene().renderCounter, 0);
    EXPECT_EQ(Scene().frameShown, 0);
    EXPECT_EQ(syncRefreshes, 0);
}

TEST_F(ControllerTest, ReapplyRebuildsTheStoredRecordInItsPlace) {
    StartFunnel();
    TEffStr* second = StartFunnel();
    ASSERT_EQ(Scene().EffectCount(), 2);
    // Record and scene are given different values to show which side wins: rotation is taken from
    // the record, while the scene keeps its own centring and centre mode.
    second->antialiasLevel = 1;
    second->centred = 0;
    second->rotation = 45;
    Scene().centred = 1;
    Scene().centreMode = 2;
    const int builds = log.builds;

    ctl->ReapplyEffect(1, 3); // 3: the record's own level
    EXPECT_EQ(log.builds, builds + 1);
    // The very same record is built again, not a copy, so the history still holds two records and
    // the pointer taken before the call stays good.
    EXPECT_EQ(log.lastRecord, second);
    EXPECT_EQ(log.lastAntialias, 1);
    EXPECT_EQ(Scene().EffectCount(), 2);
    EXPECT_EQ(Scene().EffectAt(1), second);
    EXPECT_EQ(Scene().currentIndex, 1);
    EXPECT_EQ(view->currentRecord, second);
    EXPECT_EQ(view->PendingRecord(), nullptr);
    EXPECT_EQ(Scene().rotation, 45);
    EXPECT_EQ(Scene().centred, 1);
    EXPECT_EQ(Scene().centreMode, 2);
    EXPECT_EQ(Scene().frameShown, 1);
    EXPECT_EQ(Scene().plainPicture, 0);
    EXPECT_EQ(ctl->reApplied, 1);
    EXPECT_EQ(CountedRecord::alive, 2);
}

TEST_F(ControllerTest, ReapplyOfTheFirstRecordRecolorsThePlainPictureFirst) {
    StartFunnel();
    // Phase and shift are moved off their starting values so that the re-apply has colours to deal
    // with. It costs one plain refresh, and the phase must still be 3 afterwards.
    Scene().picRec->SetColorPhase(3);
    Scene().colorAnim.SetShift(0, 4);
    const int plainRefreshes = refreshes;
    ctl->ReapplyEffect(0, 0);
    EXPECT_EQ(refreshes, plainRefreshes + 1);
    EXPECT_EQ(Scene().picRec->ColorPhase(), 3);
    EXPECT_EQ(Scene().currentIndex, 0);
}

TEST_F(ControllerTest, ReapplyOutsideTheHistoryOnlyDiscards) {
    StartFunnel();
    ctl->CreateFunnelShape(1101);
    // With one effect stored, 5 lies past the end and -1 before the start. The first call drops
    // the leftover shape, the second finds nothing to drop, and neither moves the current index.
    ctl->ReapplyEffect(5, 0);
    ctl->ReapplyEffect(-1, 0);
    EXPECT_EQ(ctl->funShape, nullptr);
    EXPECT_EQ(Scene().currentIndex, 0);
}

TEST_F(ControllerTest, ReapplyOfAnotherFamilyLeavesNoBorrowedPendingRecord) {
    StartFunnel();
    // Put straight into the history, with no shape or build behind it.
    Scene().PutEffect(1, std::make_unique<TEffStr>(kFamilyTile, 2000));
    TEffStr* tile = Scene().EffectAt(1);
    ctl->ReapplyEffect(1, 0);
    // A pointer left here would still lead to a record that the history owns.
    EXPECT_EQ(view->PendingRecord(), nullptr);
    // A later discard must not touch the record the history still owns.
    ctl->DiscardEffect();
    EXPECT_EQ(Scene().EffectAt(1), tile);
}

TEST_F(ControllerTest, ReapplyOfAFamilyWithoutShapesStillRendersTheFrame) {
    StartFunnel();
    // Family, code and title all come from the stored record, so this hand-made one is enough for
    // the checks below.
    Scene().PutEffect(1, std::make_unique<TM3DStr>(TM3DParams{}, 2100, false));
    ctl->ReapplyEffect(1, 0);
    EXPECT_EQ(view->PendingRecord(), nullptr);
    EXPECT_EQ(ctl->familyIndex, TEffCtl::k3DMirror);
    EXPECT_EQ(engine->currentEffectCode, 2100);
    EXPECT_EQ(Scene().text, "3DMirr - Spherical");
    EXPECT_EQ(Scene().frameShown, 1);
}

TEST_F(ControllerTest, ResumeOfATileOrComboRecordOnlyDiscards) {
    StartFunnel();
    ctl->CreateFunnelShape(1101);
    // Cleared so that the check below shows the resume did not set it.
    ctl->reApplied = 0;
    TEffStr tile(kFamilyTile, 2000);
    // An index of -1 goes with a record given by the caller; a stored one is named by its index
    // with a null record, as further down.
    ctl->ResumeEffect(-1, &tile, true, false);
    EXPECT_EQ(ctl->funShape, nullptr);
    EXPECT_EQ(ctl->reApplied, 0);
    EXPECT_EQ(view->PendingRecord(), nullptr);
    EXPECT_EQ(Scene().currentIndex, 0);

    Scene().PutEffect(1, std::make_unique<TEffStr>(kFamilyCombo, 0));
    ctl->ResumeEffect(1, nullptr, true, false);
    // Although only discarding, a resume by index still moves the current index to that record.
    EXPECT_EQ(Scene().currentIndex, 1);
    EXPECT_EQ(Scene().EffectCount(), 2);
}

TEST_F(ControllerTest, ResumeOfAStoredRecordReplacesItByAShallowCopy) {
    StartFunnel();
    TEffStr* stored = StartFunnel();
    // Attached only to be lost: the copy that takes the record's place is shallow and comes
    // without it.
    stored->tileRecord = std::make_unique<TTileStr>();
    stored->rotation = 30;
    stored->centred = 0;
    Scene().centred = 1;
    ctl->ResumeEffect(1, nullptr, true, false);
    // The slot is read anew because the replaced record is deleted, which leaves the old pointer
    // dangling.
    TEffStr* now = Scene().EffectAt(1);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(Scene().currentIndex, 1);
    EXPECT_EQ(now->type, 1101);
    EXPECT_EQ(now->tileRecord, nullptr);
    EXPECT_EQ(Scene().rotation, 30);
    EXPECT_EQ(Scene().centred, 1);
    EXPECT_EQ(ctl->funShape, nullptr);
    EXPECT_EQ(view->PendingRecord(), nullptr);
    // The first effect and the copy; a count of 3 would mean that the replaced record was not
    // freed.
    EXPECT_EQ(CountedRecord::alive, 2);
}

TEST_F(ControllerTest, ResumeOfAGivenRecordLeavesItWithItsOwner) {
    StartFunnel();
    // Lives on the stack, so the controller must never take ownership of it. The count of 3 below
    // is the first effect, this record and the copy put at index 1.
    CountedRecord given(1202);
    ctl->ResumeEffect(-1, &given, true, false);
    EXPECT_EQ(Scene().EffectCount(), 2);
    EXPECT_NE(Scene().EffectAt(1), &given);
    EXPECT_EQ(Scene().EffectAt(1)->type, 1202);
    EXPECT_EQ(CountedRecord::alive, 3);
}

TEST_F(ControllerTest, ResumeWithoutRenderLaysOutAndWaits) {
    StartFunnel();
    const int sync = syncRefreshes;
    // Without rendering, the resume stops after the layout: shape and record stay ready for a
    // later build, and one synchronous refresh is made.
    ctl->ResumeEffect(0, nullptr, false, true);
    EXPECT_EQ(log.layouts, 1);
    EXPECT_NE(ctl->funShape, nullptr);
    ASSERT_NE(view->PendingRecord(), nullptr);
    EXPECT_EQ(syncRefreshes, sync + 1);
    ctl->DiscardEffect();
    EXPECT_EQ(view->PendingRecord(), nullptr);
}

TEST_F(ControllerTest, ResumedMirrorPatternKeepsItsClipFlags) {
    TMirParams block;
    // The fake's LoadPattern clears the flags of all polygons, so these two survive only if the
    // controller carries them across the reload.
    block.SetClipFlag(2, 1);
    block.SetClipFlag(9, 1);
    Scene().PutEffect(0, std::make_unique<TMirStr>(block, 'R', 101, false));
    ctl->ResumeEffect(0, nullptr, false, true);
    EXPECT_EQ(log.patternLoads, 1);
    auto* pending = dynamic_cast<TMirStr*>(view->PendingRecord());
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->block.ClipFlag(2), 1);
    EXPECT_EQ(pending->block.ClipFlag(9), 1);

    // A custom pattern is laid out from the record's own polygons.
    Scene().PutEffect(1, std::make_unique<TMirStr>(block, 'R', 990, false));
    // Code 990 has to go to LayoutCustom, so the pattern count stays at the 1 left by the first
    // resume.
    ctl->ResumeEffect(1, nullptr, false, true);
    EXPECT_EQ(log.customLayouts, 1);
    EXPECT_EQ(log.patternLoads, 1);
}

TEST_F(ControllerTest, ToggleMaskingWithoutRecomposeLeavesTheFrame) {
    TEffStr* record = StartFunnel();
    // A copy of the bytes, since the frame is changed in place if it is composed again.
    const std::vector<std::uint8_t> before(view->frame->bits, view->frame->bits + view->frame->ImageSize());
    const int counter = Scene().changeCounter;
    ctl->ToggleMasking(false);
    // One toggle has to reach the engine, the scene and the current record alike; if they
    // disagreed, a later re-apply could bring back the wrong state.
    EXPECT_EQ(engine->maskingOn, 1);
    EXPECT_EQ(Scene().masked, 1);
    EXPECT_EQ(record->masked, 1);
    EXPECT_EQ(Scene().changeCounter, counter + 1);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), view->frame->bits));
    ctl->ToggleMasking(false);
    EXPECT_EQ(engine->maskingOn, 0);
    EXPECT_EQ(record->masked, 0);
}

TEST_F(ControllerTest, ToggleMaskingWithRecomposeRecomposesAndRefreshes) {
    StartFunnel();
    int masks = 0;
    // Takes the place of the mask stage and counts its runs, so a count of 1 shows that the frame
    // was composed once with its mask.
    view->maskStage = [&](TEffView&, BrvImgUt::TDibImg*, bool) { ++masks; };
    const int plain = refreshes;
    ctl->ToggleMasking(true);
    EXPECT_EQ(masks, 1);
    EXPECT_EQ(refreshes, plain + 1);
}

TEST_F(ControllerTest, MaskFromFrameNeedsALoadedPicture) {
    StartFunnel();
    // No picture has been loaded in this test, so the call must leave both the mask image and its
    // record as they were.
    ctl->SetMaskFromFrame(501, true, true);
    EXPECT_EQ(Scene().maskImage, nullptr);
    EXPECT_EQ(Scene().maskRec->fromImage, 0);
}

TEST_F(ControllerTest, MaskFromFrameUnmasksForTheImageAndRestores) {
    TEffStr* record = StartFunnel();
    // An empty image is enough here: the tests need only that the pointer is not null.
    view->loadedPicture = std::make_unique<BrvImgUt::TDibImg>();
    engine->optBlock->maskOpts[MaskOptsLayout::kCentreWhileTaking] = 1;
    engine->optBlock->maskOpts[MaskOptsLayout::kAdaptThreshold] = 1;
    // Scene and record both start masked and not centred, the opposite of what taking the mask
    // needs, so the last checks can tell that all four values were put back.
    Scene().masked = 1;
    Scene().centred = 0;
    record->masked = 1;
    record->centred = 0;
    int masks = 0;
    view->maskStage = [&](TEffView&, BrvImgUt::TDibImg*, bool) { ++masks; };
    ctl->SetMaskFromFrame(501, true, true);
    // The frame was composed without its mask and centred: the cell's first
    // pixel (blue 0) now sits at the middle of the 8 x 8 frame.
    EXPECT_EQ(masks, 0);
    // A 4 x 4 cell centred in 8 x 8 starts at (8 - 4) / 2 = 2, and its first pixel is the
    // picture's (0, 0) with blue 0. SetUp had put 22 at this place.
    EXPECT_EQ(view->frame->PixelAt(2, 2)[0], 0);
    ASSERT_NE(Scene().maskImage, nullptr);
    EXPECT_EQ(Scene().maskImage->width, 8);
    EXPECT_EQ(Scene().maskRec->fromImage, 1);
    EXPECT_EQ(Scene().masked, 1);
    EXPECT_EQ(Scene().centred, 0);
    EXPECT_EQ(record->masked, 1);
    EXPECT_EQ(record->centred, 0);
}

TEST_F(ControllerTest, MaskFromFrameKeepsAnUnmaskedFrameAsItIs) {
    StartFunnel();
    view->loadedPicture = std::make_unique<BrvImgUt::TDibImg>();
    // SetUp's values end at 77, so 123 cannot come from the picture. If it survives, the frame was
    // taken as it stood and not composed again.
    view->frame->PixelAt(5, 5)[0] = 123;
    ctl->SetMaskFromFrame(501, true, false);
    EXPECT_EQ(view->frame->PixelAt(5, 5)[0], 123);
    ASSERT_NE(Scene().maskImage, nullptr);
    EXPECT_EQ(Scene().maskRec->fromImage, 0);
}

// Notes the advance flag of each render and draws nothing, which is why null will do for
// everything the base constructor takes.
class FakeRoom : public TQuoRoom {
  public:
    explicit FakeRoom(std::vector<bool>& renders)
        : TQuoRoom(nullptr, nullptr, nullptr, nullptr), renders_(renders) {}
    void Render(bool advance) override { renders_.push_back(advance); }

  private:
    std::vector<bool>& renders_;
};

TEST_F(ControllerTest, MaskFromFrameInARoomRendersTheRoomWithoutItsMask) {
    StartFunnel();
    view->loadedPicture = std::make_unique<BrvImgUt::TDibImg>();
    // The fake room refers to this local, which is gone before TearDown frees the controller. The
    // fake must therefore not write to it on destruction.
    std::vector<bool> renders;
    ctl->roomRenderer = std::make_unique<FakeRoom>(renders);
    Scene().roomsView = 1;
    Scene().masked = 1;
    Scene().frameChanged = 1;
    Scene().roomState = std::make_unique<TRoomState>();
    // The room is drawn again only when this flag is set; the second half of the test clears it
    // with the rest of the set-up left standing.
    Scene().roomState->settings.SetByte(TRoomState::kMaskingFlag, 1);
    ctl->SetMaskFromFrame(501, true, false);
    ASSERT_EQ(renders.size(), 1u);
    // False means the room is drawn again without moving on, so the mask is taken from the same
    // moment that was on screen.
    EXPECT_FALSE(renders[0]);
    EXPECT_EQ(Scene().frameChanged, 0);
    EXPECT_NE(Scene().maskImage, nullptr);

    // Without the room's masking flag the room is not drawn again.
    Scene().roomState->settings.SetByte(TRoomState::kMaskingFlag, 0);
    // The first call cleared this, so it is set again: still 1 at the end, it shows that the
    // second call left the room alone.
    Scene().frameChanged = 1;
    ctl->SetMaskFromFrame(501, true, false);
    EXPECT_EQ(renders.size(), 1u);
    EXPECT_EQ(Scene().frameChanged, 1);
}

TEST_F(ControllerTest, CurvedMirrorAndFunnelFactoriesRecordTheCodeAndTitle) {
    // A plain controller, so the real factories run and not the fakes. Its refresh flag starts at
    // 1, which lets the code and title be recorded.
    TEffCtl plain(engine.get());
    plain.CreateFunnelShape(1500);
    EXPECT_NE(plain.funShape, nullptr);
    EXPECT_EQ(plain.familyIndex, TEffCtl::kFunnel);
    EXPECT_EQ(engine->currentEffectCode, 1500);
    EXPECT_EQ(Scene().text, "Funnel - Cone");
    // Emptied first, so that the null after the next call shows that 1501 got no shape and not
    // just that an old one was kept.
    plain.funShape.reset();
    // The code is recorded even though no shape comes of it, which is why 1501 is the value still
    // found after the 3D mirror below.
    plain.CreateFunnelShape(1501);
    EXPECT_EQ(plain.funShape, nullptr);

    plain.refresh = 0;
    plain.Create3DMirrorShape(2100);
    EXPECT_NE(plain.m3dShape, nullptr);
    EXPECT_EQ(plain.familyIndex, TEffCtl::k3DMirror);
    // Without the refresh flag the code is not recorded.
    EXPECT_EQ(engine->currentEffectCode, 1501);
    plain.m3dShape.reset();
    plain.Create3DMirrorShape(2600);
    EXPECT_EQ(plain.m3dShape, nullptr);
}

} // namespace
