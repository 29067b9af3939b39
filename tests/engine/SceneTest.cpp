// Scenes: the record history, deep copies, and the picture, mask and room
// records a scene owns.
#include "engine/TQuoStr.h"
#include "engine/TScene.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts how many records of this kind are alive, so a test can see a
// record deleted exactly once.
class CountedRecord : public TQuoStr {
  public:
    // The id is kept in positionX, which the tests read back to tell which record sits in an
    // entry.
    explicit CountedRecord(int id) : TQuoStr(TQuoParams{}, 11, 1, false) {
        positionX = id;
        ++alive;
    }
    // Copies are counted as well, so a cloned record must be deleted just like a new one for the
    // count to return to zero.
    CountedRecord(const CountedRecord& src, bool deep) : TQuoStr(src, deep) { ++alive; }
    ~CountedRecord() override { --alive; }
    // Scenes copy records through the base type. This override keeps the copy a CountedRecord;
    // without it the count of four after a scene copy could not be reached.
    std::unique_ptr<TEffStr> Clone(bool deep) const override {
        return std::make_unique<CountedRecord>(*this, deep);
    }
    // One counter serves all tests in the program, which is why the fixture resets it.
    static inline int alive = 0;
};

std::unique_ptr<TEffStr> Rec(int id) {
    return std::make_unique<CountedRecord>(id);
}

// TearDown runs after the test body's scenes and records are gone. A leaked record then leaves the
// count above zero, and one deleted twice takes it below.
class SceneHistory : public ::testing::Test {
  protected:
    void SetUp() override { CountedRecord::alive = 0; }
    void TearDown() override { EXPECT_EQ(CountedRecord::alive, 0); }
};

TEST_F(SceneHistory, NewSceneHasItsInitialValues) {
    TScene s;
    // -1 stands for no current record.
    EXPECT_EQ(s.currentIndex, -1);
    EXPECT_EQ(s.EffectCount(), 0);
    ASSERT_NE(s.picRec, nullptr);
    ASSERT_NE(s.maskRec, nullptr);
    EXPECT_EQ(s.maskImage, nullptr);
    EXPECT_EQ(s.roomState, nullptr);
    EXPECT_EQ(s.zoomFactor, 1.0f);
    EXPECT_EQ(s.xScale, 1.0f);
    EXPECT_EQ(s.yScale, 1.0f);
    EXPECT_EQ(s.zoomPercent, 100);
    EXPECT_EQ(s.mapCode, 5511);
    EXPECT_TRUE(s.text.empty());
}

TEST_F(SceneHistory, PutEffectAppendsAtOrBeyondTheEndWithoutGaps) {
    TScene s;
    s.PutEffect(0, Rec(1));
    EXPECT_EQ(s.currentIndex, 0);
    s.PutEffect(1, Rec(2));
    EXPECT_EQ(s.currentIndex, 1);
    // With two records stored, index 57 is past the end, so the record goes to entry 2 and becomes
    // current there.
    s.PutEffect(57, Rec(3));
    EXPECT_EQ(s.currentIndex, 2);
    EXPECT_EQ(s.EffectCount(), 3);
    EXPECT_EQ(s.EffectAt(2)->positionX, 3);
    EXPECT_EQ(CountedRecord::alive, 3);
}

TEST_F(SceneHistory, PutEffectReplacesAndDeletesTheOldRecord) {
    TScene s;
    s.PutEffect(0, Rec(1));
    s.PutEffect(1, Rec(2));
    // Three records were made and one is replaced, so two stay alive. The replaced entry also
    // becomes the current one, although entry 1 was current before.
    s.PutEffect(0, Rec(9));
    EXPECT_EQ(CountedRecord::alive, 2);
    EXPECT_EQ(s.EffectAt(0)->positionX, 9);
    EXPECT_EQ(s.currentIndex, 0);
    EXPECT_EQ(s.EffectCount(), 2);
}

