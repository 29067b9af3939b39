/*
 * Drives the program's own Qt controls with key events and direct calls, then reads back their
 * text, geometry, fonts, colours and painted pixels. The tests share one piece of process-wide
 * state, the interface style set by ApplyUiStyle; the base fixture resets it around the test body,
 * and a test that needs another look or size switches it itself. Tests that follow the focus from
 * widget to widget first wait for an active window, because Qt gives keyboard focus only there.
 * Expected values come from design rectangles, from font metrics measured at run time or from
 * small case tables.
 */
#include "controls/BvArray.h"
#include "controls/BvButton.h"
#include "controls/BvDrop.h"
#include "controls/BvEditNo.h"
#include "controls/BvFrame.h"
#include "controls/BvOpt.h"
#include "controls/BvPanel.h"
#include "controls/BvSlider.h"
#include "controls/BvText.h"
#include "controls/BvTitleBox.h"
#include "controls/UiLook.h"
#include "platform/UiStyle.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Every test starts and ends at the design size in the program's own look.
class BvControlsTest : public testing::Test {
  protected:
    void SetUp() override {
        savedUiFont = UiFont;
        ApplyUiStyle('W', 'n', false);
    }
    // The style goes back first and the font last, so the font found by SetUp wins over anything
    // ApplyUiStyle sets.
    void TearDown() override {
        ApplyUiStyle('W', 'n', false);
        UiFont = savedUiFont;
    }
    QFont savedUiFont;
};

// --- number edit -----------------------------------------------------------

TEST_F(BvControlsTest, NumberEditTakesDigitsMinusAndEditingKeysOnly) {
    BvEditNo edit;
    edit.show();
    edit.setFocus();
    edit.SetValue(12);
    edit.setCursorPosition(2);
    // None of these characters belongs in a whole number, so the text stays at 12; Home may move
    // the cursor only.
    QTest::keyClicks(&edit, "a+.x");
    QTest::keyClick(&edit, Qt::Key_Up);
    QTest::keyClick(&edit, Qt::Key_Home);
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), "12");

    edit.clear();
    QTest::keyClicks(&edit, "-45");
    EXPECT_EQ(edit.text(), "-45");
    ASSERT_TRUE(edit.GetValue().has_value());
    EXPECT_EQ(*edit.GetValue(), -45);

    // Backspace takes the 5 and leaves -4; Left then puts the cursor between the minus and the 4,
    // so Delete removes the 4 and the minus stands alone.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), "-4");
    QTest::keyClick(&edit, Qt::Key_Left);
    QTest::keyClick(&edit, Qt::Key_Delete);
    EXPECT_EQ(edit.text(), "-");
    EXPECT_FALSE(edit.GetValue().has_value()) << "a lone minus is no number";
}

// Home, End and select-all edit the number as in any line edit.
struct EditKeysCase {
    const char* name;
    int cursor;
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
    const char* typed;
    const char* expected;
};

// Two rows traced from the text 12: with the cursor at 2, Home goes to 0 and the 3 lands in front,
// giving 312; with Shift held, Home selects both digits, so the 6 replaces them.
const EditKeysCase kEditKeysCases[] = {
    {"HomeThenDigit", 2, {{Qt::Key_Home, Qt::NoModifier}}, "3", "312"},
    {"EndThenDigit", 0, {{Qt::Key_End, Qt::NoModifier}}, "3", "123"},
    {"SelectAllThenDigit", 1, {{Qt::Key_A, Qt::ControlModifier}}, "7", "7"},
    {"ShiftHomeThenDigit", 2, {{Qt::Key_Home, Qt::ShiftModifier}}, "6", "6"},
    {"ShiftEndThenDigit", 0, {{Qt::Key_End, Qt::ShiftModifier}}, "9", "9"},
};

TEST_F(BvControlsTest, NumberEditMovesAndSelectsWithHomeEndAndSelectAll) {
    for (const EditKeysCase& c : kEditKeysCases) {
        BvEditNo edit;
        edit.show();
        edit.setFocus();
        edit.SetValue(12);
        edit.setCursorPosition(c.cursor);
        for (const auto& [key, modifiers] : c.keys)
            QTest::keyClick(&edit, key, modifiers);
        QTest::keyClicks(&edit, c.typed);
        EXPECT_EQ(edit.text(), c.expected) << c.name;
    }
}

