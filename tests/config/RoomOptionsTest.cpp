// The Room Options dialog: RoomOpts bytes shown in the controls with their
// rounding, written back on Save (and to the registry when the engine goes),
// and left alone by Cancel but for the repair of a bad bubbles density.
#include "config/TRoomOptions.h"

#include "DialogTestEnv.h"
#include "engine/RoomOptsLayout.h"
#include "platform/LeBytes.h"

#include <QTest>

namespace {

using Off = RoomOptsLayout;

// The engine, the list of messages and StoredBlock come from DialogTest. A test writes bytes into
// the engine's live block, builds a TRoomOptions on that engine, works its controls and reads the
// bytes again. The dialog has to be built after the bytes are written, because its constructor is
// what fills the controls.
class RoomOptionsTest : public DialogTest {
  protected:
    // A pointer into the live block, not a copy: a write through it is what the next dialog reads,
    // and a read after Save or Cancel shows what the dialog left there. The tests ask for it anew
    // at each use, so none holds on to it across an assignment of the whole block.
    std::uint8_t* Opts() { return engine->optBlock->roomOpts.data(); }
};

// The dialog is never shown here: its size, lists and slider ranges are set once it is
// constructed.
TEST_F(RoomOptionsTest, LayoutAndChoices) {
    TRoomOptions dialog(engine.get());
    EXPECT_EQ(dialog.size(), QSize(434, 372));
    EXPECT_EQ(dialog.windowTitle(), "Room Options");
    // Row 0 is "Random" and the catalogue's rooms follow, so room n sits in row n + 1. The count
    // is asserted, since the lines below read rows 0 and 1.
    ASSERT_EQ(dialog.roomDrop.count(), 1 + int(engine->catalogue.roomNames.size()));
    EXPECT_EQ(dialog.roomDrop.itemText(0), "Random");
    EXPECT_EQ(dialog.roomDrop.itemText(1).toStdString(), engine->catalogue.roomNames.front());
    EXPECT_EQ(dialog.densityDrop.count(), 20);
    EXPECT_EQ(dialog.bubblesDensityDrop.count(), 10);
    EXPECT_EQ(dialog.qualityDrop.itemText(5), "Smooth");
    EXPECT_EQ(dialog.motionSlider.minimum(), 1);
    EXPECT_EQ(dialog.motionSlider.maximum(), 11);
}

// One stored value and the control state it must lead to. Both functions are plain pointers, so
// the lambdas in the table can capture nothing and work only on their argument.
struct FillCase {
    const char* what;
    void (*store)(std::uint8_t*);
    void (*check)(const TRoomOptions&);
};

// Values between two steps show the step below: a field of view of 47.5 shows 45 and 59.9 still
// shows 50, while 60 shows 60. A value under the lowest step shows the lowest, so 20 shows 30.
// Rooms 99, -1 and 12 all land on row 0, "Random", while room 3 lands on row 4. A tile density can
// be stored as a digit character or as a number: 52 is the character '4' and shows 4, and 17 shows
// 17.
const FillCase kFillCases[] = {
    {"engine 9", [](std::uint8_t* o) { o[Off::kRenderer] = '9'; },
     [](const TRoomOptions& d) { EXPECT_TRUE(d.directXSwitch.isChecked() && !d.openGlSwitch.isChecked()); }},
    {"engine other", [](std::uint8_t* o) { o[Off::kRenderer] = 'x'; },
     [](const TRoomOptions& d) { EXPECT_TRUE(d.directXSwitch.isChecked() && !d.openGlSwitch.isChecked()); }},
    {"engine O", [](std::uint8_t* o) { o[Off::kRenderer] = 'O'; },
     [](const TRoomOptions& d) { EXPECT_TRUE(!d.directXSwitch.isChecked() && d.openGlSwitch.isChecked()); }},
    {"room 99", [](std::uint8_t* o) { LePut32(o, Off::kInitialRoom, 99); },
     [](const TRoomOptions& d) { EXPECT_EQ(d.roomDrop.currentText(), "Random"); }},
    {"room -1", [](std::uint8_t* o) { LePut32(o, Off::kInitialRoom, -1); },
     [](const TRoomOptions& d) { EXPECT_EQ(d.roomDrop.currentIndex(), 0); }},
    {"room 12", [](std::uint8_t* o) { LePut32(o, Off::kInitialRoom, 12); },
     [](const TRoomOptions& d) { EXPECT_EQ(d.roomDrop.currentIndex(), 0); }},
    {"room 3", [](std::uint8_t* o) { LePut32(o, Off::kInitialRoom, 3); },
     [](const TRoomOptions& d) { EXPECT_EQ(d.roomDrop.currentIndex(), 4); }},
    {"views 3", [](std::uint8_t* o) { LePut16(o, Off::kViews, 3); },
     [](const TRoomOptions& d) { EXPECT_EQ(d.viewsDrop.currentText(), "Quad"); }},
    {"views 2", [](std::uint8_t* o) { LePut16(o, Off::kViews, 2); },
     [](const TRoomOptions& d) { EXPECT_EQ(d.viewsDrop.currentText(), "Dual"); }},
    {"views 0", [](std::uint8_t* o) { LePut16(o, Off::kViews, 0); },
     [](const TRoomOptions& d) { EXPECT_EQ(d.viewsDrop.currentText(), "Single"); }},
    {"fov 47.5", [](std::uint8_t* o) { LePutFloat(o, Off::kFieldOfView, 47.5f); },
     [](const TRoomOptions& d) { EXPECT_EQ(d.fovDrop.currentText(), "45 deg"); }},
    {"fov 20", [](std::uint8_t* o) { LePutFloat(o, Off::kFieldOfView, 20.0f); },
     [](const TRoomOptions& d) { EXPECT_EQ(d.fovDrop.currentText(), "30 deg"); }},
    {"fov 59.9", [](std::uint8_t* o) { LePutFloat(o, Off::kFieldOfView, 59.9f); },
     [](const TRoomOptions& d) { EXPECT_EQ(d.fovDrop.currentText(), "50 deg"); }},
    {"fov 60", [](std::uint8_t* o) { LePutFloat(o, Off::kFieldOfView, 60.0f); },
     [](const TRoomOptions& d) { EXPECT_EQ(d.fovDrop.currentText(), "60 deg"); }},
    {"resolution 700", [](std::uint8_t* o) { LePut32(o, Off::kResolution, 700); },
     [](const TRoomOptions& d) { EXPECT_EQ(d.resolutionDrop.currentText(), "Medium"); }},
    {"resolution 100", [](std::uint8_t* o) { LePut32(o, Off::kResolution, 100); },
     [](const TRoomOptions& d) { EXPECT_EQ(d.resolutionDrop.currentText(), "Low"); }},
    {"resolution 4096", [](std::uint8_t* o) { LePut32(o, Off::kResolution, 4096); },
     [](const TRoomOptions& d) { EXPECT_EQ(d.resolutionDrop.currentText(), "High"); }},
    {"quality 3", [](std::uint8_t* o) { LePut32(o, Off::kQuality, 3); },
     [](const TRoomOptions& d) { EXPECT_EQ(d.qualityDrop.currentText(), "Okay"); }},
    {"tile density '4'", [](std::uint8_t* o) { o[Off::kTileDensity] = 52; },
     [](const TRoomOptions& d) { EXPECT_EQ(d.densityDrop.currentText(), "4"); }},
    {"tile density 17", [](std::uint8_t* o) { o[Off::kTileDensity] = 17; },
     [](const TRoomOptions& d) { EXPECT_EQ(d.densityDrop.currentText(), "17"); }},
    {"repeat tiles", [](std::uint8_t* o) { o[Off::kTiling] = 'r'; },
     [](const TRoomOptions& d) { EXPECT_TRUE(d.repeatSwitch.isChecked() && !d.scaleSwitch.isChecked()); }},
    {"scale tiles", [](std::uint8_t* o) { o[Off::kTiling] = 's'; },
     [](const TRoomOptions& d) { EXPECT_TRUE(!d.repeatSwitch.isChecked() && d.scaleSwitch.isChecked()); }},
    {"sliders", [](std::uint8_t* o) { LePut16(o, Off::kMotionSpeed, 9), LePut16(o, Off::kRotationSpeed, 2); },
     [](const TRoomOptions& d) {
         // The number beside each slider is checked along with the slider, as it must follow a
         // value set while the dialog fills and not only one the user drags to.
         EXPECT_EQ(d.motionSlider.value(), 9);
         EXPECT_EQ(d.motionValue.text(), "9");
         EXPECT_EQ(d.rotationSlider.value(), 2);
         EXPECT_EQ(d.rotationValue.text(), "2");
     }},
    {"rotations byte 7", [](std::uint8_t* o) { o[Off::kRotations] = 7; },
     [](const TRoomOptions& d) { EXPECT_TRUE(d.rotationsCheck.isChecked()); }},
    {"bubbles tiling 2", [](std::uint8_t* o) { o[Off::kBubblesTiling] = 2; },
     [](const TRoomOptions& d) { EXPECT_EQ(d.bubblesTilingDrop.currentText(), "Lag One Step"); }},
    {"bubbles density 8", [](std::uint8_t* o) { LePut32(o, Off::kBubblesDensity, 8); },
     [](const TRoomOptions& d) { EXPECT_EQ(d.bubblesDensityDrop.currentText(), "8"); }},
};

TEST_F(RoomOptionsTest, StoredBytesShowInTheControls) {
    // A copy, taken before any case has changed the block.
    const auto defaults = engine->optBlock->roomOpts;
    for (const FillCase& c : kFillCases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the defaults again; otherwise bytes stored by the cases before it
        // would still be in the block and could hide or cause a failure.
        engine->optBlock->roomOpts = defaults;
        c.store(Opts());
        TRoomOptions dialog(engine.get());
        c.check(dialog);
    }
}

// The bytes set first lie between the dialog's steps on purpose. Save writes what the controls
// show, not what was read: 47.5 comes back as 45, 700 as 512, views 3 as 4 and the character '4'
// as the number 4.
TEST_F(RoomOptionsTest, SavedBytesFollowTheChoices) {
    LePutFloat(Opts(), Off::kFieldOfView, 47.5f);
    LePut32(Opts(), Off::kResolution, 700);
    LePut16(Opts(), Off::kViews, 3);
    Opts()[Off::kTileDensity] = 52;
    Opts()[50] = 0x5A; // outside what the dialog edits
    TRoomOptions dialog(engine.get());
    // A real mouse click at a point inside the switch, so the pair's exclusive behaviour is tested
    // through the same events a user causes.
    QTest::mouseClick(&dialog.openGlSwitch, Qt::LeftButton, {}, QPoint(4, 8));
    EXPECT_FALSE(dialog.directXSwitch.isChecked());
    QTest::mouseClick(&dialog.repeatSwitch, Qt::LeftButton, {}, QPoint(4, 8));
    EXPECT_FALSE(dialog.scaleSwitch.isChecked());
    // Row 3 is room 2, because "Random" takes row 0; the stored value is checked against 2 below.
    dialog.roomDrop.setCurrentIndex(3);
    dialog.motionSlider.setValue(11);
    EXPECT_EQ(dialog.motionValue.text(), "11");
    // The rows count from 0 and the densities from 1, so row 9 is saved as 10.
    dialog.bubblesDensityDrop.setCurrentIndex(9);
    dialog.saveButton.click();
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(engine->changedFlags[kChangedRoomOpts], 1);

    // From here on the checks read the stored block instead of the live bytes, so a value must
    // survive both the dialog's Save and the engine's write.
    const std::vector<std::uint8_t> stored = StoredBlock("RoomOpts");
    // Asserted, not expected: the reads below go through a bare pointer at fixed offsets, which a
    // shorter block would not cover.
    ASSERT_EQ(stored.size(), 68u);
    const std::uint8_t* o = stored.data();
    EXPECT_EQ(o[Off::kRenderer], 'O');
    EXPECT_EQ(LeGet32(o, Off::kInitialRoom), 2);
    EXPECT_EQ(LeGetFloat(o, Off::kFieldOfView), 45.0f);
    EXPECT_EQ(LeGet32(o, Off::kResolution), 512);
    EXPECT_EQ(LeGet16(o, Off::kViews), 4);
    EXPECT_EQ(o[Off::kTiling], 'r');
    EXPECT_EQ(o[Off::kTileDensity], 4);
    EXPECT_EQ(LeGet16(o, Off::kMotionSpeed), 11);
    EXPECT_EQ(LeGet32(o, Off::kBubblesDensity), 10);
    EXPECT_EQ(o[50], 0x5A);
    EXPECT_NE(LeGet16(o, 2), 0) << "the engine stamps its version";
}

TEST_F(RoomOptionsTest, SavingUntouchedRewritesEveryByteAndMarksTheBlock) {
    const auto before = engine->optBlock->roomOpts;
    TRoomOptions dialog(engine.get());
    // Picks "Random" explicitly. The block still compares equal afterwards, so the defaults
    // already hold 99 as the initial room.
    dialog.roomDrop.setCurrentIndex(0);
    dialog.saveButton.click();
    // Save marks the block as changed even when no byte differs from before.
    EXPECT_EQ(engine->changedFlags[kChangedRoomOpts], 1);
    EXPECT_EQ(engine->optBlock->roomOpts, before) << "defaults read back unchanged";
    EXPECT_EQ(LeGet32(Opts(), Off::kInitialRoom), 99) << "Random saves 99";
}

// The repair happens in the constructor: a density of 0 has no row, so 5 is put both in the
// control and in the live block before any button is pressed. Cancel therefore has nothing to
// undo, and the 5 stays. The repair alone does not mark the block as changed.
TEST_F(RoomOptionsTest, CancelKeepsOnlyTheDensityRepair) {
    LePut32(Opts(), Off::kBubblesDensity, 0);
    // A known starting engine, so that the click on the other switch below would show up as 'O' if
    // Cancel wrote the controls back.
    Opts()[Off::kRenderer] = '9';
    TRoomOptions dialog(engine.get());
    EXPECT_EQ(dialog.bubblesDensityDrop.currentText(), "5");
    EXPECT_EQ(LeGet32(Opts(), Off::kBubblesDensity), 5);
    dialog.openGlSwitch.click();
    dialog.cancelButton.click();
    EXPECT_EQ(dialog.result(), 2);
    EXPECT_EQ(Opts()[Off::kRenderer], '9');
    EXPECT_EQ(engine->changedFlags[kChangedRoomOpts], 0);
    EXPECT_TRUE(messages.isEmpty());
}

} // namespace