TEST_F(SceneHistory, NoRecordOrNegativeIndexStoresNothing) {
    TScene s;
    s.PutEffect(0, Rec(1));
    // A null record does not empty the entry: record 1 stays stored, and only the selection is
    // dropped to -1.
    s.PutEffect(0, nullptr);
    EXPECT_EQ(s.currentIndex, -1);
    EXPECT_EQ(s.EffectCount(), 1);
    // The call takes ownership even when it stores nothing, so the refused record is deleted and
    // the count stays at 1.
    s.PutEffect(-1, Rec(2));
    EXPECT_EQ(s.currentIndex, -1);
    EXPECT_EQ(s.EffectCount(), 1);
    EXPECT_EQ(CountedRecord::alive, 1);
}

TEST_F(SceneHistory, SelectingAStoredRecordKeepsIt) {
    TScene s;
    s.PutEffect(0, Rec(1));
    s.PutEffect(1, Rec(2));
    // The scene keeps ownership; this pointer serves to show that selecting neither replaces nor
    // clones the record.
    TEffStr* first = s.EffectAt(0);
    s.SelectEffect(0);
    EXPECT_EQ(s.currentIndex, 0);
    EXPECT_EQ(s.CurrentEffect(), first);
    EXPECT_EQ(CountedRecord::alive, 2);
    // An index past the end clears the selection rather than being moved to the last entry.
    s.SelectEffect(5);
    EXPECT_EQ(s.currentIndex, -1);
    s.SelectEffect(-1);
    EXPECT_EQ(s.currentIndex, -1);
}

TEST_F(SceneHistory, TakenRecordLeavesAnEmptyEntryItsOwnerCanPutBack) {
    TScene s;
    s.PutEffect(0, Rec(1));
    s.PutEffect(1, Rec(2));
    // Ownership passes to the caller, and the entry stays behind as null. The count therefore
    // remains 2 and the other records keep their indexes, so code walking the entries must expect
    // a null.
    std::unique_ptr<TEffStr> taken = s.TakeEffect(1);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(s.EffectCount(), 2);
    EXPECT_EQ(s.EffectAt(1), nullptr);
    // An empty entry cannot be current, so selecting it gives -1 just like an index out of range.
    s.SelectEffect(1);
    EXPECT_EQ(s.currentIndex, -1);
    // The address is noted before the move, which leaves taken empty. Finding it again in the
    // entry proves that the same object went back, not a copy.
    TEffStr* raw = taken.get();
    s.PutEffect(1, std::move(taken));
    EXPECT_EQ(s.EffectAt(1), raw);
    EXPECT_EQ(s.TakeEffect(7), nullptr);
}

TEST_F(SceneHistory, ClearEffectsDeletesEveryRecordWithItsTileRecord) {
    TScene s;
    for (int i = 0; i < 4; ++i) {
        // The tile record belongs to the effect record, so it moves into the scene along with it.
        auto r = Rec(i);
        r->tileRecord = std::make_unique<TTileStr>();
        r->tileRecord->AddStep(TTileStep{});
        s.PutEffect(i, std::move(r));
    }
    s.ClearEffects();
    EXPECT_EQ(s.EffectCount(), 0);
    EXPECT_EQ(s.currentIndex, -1);
    EXPECT_EQ(CountedRecord::alive, 0);
}

TEST_F(SceneHistory, DeletingTheSceneReleasesItsRecords) {
    {
        auto s = std::make_unique<TScene>();
        auto r = Rec(1);
        r->tileRecord = std::make_unique<TTileStr>();
        s->PutEffect(0, std::move(r));
        s->roomState = std::make_unique<TRoomState>();
        // The scene owns records in two places, its own history and the room state's list. Both
        // have to be released with it for the count to fall from 2 to 0.
        s->roomState->currentEffects.records.push_back(Rec(2));
        EXPECT_EQ(CountedRecord::alive, 2);
    }
    EXPECT_EQ(CountedRecord::alive, 0);
}