// Enter confirms the field (editingFinished) and stops there: the dialog's
// default button is not pressed by it.
TEST_F(BvControlsTest, EnterConfirmsANumberEditWithoutPressingTheDefaultButton) {
    // Qt reports the main Enter key as Key_Return and the keypad's as Key_Enter, so both need the
    // check.
    for (const Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
        QDialog dialog;
        auto* edit = new BvEditNo(&dialog);
        auto* button = new QPushButton("Save", &dialog);
        // A QDialog clicks its default button when Enter reaches it unhandled, so pressed stays 0
        // only if the edit keeps the key to itself.
        button->setDefault(true);
        int confirmed = 0, pressed = 0;
        QObject::connect(edit, &QLineEdit::editingFinished, [&] { ++confirmed; });
        QObject::connect(button, &QPushButton::clicked, [&] { ++pressed; });
        dialog.show();
        edit->setFocus();
        QTest::keyClicks(edit, "12");
        QTest::keyClick(edit, enter);
        EXPECT_EQ(confirmed, 1) << enter;
        EXPECT_EQ(pressed, 0) << enter;
        EXPECT_EQ(edit->text(), "12");
    }
}

TEST_F(BvControlsTest, TabMovesOnFromANumberEditAndBack) {
    QWidget window;
    auto* first = new BvEditNo(&window);
    auto* second = new BvEditNo(&window);
    second->move(0, 30);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_EQ(window.focusWidget(), second);
    QTest::keyClick(second, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(window.focusWidget(), first);
}

TEST_F(BvControlsTest, NumberEditReportsEmptyForTextOutsideTheIntRange) {
    BvEditNo edit;
    // Eleven digits exceed the int limit of 2147483647, so GetValue has to report nothing rather
    // than a wrapped or clamped number.
    edit.setText("99999999999");
    EXPECT_FALSE(edit.GetValue().has_value());
    edit.setText("");
    EXPECT_FALSE(edit.GetValue().has_value());
}

// --- list ------------------------------------------------------------------

// A list of twelve rows between a slider and a number field, typed at
// through the window as the keyboard types: the list's row cursor stays on
// row 4 unless a key moves it.
class BvArrayKeysTest : public BvControlsTest {
  protected:
    void SetUp() override {
        BvControlsTest::SetUp();
        // Creation order makes the tab chain slider, list, edit, which the Tab test relies on.
        slider = new BvSlider(&window);
        slider->SetDesignRect(0, 0, 200, 20);
        list = new BvArray(&window);
        list->SetDesignRect(0, 30, 200, 100);
        for (int row = 0; row < 12; ++row)
            list->AddTextRow(QStringLiteral("picture %1").arg(row));
        edit = new BvEditNo(&window);
        edit->SetDesignRect(0, 140, 60, 20);
        window.resize(220, 170);
        window.show();
        window.activateWindow();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no key is sent to a
        // window that is not active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        list->setFocus();
        list->setCurrentCell(4, 0);
    }
    // Sends the key to the window handle rather than to a widget, so Qt routes it to the focus
    // widget and can handle Tab on the way. The handle is there only once the window has been
    // shown.
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window.windowHandle(), key, modifiers);
    }

    QWidget window;
    BvSlider* slider = nullptr;
    BvArray* list = nullptr;
    BvEditNo* edit = nullptr;
};

TEST_F(BvArrayKeysTest, TabAndShiftTabLeaveTheListAndKeepItsRow) {
    slider->setFocus();
    Press(Qt::Key_Tab);
    // Fatal, because the later steps count from the list: one Tab on to the edit, then two steps
    // back to the slider.
    ASSERT_EQ(QApplication::focusWidget(), list);
    Press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), edit);
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), list);
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), slider);
    EXPECT_EQ(list->currentRow(), 4);
}

TEST_F(BvArrayKeysTest, CtrlTabMovesNoRow) {
    Press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(list->currentRow(), 4);
    Press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(list->currentRow(), 4);
}

// Where a key takes the row cursor from row 4: a row, or (for the page
// keys, whose step is the list's height) only a direction.
struct RowKeyCase {
    const char* name;
    Qt::Key key;
    int row;       // -1: any row in the direction
    int direction; // with row -1: +1 down, -1 up
};

// The list has rows 0 to 11 and the cursor starts on 4, so Down expects 5 and End expects 11.
const RowKeyCase kRowKeyCases[] = {
    {"Down", Qt::Key_Down, 5, 0},          {"Up", Qt::Key_Up, 3, 0},
    {"Home", Qt::Key_Home, 0, 0},          {"End", Qt::Key_End, 11, 0},
    {"PageDown", Qt::Key_PageDown, -1, 1}, {"PageUp", Qt::Key_PageUp, -1, -1},
};

