// The Animate Colors Options dialog: it shows the scene's colour block, checks
// a shift as it is typed and again on Save, keeps the cycle position in
// the cycle, and saves into the scene, the engine's defaults and AnClOpts.
#include "config/TAniColOpts.h"

#include "DialogTestEnv.h"
#include "engine/TEffView.h"
#include "engine/TScene.h"
#include "platform/LeBytes.h"

#include <QApplication>
#include <QFocusEvent>
#include <QTest>

namespace {

// Each test prepares the scene or engine first, then builds a TAniColOpts on that engine, because
// the dialog shows what the scene holds when it is constructed. Edits go into the dialog's own
// working copy and reach the scene only when Save succeeds. The tests drive the controls with
// keys, clicks and index changes, then compare three places: the dialog's fields, the messages
// collected so far, and the scene or engine state. The dialog's result tells the endings apart: 0
// while it is still open, 1 after Save, 2 after Cancel.
class AniColOptsTest : public DialogTest {
  protected:
    // This is the live scene, not a copy, so a change made through it counts as stored state for
    // the next dialog built.
    TScene& Scene() { return *engine->currentView->scene; }
    // Types into a shift field and leaves it, as the user would.
    static void Enter(BvEditNo& edit, const QString& text) {
        edit.setFocus();
        // Selecting everything and deleting it makes the keys that follow replace the old shift
        // instead of adding digits to it. The field is empty for a moment, which must not raise a
        // message.
        edit.selectAll();
        QTest::keyClick(&edit, Qt::Key_Delete);
        QTest::keyClicks(&edit, text);
        Leave(edit);
    }
    static void Leave(BvEditNo& edit) {
        // The event is sent by hand because the tests that use Enter never show their dialog, and
        // a hidden window gets no focus change from the window system.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(&edit, &out);
    }
};

TEST_F(AniColOptsTest, FreshEngineShowsTheDefaults) {
    TAniColOpts dialog(engine.get());
    EXPECT_EQ(dialog.size(), QSize(212, 347));
    EXPECT_EQ(dialog.windowTitle(), "Animate Colors Options");
    EXPECT_EQ(dialog.shiftEdits[0].text(), "5");
    EXPECT_EQ(dialog.shiftEdits[1].text(), "1");
    EXPECT_EQ(dialog.shiftEdits[2].text(), "3");
    EXPECT_EQ(dialog.stepsDrop.currentText(), "256");
    EXPECT_EQ(dialog.methodDrop.currentText(), "Iridescent");
    EXPECT_EQ(dialog.cycleDrop.currentText(), "Switch Colors");
    EXPECT_FALSE(dialog.defaultsCheck.isChecked());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(AniColOptsTest, AStoredStepCountOutsideTheListIsAddedToIt) {
    Scene().colorAnim.SetStepsPerCycle(100);
    TAniColOpts dialog(engine.get());
    // The usual list has three entries, so the stored 100 becomes a fourth at index 3. stepValues
    // holds the numbers behind the entries and has to grow with the list.
    ASSERT_EQ(dialog.stepsDrop.count(), 4);
    EXPECT_EQ(dialog.stepsDrop.currentIndex(), 3);
    EXPECT_EQ(dialog.stepsDrop.currentText(), "100");
    EXPECT_EQ(dialog.stepValues.back(), 100);
}

TEST_F(AniColOptsTest, ABadShiftIsReportedAsSoonAsItIsTyped) {
    TAniColOpts dialog(engine.get());
    dialog.show();
    BvEditNo& red = dialog.shiftEdits[0];
    red.setFocus();
    red.selectAll();
    QTest::keyClicks(&red, "3");
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(dialog.working.Shift(0), 3) << "a valid shift is taken as it is typed";
    // The second key extends the text to 33, since nothing is selected any more.
    QTest::keyClicks(&red, "3");
    EXPECT_EQ(messages, QStringList{"Invalid Shift (0 - 32)!"}) << "33 is reported before the field is left";
    EXPECT_EQ(dialog.working.Shift(0), 3) << "the last valid shift stays";
    // Save reports it again, puts the stored shift back and stays open.
    dialog.saveButton.click();
    // The list holds both reports, one from typing and one from Save.
    EXPECT_EQ(messages, QStringList({"Invalid Shift (0 - 32)!", "Invalid Shift (0 - 32)!"}));
    EXPECT_EQ(red.text(), "3");
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_TRUE(dialog.isVisible());
}

// A number out of range is reported the moment it is typed; a field that
// holds no number yet (emptied, or a lone minus) only once it is confirmed,
// so clearing a field to type a new shift shows no message.
struct TypedShiftCase {
    const char* typed;
    int whileTyping;
    int onceConfirmed;
};

TEST_F(AniColOptsTest, TypedShiftsAreCheckedAtOnceUnlessTheyHoldNoNumberYet) {
    // Counts are of all messages so far: Enter on a field still out of
    // range reports it again.
    for (const TypedShiftCase& c :
         {TypedShiftCase{"33", 1, 2}, TypedShiftCase{"-1", 1, 2}, TypedShiftCase{"40", 1, 2},
          TypedShiftCase{"", 0, 1}, TypedShiftCase{"-", 0, 1}, TypedShiftCase{"32", 0, 0}}) {
        messages.clear();
        TAniColOpts dialog(engine.get());
        dialog.show();
        BvEditNo& green = dialog.shiftEdits[1];
        green.setFocus();
        green.selectAll();
        QTest::keyClick(&green, Qt::Key_Backspace);
        QTest::keyClicks(&green, c.typed);
        // Only a complete bad number counts here: "40" passes through a valid 4 before its one
        // report, and "-1" through a lone minus that reports nothing. "32" passes through 3 and
        // stays valid throughout.
        EXPECT_EQ(int(messages.size()), c.whileTyping) << "'" << c.typed << "' while typing";
        QTest::keyClick(&green, Qt::Key_Return);
        EXPECT_EQ(int(messages.size()), c.onceConfirmed) << "'" << c.typed << "' once confirmed";
        EXPECT_TRUE(dialog.isVisible()) << "Enter in a field does not save";
    }
}

TEST_F(AniColOptsTest, EveryShiftOutOfRangeOrEmptyIsRefused) {
    struct Case {
        int field;
        const char* text;
    };
    for (const Case& c : {Case{0, "-1"}, Case{1, "33"}, Case{2, "999"}, Case{1, ""}, Case{2, "-"}}) {
        messages.clear();
        TAniColOpts dialog(engine.get());
        dialog.show();
        BvEditNo& edit = dialog.shiftEdits[std::size_t(c.field)];
        // The text is set by the program instead of typed, so Save has to find the bad shift
        // itself. The single message expected below also means that setText raises none.
        edit.setText(c.text);
        dialog.saveButton.click();
        EXPECT_EQ(messages, QStringList{"Invalid Shift (0 - 32)!"}) << c.field << " '" << c.text << "'";
        // Focus goes to the refused field, so the user can correct it straight away.
        EXPECT_EQ(dialog.focusWidget(), &edit);
        EXPECT_EQ(dialog.result(), 0);
    }
    // The edges of the range are taken.
    messages.clear();
    TAniColOpts dialog(engine.get());
    Enter(dialog.shiftEdits[0], "0");
    Enter(dialog.shiftEdits[1], "32");
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(dialog.working.Shift(0), 0);
    EXPECT_EQ(dialog.working.Shift(1), 32);
}

TEST_F(AniColOptsTest, AStepCountOutsideOneTo256IsRefused) {
    TAniColOpts dialog(engine.get());
    // No entry offers a bad count, so the number behind the first one is replaced. Choosing that
    // entry reports it, and Save reports it a second time and leaves the dialog open.
    dialog.stepValues[0] = 300;
    dialog.stepsDrop.setCurrentIndex(0);
    EXPECT_EQ(messages, QStringList{"Invalid Color Set Steps (1 - 256)!"});
    dialog.saveButton.click();
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.back(), "Invalid Color Set Steps (1 - 256)!");
    EXPECT_EQ(dialog.result(), 0);
}

TEST_F(AniColOptsTest, TheCyclePositionStaysInsideTheCycle) {
    Scene().colorPhase = 600;
    TAniColOpts dialog(engine.get());
    // Switch Colors runs through three colour sets of 256 steps, 3 * 256 = 768, so position 600
    // fits and is kept.
    EXPECT_EQ(dialog.cycleLength, 768);
    EXPECT_EQ(dialog.cyclePosition, 600);
    dialog.cycleDrop.setCurrentIndex(1); // Forward/Reverse
    EXPECT_EQ(dialog.cycleLength, 512);
    // Forward/Reverse takes two sets, 2 * 256 = 512. Position 600 is now past the end and is
    // reduced once by the length: 600 - 512 = 88.
    EXPECT_EQ(dialog.cyclePosition, 88);

    Scene().colorPhase = 1200;
    Scene().colorAnim.SetCycleType(1);
    TAniColOpts twice(engine.get());
    // A position that one subtraction cannot bring into the cycle goes to 1 instead of being
    // wrapped again: 1200 - 512 = 688.
    EXPECT_EQ(twice.cyclePosition, 1) << "one reduction leaves 688, still beyond 512";

    Scene().colorPhase = -4;
    Scene().colorAnim.SetStepsPerCycle(0);
    TAniColOpts low(engine.get());
    // A position below the cycle also starts over at 1; it is not wrapped round from the end.
    EXPECT_EQ(low.cyclePosition, 1);
    EXPECT_EQ(low.working.StepsPerCycle(), 256) << "a stored step count outside 1 to 256 becomes 256";
}

TEST_F(AniColOptsTest, SetToDefaultsShowsTheEngineDefaults) {
    Scene().colorAnim.SetShift(0, 20);
    Scene().colorAnim.SetColorize(4);
    Scene().colorPhase = 40;
    TAniColOpts dialog(engine.get());
    EXPECT_EQ(dialog.shiftEdits[0].text(), "20");
    dialog.defaultsButton.click();
    // The button resets the position as well as the options: 40 would have fitted the cycle, yet
    // it becomes 1.
    EXPECT_EQ(dialog.cyclePosition, 1);
    EXPECT_EQ(dialog.shiftEdits[0].text(), "5");
    EXPECT_EQ(dialog.methodDrop.currentText(), "Iridescent");
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(AniColOptsTest, SaveWithoutDefaultsAppliesTheEditsToTheScene) {
    Scene().colorPhase = 77;
    // Taken before the dialog opens, to show later that a plain Save leaves the engine's defaults
    // as they were.
    const auto defaults = engine->optBlock->colorAnimDefaults;
    TAniColOpts dialog(engine.get());
    Enter(dialog.shiftEdits[2], "12");
    dialog.methodDrop.setCurrentIndex(3);
    dialog.saveButton.click();
    EXPECT_EQ(dialog.result(), 1);
    // 77 lies inside the 768-step cycle, so saving leaves the position as it was.
    EXPECT_EQ(Scene().colorPhase, 77);
    EXPECT_EQ(Scene().colorAnim.Shift(2), 12);
    EXPECT_EQ(Scene().colorAnim.Colorize(), 3);
    EXPECT_EQ(engine->optBlock->colorAnimDefaults, defaults);
    EXPECT_EQ(engine->changedFlags[kChangedAnClOpts], 0);
    EXPECT_TRUE(StoredBlock("AnClOpts").empty()) << "nothing reaches the registry";
}

TEST_F(AniColOptsTest, SaveAsDefaultsWritesAnClOptsFieldByField) {
    engine->anClOpts[20] = 0xAB; // a spare byte the dialog leaves alone
    TAniColOpts dialog(engine.get());
    Enter(dialog.shiftEdits[0], "7");
    Enter(dialog.shiftEdits[1], "0");
    Enter(dialog.shiftEdits[2], "32");
    dialog.stepsDrop.setCurrentIndex(1); // 128
    dialog.methodDrop.setCurrentIndex(2);
    dialog.cycleDrop.setCurrentIndex(1);
    dialog.defaultsCheck.setChecked(true);
    dialog.saveButton.click();
    ASSERT_EQ(dialog.result(), 1);
    TColorAnim defaults;
    defaults.Load(engine->optBlock->colorAnimDefaults.data());
    // No control used here sets this flag, yet the saved defaults carry it as 1.
    EXPECT_EQ(defaults.Int16(TColorAnim::kWindowFlag), 1);
    EXPECT_EQ(defaults.StepsPerCycle(), 128);
    // Saving as defaults also applies the edits to the scene, byte for byte the same.
    EXPECT_EQ(Scene().colorAnim.bytes, defaults.bytes);

    const std::vector<std::uint8_t> stored = StoredBlock("AnClOpts");
    ASSERT_EQ(stored.size(), 36u);
    // The block starts with four 32-bit numbers: the step count at 0, then the three shifts at 4,
    // 8 and 12. The method and cycle indexes follow as single bytes at 16 and 17.
    EXPECT_EQ(LeGet32(stored.data(), 0), 128);
    EXPECT_EQ(LeGet32(stored.data(), 4), 7);
    EXPECT_EQ(LeGet32(stored.data(), 8), 0);
    EXPECT_EQ(LeGet32(stored.data(), 12), 32);
    EXPECT_EQ(stored[16], 2);
    EXPECT_EQ(stored[17], 1);
    EXPECT_EQ(stored[20], 0xAB);
}

TEST_F(AniColOptsTest, SaveAsDefaultsWithNothingChangedWritesNoBlock) {
    TAniColOpts dialog(engine.get());
    dialog.defaultsCheck.setChecked(true);
    dialog.saveButton.click();
    EXPECT_EQ(dialog.result(), 1);
    // The box alone does not mark the block as changed; the options must differ from those already
    // kept.
    EXPECT_EQ(engine->changedFlags[kChangedAnClOpts], 0);
}

TEST_F(AniColOptsTest, CancelWritesNothing) {
    Scene().colorPhase = 600;
    const auto before = Scene().colorAnim.bytes;
    TAniColOpts dialog(engine.get());
    // In the dialog this moves the position from 600 to 88, so the scene's 600 below shows that
    // the reduction stayed in the dialog.
    dialog.cycleDrop.setCurrentIndex(1);
    Enter(dialog.shiftEdits[0], "9");
    dialog.cancelButton.click();
    EXPECT_EQ(dialog.result(), 2);
    EXPECT_EQ(Scene().colorPhase, 600);
    EXPECT_EQ(Scene().colorAnim.bytes, before);
}

} // namespace