TEST_F(SceneHistory, CopyIsDeepAndKeepsEveryValue) {
    TScene s;
    s.PutEffect(0, Rec(1));
    s.PutEffect(1, Rec(2));
    // The last PutEffect left entry 1 current. Selecting 0 gives an index that differs from both
    // that and the initial -1, so a copy that merely puts its records again would fail.
    s.SelectEffect(0);
    s.picRec->name = "Desktop Image";
    s.picRec->SetColorPhase(7);
    s.maskRec->stencilPath = "/tmp/stencil.png";
    s.maskRec->maskActive = 1;
    s.sourceWidth = 640;
    s.areaX = 13;
    s.changeCounter = 21;
    s.renderCounter = 3;
    s.text = "Quorel - Diamond";
    s.latticeLetter = 'e';
    s.channelOffsets[2] = 66;
    s.colorAnim.SetStepsPerCycle(128);
    s.patternOpts.SetInt16(PattOptsLayout::kBackgroundMode, 3);
    s.backgroundColor = RGB(1, 2, 3);
    s.displayFlags[1] = 1;
    s.panX = -30;
    s.panY = 12;
    s.fitFlag = 1;
    s.panFlag = 1;
    // The two scales differ from their initial 1.0 and from each other, so a copy that forgets one
    // or swaps them is noticed. A field added to the scene needs a line here and one among the
    // checks below.
    s.xScale = 0.5f;
    s.yScale = 0.25f;
    s.sourceBitmapWidth = 800;
    s.sourceBitmapHeight = 600;
    s.roomState = std::make_unique<TRoomState>();
    s.roomState->settings.SetByte(TRoomState::kRendererLetter, 'O');

    // The second argument decides whether the mask image is copied; everything else is copied
    // either way.
    TScene copy(s, false);
    EXPECT_EQ(copy.EffectCount(), 2);
    EXPECT_EQ(copy.currentIndex, 0);
    // Each scene deletes its own records, so sharing a pointer between them would delete it twice.
    EXPECT_NE(copy.EffectAt(0), s.EffectAt(0));
    EXPECT_EQ(copy.EffectAt(1)->positionX, 2);
    EXPECT_NE(copy.picRec.get(), s.picRec.get());
    EXPECT_EQ(copy.picRec->name, "Desktop Image");
    EXPECT_EQ(copy.picRec->ColorPhase(), 7);
    EXPECT_EQ(copy.maskRec->stencilPath, "/tmp/stencil.png");
    EXPECT_EQ(copy.maskRec->maskActive, 1);
    EXPECT_EQ(copy.sourceWidth, 640);
    EXPECT_EQ(copy.areaX, 13);
    EXPECT_EQ(copy.changeCounter, 21);
    EXPECT_EQ(copy.renderCounter, 3);
    EXPECT_EQ(copy.text, "Quorel - Diamond");
    EXPECT_EQ(copy.latticeLetter, 'e');
    EXPECT_EQ(copy.channelOffsets[2], 66);
    EXPECT_EQ(copy.colorAnim.StepsPerCycle(), 128);
    EXPECT_EQ(copy.BackgroundMode(), 3);
    EXPECT_EQ(copy.backgroundColor, RGB(1, 2, 3));
    EXPECT_EQ(copy.displayFlags[1], 1);
    EXPECT_EQ(copy.panX, -30);
    EXPECT_EQ(copy.panY, 12);
    EXPECT_EQ(copy.fitFlag, 1);
    EXPECT_EQ(copy.panFlag, 1);
    EXPECT_EQ(copy.xScale, 0.5f);
    EXPECT_EQ(copy.yScale, 0.25f);
    EXPECT_EQ(copy.sourceBitmapWidth, 800);
    EXPECT_EQ(copy.sourceBitmapHeight, 600);
    ASSERT_NE(copy.roomState, nullptr);
    EXPECT_NE(copy.roomState.get(), s.roomState.get());
    EXPECT_EQ(copy.roomState->settings.Byte(TRoomState::kRendererLetter), 'O');
    EXPECT_EQ(copy.maskImage, nullptr);
    // Two records in the source and two clones in the copy.
    EXPECT_EQ(CountedRecord::alive, 4);
}