TEST_F(BvArrayKeysTest, ArrowHomeEndAndPageKeysMoveTheRowCursor) {
    for (const RowKeyCase& c : kRowKeyCases) {
        list->setCurrentCell(4, 0);
        Press(c.key);
        const int row = list->currentRow();
        if (c.row >= 0)
            EXPECT_EQ(row, c.row) << c.name;
        else
            EXPECT_TRUE(c.direction > 0 ? row > 4 : row < 4) << c.name << " went to row " << row;
        // The focus is set once, in SetUp, so a key that moved it out of the list would send the
        // later cases elsewhere.
        EXPECT_EQ(QApplication::focusWidget(), list) << c.name;
    }
}

// --- title box -------------------------------------------------------------

struct TitleCase {
    int frameAlign;
    int fontCode;
    char alignment; // 'l', 'c', 'r'
    int frameKind;
    bool bold;
    int heightExtra; // caption height = text height + this
    int designFontHeight;
};

class BvTitleBoxCase : public BvControlsTest, public testing::WithParamInterface<TitleCase> {};

TEST_P(BvTitleBoxCase, PlacesAndDrawsTheCaption) {
    const TitleCase& c = GetParam();
    BvTitleBox box;
    box.SetDesignRect(0, 0, 200, 60);
    box.SetTitle("Timing", Qt::black, Qt::red, c.frameAlign, c.fontCode);
    const BvText* caption = box.Caption();
    // Measured with the caption's own font, so the expected width and height hold whichever font
    // the system supplies.
    const QFontMetrics metrics(caption->font());
    const int width = metrics.horizontalAdvance("Timing") + 6;
    EXPECT_EQ(caption->font().pixelSize(), UiFontPixels(c.designFontHeight));
    EXPECT_EQ(caption->font().bold(), c.bold);
    EXPECT_EQ(caption->FrameKind(), c.frameKind);
    EXPECT_EQ(caption->design.cx, width);
    EXPECT_EQ(caption->design.cy, metrics.height() + c.heightExtra);
    EXPECT_EQ(caption->design.y, 0);
    // For a caption 50 wide in the box of 200, left gives 0, right 200 - 50 = 150 and centre (200
    // - 50) / 2 = 75.
    const int expectedX = c.alignment == 'l' ? 0 : c.alignment == 'r' ? 200 - width : (200 - width) / 2;
    EXPECT_EQ(caption->design.x, expectedX);
    EXPECT_TRUE(caption->opaque);
    EXPECT_EQ(caption->text(), "Timing");
}

INSTANTIATE_TEST_SUITE_P(Kinds, BvTitleBoxCase,
                         testing::Values(TitleCase{100, 0, 'l', kBvNoFrame, false, 1, 11},
                                         TitleCase{1, 1, 'c', kBvThinSunken, true, 1, 11},
                                         TitleCase{206, 0, 'r', kBvSeparators, false, 3, 11},
                                         TitleCase{4, 305, 'c', kBvRaised, false, 3, 14}));

TEST_F(BvControlsTest, TitleBoxRescaleGivesTheCaptionItsDelta) {
    BvTitleBox box;
    box.SetDesignRect(0, 0, 200, 60);
    box.SetTitle("Box", Qt::black, Qt::white, 1, 305);
    // The title was set at the design size, so its font has to follow when Rescale runs.
    // UiFontHeight is read after the switch, and the 3 is what font code 305 adds.
    ApplyUiStyle('W', 'h', false);
    box.Rescale(true);
    EXPECT_EQ(box.Caption()->font().pixelSize(), UiFontPixels(UiFontHeight + 3));
    EXPECT_FALSE(box.Caption()->font().bold());
}

// --- rescaling -------------------------------------------------------------

TEST_F(BvControlsTest, RescalePlacesThePanelAndEveryOwnChildAtTheScaledRectangle) {
    BvPanel panel;
    // The panel and its children get the same design rectangle, so one scaled rectangle serves as
    // the expectation.
    panel.SetDesignRect(10, 20, 100, 18);
    auto* button = new BvButton("Go", &panel);
    button->SetDesignRect(10, 20, 100, 18);
    button->fontDelta = 2;
    auto* edit = new BvEditNo(&panel);
    edit->SetDesignRect(10, 20, 100, 18);
    auto* drop = new BvDrop(&panel);
    drop->SetDesignRect(10, 20, 100, 18);
    auto* slider = new BvSlider(&panel);
    slider->SetDesignRect(10, 20, 100, 18);
    auto* array = new BvArray(&panel);
    array->SetDesignRect(10, 20, 100, 18);
    auto* opt = new BvOpt("x", &panel);
    opt->SetDesignRect(10, 20, 100, 18);
    auto* inner = new BvPanel(&panel);
    inner->SetDesignRect(10, 20, 100, 18);

    ApplyUiStyle('W', 'h', false);
    panel.Rescale(true);
    // Width 100 becomes 164 and y 20 becomes 34, factors of 1.64 and 1.7, so the two axes are
    // scaled separately.
    const QRect scaled(16, 34, 164, 30);
    EXPECT_EQ(panel.geometry(), scaled);
    for (QWidget* child : std::initializer_list<QWidget*>{button, edit, drop, slider, array, opt})
        EXPECT_EQ(child->geometry(), scaled) << child->metaObject()->className();
    // SetDesignRect placed the inner panel one to one at the design size, and rescaling its parent
    // leaves it there.
    EXPECT_EQ(inner->geometry(), QRect(10, 20, 100, 18)) << "nested panels rescale themselves";
    EXPECT_EQ(button->font().pixelSize(), UiFontPixels(UiFontHeight + 2));
    EXPECT_EQ(edit->font().pixelSize(), UiFontPixels(UiFontHeight));
}

