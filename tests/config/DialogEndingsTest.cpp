// How the configuration program's dialogs end: "Cancel", Escape and the
// close box all give the result of "Cancel" (2) and check nothing on the
// way out.
#include "DialogTestEnv.h"
#include "config/DialogCancel.h"
#include "config/TAddFromDir.h"
#include "config/TAniColOpts.h"
#include "config/TRoomOptions.h"
#include "imagelib/DialogDriver.h"

#include <QApplication>
#include <QTest>

#include <functional>
#include <memory>
#include <ostream>

namespace {

// Each case pairs an opener, which builds one dialog on the fixture's engine and hands back its
// cancel button, with an ending, which acts on the shown dialog. The first suite crosses three
// openers with three endings and looks at visibility, result and recorded messages. The second
// applies the same endings to a dialog whose edit field has just been emptied. Both rely on the
// receiver that DialogTest::SetUp installs to collect prompts in messages.
struct Opened {
    std::unique_ptr<QDialog> dialog;
    // Not owned: it points at the dialog's own button and is valid only as long as dialog lives.
    QPushButton* cancel = nullptr;
};

struct EndingCase {
    const char* name;
    std::function<Opened(TEngine*, std::vector<std::string>*)> open;
    std::function<void(QDialog&, QPushButton&)> end;
};

Opened AddFromDir(TEngine* engine, std::vector<std::string>* gallery) {
    // No folder to list: the dialog opens empty, without a message.
    engine->pictureFolder.clear();
    auto dialog = std::make_unique<TAddFromDir>(engine, gallery);
    // Taken before the move below empties the local pointer. Only ownership moves, the dialog
    // object stays where it is, so the address remains good.
    QPushButton* cancel = &dialog->cancelButton;
    return {std::move(dialog), cancel};
}

Opened AniColOpts(TEngine* engine, std::vector<std::string>*) {
    auto dialog = std::make_unique<TAniColOpts>(engine);
    QPushButton* cancel = &dialog->cancelButton;
    return {std::move(dialog), cancel};
}

Opened RoomOptions(TEngine* engine, std::vector<std::string>*) {
    auto dialog = std::make_unique<TRoomOptions>(engine);
    QPushButton* cancel = &dialog->cancelButton;
    return {std::move(dialog), cancel};
}

void ClickCancel(QDialog&, QPushButton& cancel) {
    QTest::mouseClick(&cancel, Qt::LeftButton);
}

// The key goes to the dialog itself, not to the child that holds the focus.
void PressEscape(QDialog& dialog, QPushButton&) {
    QTest::keyClick(&dialog, Qt::Key_Escape);
}

void CloseBox(QDialog& dialog, QPushButton&) {
    dialog.close();
}

void PrintTo(const EndingCase& ending, std::ostream* out) {
    *out << ending.name;
}

class DialogEndings : public DialogTest, public testing::WithParamInterface<EndingCase> {
  protected:
    // Lives in the fixture so that it outlasts the dialog, which is local to the test body and is
    // given a pointer to it.
    std::vector<std::string> gallery;
};

TEST_P(DialogEndings, EndWithTheResultOfCancel) {
    Opened opened = GetParam().open(engine.get(), &gallery);
    opened.dialog->show();
    // Without this wait, a dialog that never showed would pass the visibility check after the
    // ending.
    ASSERT_TRUE(DialogDriver::WaitFor([&] { return opened.dialog->isVisible(); }));
    GetParam().end(*opened.dialog, *opened.cancel);
    EXPECT_FALSE(opened.dialog->isVisible());
    EXPECT_EQ(opened.dialog->result(), kDialogCancel);
    // The streamed text is evaluated only on failure, so front() is never called on an empty list.
    EXPECT_TRUE(messages.isEmpty()) << messages.front().toStdString();
}

const EndingCase kEndings[] = {
    {"AddFromDirCancel", AddFromDir, ClickCancel},   {"AddFromDirEscape", AddFromDir, PressEscape},
    {"AddFromDirCloseBox", AddFromDir, CloseBox},    {"AniColOptsCancel", AniColOpts, ClickCancel},
    {"AniColOptsEscape", AniColOpts, PressEscape},   {"AniColOptsCloseBox", AniColOpts, CloseBox},
    {"RoomOptionsCancel", RoomOptions, ClickCancel}, {"RoomOptionsEscape", RoomOptions, PressEscape},
    {"RoomOptionsCloseBox", RoomOptions, CloseBox},
};

// The case name ends the test's name, as in
// Ways/DialogEndings.EndWithTheResultOfCancel/AddFromDirCancel, so names must be unique within the
// suite.
INSTANTIATE_TEST_SUITE_P(Ways, DialogEndings, testing::ValuesIn(kEndings),
                         [](const testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

// A shift field left invalid (emptied) when the dialog is cancelled: the
// field loses the focus as the dialog closes, and nothing is checked.
class CancelWithABadShift : public DialogTest, public testing::WithParamInterface<EndingCase> {};

TEST_P(CancelWithABadShift, ShowsNoMessage) {
    TAniColOpts dialog(engine.get());
    dialog.show();
    // A widget has the focus only while its window is active, so activation must come before
    // setFocus is waited for.
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(DialogDriver::WaitFor([&] { return dialog.isActiveWindow(); }));
    BvEditNo& red = dialog.shiftEdits[0];
    red.setFocus();
    ASSERT_TRUE(DialogDriver::WaitFor([&] { return red.hasFocus(); }));
    // An emptied field is checked only when it is left: the dialog closing
    // must not leave it that way.
    red.selectAll();
    QTest::keyClick(&red, Qt::Key_Backspace);
    ASSERT_EQ(red.text(), "");
    GetParam().end(dialog, dialog.cancelButton);
    EXPECT_EQ(dialog.result(), kDialogCancel);
    EXPECT_TRUE(messages.isEmpty()) << messages.front().toStdString();
    EXPECT_EQ(dialog.working.Shift(0), 5);
}

INSTANTIATE_TEST_SUITE_P(Ways, CancelWithABadShift,
                         testing::Values(EndingCase{"Cancel", AniColOpts, ClickCancel},
                                         EndingCase{"Escape", AniColOpts, PressEscape},
                                         EndingCase{"CloseBox", AniColOpts, CloseBox}),
                         [](const testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

} // namespace