TEST_F(SceneHistory, MaskImageIsCopiedOnlyWhenAsked) {
    TScene s;
    s.maskImage = std::make_unique<BrvImgUt::TMskImg>();
    ASSERT_TRUE(s.maskImage->Resize(3, 2));
    s.maskImage->level = 77;
    s.maskRec->shape = 2;

    // Leaving the image out does not affect the mask record: its shape still arrives.
    TScene without(s, false);
    EXPECT_EQ(without.maskImage, nullptr);
    EXPECT_EQ(without.maskRec->shape, 2);

    TScene with(s, true);
    ASSERT_NE(with.maskImage, nullptr);
    // The copy gets an image object of its own, with size and level carried over.
    EXPECT_NE(with.maskImage.get(), s.maskImage.get());
    EXPECT_EQ(with.maskImage->width, 3);
    EXPECT_EQ(with.maskImage->height, 2);
    EXPECT_EQ(with.maskImage->level, 77);
}

TEST(PictureRecord, StartsNeutral) {
    TPicRec p;
    EXPECT_EQ(p.pictureCounter, 0);
    EXPECT_EQ(p.percent, 100);
    EXPECT_EQ(p.display.Byte(TPicRec::kSourceLetter), ' ');
    EXPECT_EQ(p.ColorPhase(), 1);
    // ColorPhase has no member of its own; it reads the 16-bit value inside the display block.
    EXPECT_EQ(p.display.Int16(TPicRec::kColorPhase), 1);
    EXPECT_EQ(p.OverhangX(), 0);
    // The space is one non-zero byte, and a 16-bit phase of 1 adds one more, its other byte being
    // zero. A new non-zero default in the block changes this count.
    int nonZero = 0;
    for (std::uint8_t b : p.display.bytes)
        nonZero += b != 0;
    EXPECT_EQ(nonZero, 2); // the space and the phase
}

TEST(MaskRecord, StartsWithItsDefaults) {
    TMaskRec m;
    // The change time is held twice, so both members must start with the same value.
    EXPECT_EQ(m.changeTime, 5000);
    EXPECT_EQ(m.changeTimeShort, 5000);
    EXPECT_EQ(m.shapeContrast, 100);
    EXPECT_EQ(m.shapeThreshold, 128);
    EXPECT_EQ(m.maskActive, 0);
    EXPECT_TRUE(m.stencilPath.empty());
}

// Deriving from SceneHistory brings its alive check to these tests while giving them a suite name
// of their own.
class RoomStateTest : public SceneHistory {};

TEST_F(RoomStateTest, ClearEmptiesEverythingButSettingsAndObserver) {
    TRoomState room;
    EXPECT_FALSE(room.HoldsTextures());
    EXPECT_EQ(room.changeTime, 7000);
    EXPECT_EQ(room.changeTimeShort, 7000);
    EXPECT_EQ(room.currentEffects.currentIndex, -1);
    EXPECT_EQ(room.priorEffects.currentIndex, -1);

    // These two values are set so that their survival can be checked after Clear.
    room.settings.SetByte(TRoomState::kRendererLetter, '9');
    room.observer.SetFloat(4, 2.5f);
    std::uint8_t items[3 * TRoomState::kItemSize] = {};
    // This is the first byte of the second item, since items follow each other every kItemSize
    // bytes.
    items[TRoomState::kItemSize] = 0x5A;
    ASSERT_TRUE(room.SetItems(items, 3));
    // SetItems also writes the count into the settings block, so the items and this mirror have to
    // change together.
    EXPECT_EQ(room.settings.Int16(TRoomState::kItemCountMirror), 3);
    room.glTextures[0] = std::make_unique<TGlTex>();
    room.dxTextures[1] = std::make_unique<TDxTex>();
    room.keptPictures[0] = std::make_unique<BrvImgUt::TDibImg>();
    room.texturesKept = 1;
    EXPECT_TRUE(room.HoldsTextures());
    room.currentPicture = std::make_unique<TPicRec>();
    room.priorPicture = std::make_unique<TPicRec>();
    // Pushing straight into the list does not select anything, so the index is set by hand, unlike
    // with PutEffect.
    room.currentEffects.records.push_back(Rec(1));
    room.currentEffects.currentIndex = 0;
    room.priorEffects.records.push_back(Rec(2));
    room.priorEffects.currentIndex = 0;

    room.Clear();
    EXPECT_FALSE(room.HoldsTextures());
    EXPECT_EQ(room.ItemCount(), 0);
    // The one checked settings value that Clear does change: the mirror has to follow the emptied
    // item list, while the renderer letter stays.
    EXPECT_EQ(room.settings.Int16(TRoomState::kItemCountMirror), 0);
    EXPECT_EQ(room.glTextures[0], nullptr);
    EXPECT_EQ(room.dxTextures[1], nullptr);
    EXPECT_EQ(room.keptPictures[0], nullptr);
    EXPECT_EQ(room.texturesKept, 0);
    EXPECT_EQ(room.currentPicture, nullptr);
    EXPECT_EQ(room.priorPicture, nullptr);
    EXPECT_EQ(room.currentEffects.Count(), 0);
    EXPECT_EQ(room.currentEffects.currentIndex, -1);
    EXPECT_EQ(room.priorEffects.Count(), 0);
    EXPECT_EQ(room.priorEffects.currentIndex, -1);
    EXPECT_EQ(CountedRecord::alive, 0);
    EXPECT_EQ(room.settings.Byte(TRoomState::kRendererLetter), '9');
    EXPECT_EQ(room.observer.Float(4), 2.5f);
    // Both counters rise by one with each Clear; filling the room beforehand did not move them.
    EXPECT_EQ(room.roomChangeCounters[0], 1);
    EXPECT_EQ(room.roomChangeCounters[1], 1);

    room.Clear(); // an empty room state still counts the change
    EXPECT_EQ(room.roomChangeCounters[0], 2);
}