TEST_F(BvControlsTest, PanelWithoutPlaceSelfKeepsItsOwnPlace) {
    BvPanel panel;
    panel.SetDesignRect(10, 20, 100, 18);
    // Moved away from the design rectangle, so a Rescale that placed the panel again would show.
    panel.setGeometry(0, 0, 50, 50);
    ApplyUiStyle('W', 'h', false);
    panel.Rescale(false);
    EXPECT_EQ(panel.geometry(), QRect(0, 0, 50, 50));
}

// --- buttons ---------------------------------------------------------------

TEST_F(BvControlsTest, SelectedButtonInTheOwnLookShowsTheSelectedFaceButWhenHot) {
    BvButton button("Tab");
    // The first colour comes back as the text colour, the third as the selected face and the
    // fourth as the hot face.
    button.SetColors(Qt::black, QColor(171, 171, 171), QColor(188, 56, 56), QColor(40, 92, 138));
    button.SetSelected(true);
    EXPECT_EQ(button.FaceColor(BvButton::kNormal), QColor(188, 56, 56));
    EXPECT_EQ(button.FaceColor(BvButton::kPressed), QColor(188, 56, 56));
    EXPECT_EQ(button.FaceColor(BvButton::kDisabled), QColor(188, 56, 56));
    // Hot wins over selected; the other three states keep the selected face.
    EXPECT_EQ(button.FaceColor(BvButton::kHot), QColor(40, 92, 138));
    button.SetSelected(false);
    EXPECT_FALSE(button.FaceColor(BvButton::kNormal).isValid()) << "an unselected face lets the parent show";
    EXPECT_EQ(button.OwnStyle().text[BvButton::kNormal], QColor(Qt::black));
}

TEST_F(BvControlsTest, SchemeLooksTakeTheirFacesAndTextColors) {
    ApplyUiStyle('C', 'n', false);
    BvButton button("B");
    // These colours differ from the ones expected below, so a look that let the button's own faces
    // through would be noticed.
    button.SetColors(QColor(1, 2, 3), Qt::black, QColor(111, 44, 44), QColor(33, 66, 101));
    EXPECT_EQ(button.FaceColor(BvButton::kHot), QColor(40, 92, 138));
    EXPECT_EQ(button.OwnStyle().text[BvButton::kNormal], QColor(0, 0, 0));
    button.SetSelected(true);
    EXPECT_EQ(button.FaceColor(BvButton::kNormal), QColor(188, 56, 56));
    // Selecting swaps the text as well: the scheme's black gives way to the button's own first
    // colour.
    EXPECT_EQ(button.OwnStyle().text[BvButton::kNormal], QColor(1, 2, 3));

    ApplyUiStyle('S', 'n', false);
    button.SetSelected(false);
    EXPECT_EQ(button.FaceColor(BvButton::kNormal), UiSystemFace);
}

TEST_F(BvControlsTest, PictureWithoutSizeVariantsIsScaledOnlyForTheLargestLetters) {
    struct Case {
        char letter;
        int side;
    };
    // "Trans" is 4 x 4; 'c' and 's' grow pictures by UiScaleY x 8/19.
    for (const Case c : {Case{'n', 4}, Case{'h', 4}, Case{'g', 4}, Case{'c', 5}, Case{'s', 7}}) {
        // The letter is in force before SetPicture, whose result depends on it, and the new button
        // holds no earlier picture.
        ApplyUiStyle('W', c.letter, false);
        BvButton button;
        button.SetPicture("Trans", 'W');
        EXPECT_EQ(button.Picture().width(), c.side) << c.letter;
    }
}

TEST_F(BvControlsTest, PictureWithSizeVariantsTakesTheLettersVariant) {
    ApplyUiStyle('W', 'h', false);
    BvButton button;
    button.SetPicture("VidStop", 'M');
    EXPECT_EQ(button.Picture().width(), 27);
    BvButton missing;
    missing.SetPicture("NoSuchPicture", 'W');
    EXPECT_TRUE(missing.Picture().isNull());
}

// --- check box, drop list, colour passes -------------------------------------

TEST_F(BvControlsTest, TransparentOptionShowsTheParentAroundItsBoxAndLabel) {
    BvPanel panel;
    panel.paper = QColor(10, 200, 30);
    panel.resize(120, 30);
    auto* opt = new BvOpt("Loop", &panel);
    opt->setGeometry(0, 0, 120, 30);
    // grab paints the panel and its child without showing them. Pixel (118, 2) lies near the top
    // right corner of 120 x 30, clear of the box and the short label, so it holds background only.
    const QImage shot = panel.grab().toImage();
    EXPECT_EQ(shot.pixelColor(118, 2), QColor(10, 200, 30));
    opt->transparent = false;
    opt->paper = QColor(200, 0, 0);
    const QImage filled = panel.grab().toImage();
    EXPECT_EQ(filled.pixelColor(118, 2), QColor(200, 0, 0));
}

TEST_F(BvControlsTest, DropListKeysAreRowsAndOutOfRangeKeysShowNoRow) {
    BvDrop drop;
    drop.AddItem(0, "Shift Tile");
    drop.AddItem(1, "Shift Image");
    drop.AddItem(2, "Random Choice");
    drop.SetKey(1);
    EXPECT_EQ(drop.GetKey(), 1);
    EXPECT_EQ(drop.currentText(), "Shift Image");
    // Three items give rows 0 to 2, so key 7 matches none and GetKey answers -1.
    drop.SetKey(7);
    EXPECT_EQ(drop.GetKey(), -1);
}

TEST_F(BvControlsTest, DropPaintersTakeTheirColorsAndKeepHighlightOnlyInTheList) {
    BvDrop drop;
    drop.SetColors(Qt::black, QColor(171, 171, 171), UiFont);
    // The first argument is the paper offered by the caller, the second the state flags. Blue
    // comes back only from the list painter with kSelect set; the value painter and a plain list
    // row use the colour from SetColors.
    EXPECT_EQ(drop.ValuePainter().PaperFor(Qt::blue, BvDisplay::kSelect), QColor(171, 171, 171));
    EXPECT_EQ(drop.ListPainter().PaperFor(Qt::blue, BvDisplay::kSelect), QColor(Qt::blue));
    EXPECT_EQ(drop.ListPainter().PaperFor(Qt::blue, 0), QColor(171, 171, 171));
}

TEST_F(BvControlsTest, ColorPassesRecolorTheChildrenAndRestoreBringsThemBack) {
    BvPanel panel;
    // ApplySchemeCColors overwrites paper, so normalPaper holds the same colour for the way back,
    // as normalInk does for the option.
    panel.normalPaper = panel.paper = QColor(5, 5, 5);
    auto* text = new BvText(&panel);
    text->ink = QColor(1, 2, 3);
    text->SetInk(text->ink);
    text->SetPaper(QColor(9, 9, 9), true);
    auto* opt = new BvOpt("o", &panel);
    auto* array = new BvArray(&panel);

    // The panel takes the colour passed in, while the text, option and list take the fixed
    // UiSchemeC colours.
    panel.ApplySchemeCColors(QColor(7, 7, 7));
    EXPECT_EQ(panel.paper, QColor(7, 7, 7));
    EXPECT_EQ(text->ShownInk(), UiSchemeCInk);
    EXPECT_EQ(text->paper, UiSchemeCPaper);
    EXPECT_EQ(opt->ink, UiSchemeCInk);
    EXPECT_EQ(array->palette().color(QPalette::Base), UiSchemeCPaper);

    panel.RestoreColors();
    EXPECT_EQ(panel.paper, QColor(5, 5, 5));
    EXPECT_EQ(text->ShownInk(), QColor(1, 2, 3));
    EXPECT_EQ(text->paper, QColor(9, 9, 9));
    EXPECT_EQ(opt->ink, opt->normalInk);
    EXPECT_EQ(array->palette().color(QPalette::Base), array->rowPaper);
}

TEST_F(BvControlsTest, PanelPaintsItsPaperWhenOpaque) {
    BvPanel panel;
    panel.paper = QColor(36, 36, 36);
    panel.resize(20, 20);
    EXPECT_EQ(panel.grab().toImage().pixelColor(10, 10), QColor(36, 36, 36));
}

} // namespace