TEST_F(RoomStateTest, CopyIsDeep) {
    TRoomState room;
    std::uint8_t items[2 * TRoomState::kItemSize] = {};
    items[5] = 7;
    ASSERT_TRUE(room.SetItems(items, 2));
    room.currentPicture = std::make_unique<TPicRec>();
    room.currentPicture->name = "a.jpg";
    room.currentEffects.records.push_back(Rec(4));
    room.currentEffects.currentIndex = 0;
    room.keptPictures[1] = std::make_unique<BrvImgUt::TDibImg>();
    ASSERT_TRUE(room.keptPictures[1]->Create(4, 3, 0, 0));
    // A single marked pixel shows that the copy holds the picture's contents and not just its
    // size.
    room.keptPictures[1]->PixelAt(1, 1)[0] = 200;
    room.glTextures[0] = std::make_unique<TGlTex>();

    TRoomState copy(room);
    EXPECT_EQ(copy.ItemCount(), 2);
    EXPECT_EQ(copy.items[0][5], 7);
    ASSERT_NE(copy.currentPicture, nullptr);
    EXPECT_EQ(copy.currentPicture->name, "a.jpg");
    ASSERT_EQ(copy.currentEffects.Count(), 1);
    // Each room state must own its record, otherwise both would delete the same one at the end of
    // the test.
    EXPECT_NE(copy.currentEffects.records[0].get(), room.currentEffects.records[0].get());
    EXPECT_EQ(copy.currentEffects.currentIndex, 0);
    ASSERT_NE(copy.keptPictures[1], nullptr);
    EXPECT_EQ(copy.keptPictures[1]->PixelAt(1, 1)[0], 200);
    // A texture record of the source gets a record of its own.
    ASSERT_NE(copy.glTextures[0], nullptr);
    EXPECT_NE(copy.glTextures[0].get(), room.glTextures[0].get());
    EXPECT_EQ(copy.dxTextures[0], nullptr);
}

TEST(RoomStateItems, HostileCountsAreRefused) {
    TRoomState room;
    std::uint8_t items[TRoomState::kItemSize] = {};
    // A good item comes first, so the refused calls below can be shown to leave it in place.
    ASSERT_TRUE(room.SetItems(items, 1));
    EXPECT_FALSE(room.SetItems(items, -1));
    // Cut to 32 bits this count would be 0, which is accepted as an empty list. It has to be
    // checked at full width, before any item is read.
    EXPECT_FALSE(room.SetItems(items, std::int64_t(1) << 40));
    EXPECT_FALSE(room.SetItems(nullptr, 2));
    EXPECT_EQ(room.ItemCount(), 1);
    // A null pointer is fine when the count is 0, and the call then empties the list.
    EXPECT_TRUE(room.SetItems(nullptr, 0));
    EXPECT_EQ(room.ItemCount(), 0);
}

} // namespace
